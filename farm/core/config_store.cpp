/*
 * Holds the program's settings from an INI profile in memory. Integer settings and hashrate floors
 * live in atomics that are read without locks, while text settings, ports and command-line
 * overrides sit behind textMutex_. Loading happens in stages: LoadProgramStart reads paths,
 * language, tool type and ports, then LoadWindowStart reads the scan ranges, the remaining
 * settings, the serial counter and the TD-1-Lowest defaults. Getters put the timeout and API port
 * overrides on top of the stored values, SaveSettings writes only stored values, and the
 * single-key readers and writers go straight to the profile.
 */
#include "farm/core/config_store.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "common/c_number.h"
#include "common/config_path.h"
#include "common/net_ports_config.h"
#include "common/strings.h"
#include "farm/core/serial_counter.h"

namespace farm {

namespace {

constexpr const char* kSwitchFileKey = "SWITCHFILE";
constexpr const char* kAllDevsKey = "ALLDEVS";
constexpr const char* kVerKey = "VER";
constexpr const char* kAgingTimeKey = "AGINGTIME";
constexpr const char* kMailsKey = "MAILS";
constexpr const char* kUpdateTimeoutKey = "UPDATETIMEOUT";
constexpr const char* kUpdateFileKey = "UPDATEFILE";
constexpr const char* kExecSysCmdKey = "EXECSYSCMD";
constexpr const char* kTd1LowestKey = "TD-1-Lowest";
// ReadCountDate returns this when the COUNT_DATE key is absent.
constexpr const char* kAbsentDate = "DEFAULT";

// Character limits passed to the profile reads; kVerChars 3 is enough for "EN" or "CN".
constexpr std::size_t kPathChars = 259;
constexpr std::size_t kLongTextChars = 499;
constexpr std::size_t kDateChars = 19;
constexpr std::size_t kVerChars = 3;
constexpr std::size_t kTd1LowestChars = 9;

constexpr const char* kDefaultRange = "192.168.1.1-254";
constexpr const char* kDefaultRemark = "网段";
constexpr const char* kDefaultNameDevType = "QV2D+";

// Placeholder pool host: a deployment enters its own pools.
constexpr const char* kDefaultPoolUrls[kPoolRows] = {
    "stratum+tcp://pool.example.com:9560",
    "stratum+tcp://pool.example.com:3272",
    "stratum+tcp://pool.example.com:5730",
    "stratum+tcp://pool.example.com:3256",
};
constexpr const char* kDefaultPoolPassword = "x";

// Profile integers arrive as long long; out-of-range values saturate at INT_MIN or INT_MAX instead
// of wrapping.
int ClampInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

int ClampUpdateTimeout(long long seconds) {
    // For example, a stored 0 or a negative number becomes kMinUpdateTimeout, and a very large one
    // becomes kMaxUpdateTimeout.
    return static_cast<int>(std::clamp<long long>(seconds, kMinUpdateTimeout, kMaxUpdateTimeout));
}

// Ports outside 1..65535, including 0 and negatives, fall back to kDefaultApiPort instead of being
// clamped to the nearest end.
int NormalisedListenPort(long long v) { return v < 1 || v > 65535 ? kDefaultApiPort : static_cast<int>(v); }

// Builds keys such as "VLANRANGE0" or "URL1" by appending the number to the prefix.
std::string Indexed(const char* prefix, int n) { return prefix + std::to_string(n); }

// Any family other than F1Max maps to the G1Max section and the G1Max default.
const char* FamilySection(GradeFamily f) { return f == GradeFamily::F1Max ? "F1Max" : "G1Max"; }
double FamilyDefault(GradeFamily f) { return f == GradeFamily::F1Max ? 58.0 : 2000.0; }

}  // namespace

// Defaults are in place before any load, so the getters give usable values even if no Load
// function runs. The two paths match the fallbacks LoadProgramStart uses when their keys are
// absent.
ConfigStore::ConfigStore(std::string path) : profile_(std::move(path)) {
    for (const auto& info : kIntSettings) ints_[Index(info.setting)].store(info.defaultValue);
    FloorValues defaults = DefaultFloorValues();
    for (std::size_t i = 0; i < kFloorKeyCount; ++i) floors_[i].store(defaults[i]);
    switchFile_ = "switch.txt";
    allDevs_ = "whole_positions.csv";
}

std::string ConfigStore::DefaultPath(const std::string& override) {
    return common::ResolveConfigPath("rigvane", override);
}

// --- loads ---------------------------------------------------------------------------------------

void ConfigStore::LoadProgramStart() {
    // The profile is read before the lock is taken, so file access never holds textMutex_; only
    // the assignments at the end are guarded.
    std::string switchFile = ReadCommonText(kSwitchFileKey, "switch.txt", kPathChars);
    std::string allDevs = ReadCommonText(kAllDevsKey, "whole_positions.csv", kPathChars);
    // Exactly "EN"; "en" or anything else keeps the Chinese texts.
    const common::Lang stored = ReadCommonText(kVerKey, "", kVerChars) == "EN" ? common::Lang::En : common::Lang::Cn;
    // storedLanguage_ keeps the file's value. The effective language is the command-line override
    // when one was given, and the stored language otherwise.
    storedLanguage_.store(stored, std::memory_order_relaxed);
    language_.set(Overrides().lang.value_or(stored));
    // ReadInt clamps the value to the int range and passes the setting's own default for a missing
    // key.
    Set(IntSetting::ToolType, ReadInt(IntSetting::ToolType));

    common::NetPorts ports = common::ReadNetPorts(profile_);

    std::lock_guard lock(textMutex_);
    switchFile_ = std::move(switchFile);
    allDevs_ = std::move(allDevs);
    ports_ = std::move(ports);
}

void ConfigStore::LoadSettings() {
    Set(IntSetting::ShowDebug, ReadInt(IntSetting::ShowDebug));
    Set(IntSetting::Timeout, ReadInt(IntSetting::Timeout));
    // Each floor is read as a real with its own default text, then narrowed from double to float.
    for (const auto& info : kFloorKeys) {
        SetFloor(info.key,
                 static_cast<float>(profile_.GetReal(kSectionCommon, info.name, info.defaultText, kLongTextChars)));
    }
    // The aging time falls back to 4 hours when its key is absent.
    SetAgingTime(static_cast<float>(profile_.GetReal(kSectionCommon, kAgingTimeKey, "4", kLongTextChars)));
    for (IntSetting s :
         {IntSetting::AutoScanIntvl, IntSetting::AutoScan, IntSetting::ShowTdFlag, IntSetting::AutoUpdate,
          IntSetting::BlinkIntvl, IntSetting::HighTemp, IntSetting::Inspection}) {
        Set(s, ReadInt(s));
    }
    // One character more than kMailsChars is requested, so an over-long stored list can be
    // detected.
    std::string mails = ReadCommonText(kMailsKey, "", kMailsChars + 1);
    bool cut = false;
    if (mails.size() > kMailsChars) {
        // A fragment of an address would still be an address: mail would go to it.
        const std::size_t separator = mails.rfind(';', kMailsChars - 1);
        mails.resize(separator == std::string::npos ? 0 : separator + 1);
        cut = true;
    }
    {
        std::lock_guard lock(textMutex_);
        mails_ = std::move(mails);
        // mailsCut_ records the shortening until SetMails replaces the list.
        mailsCut_ = cut;
    }
    // ListenPort, like Timeout above, goes through Set, which normalises it, so a bad value in the
    // file never reaches ints_.
    Set(IntSetting::ListenPort, ReadInt(IntSetting::ListenPort));
    Set(IntSetting::Aging, ReadInt(IntSetting::Aging));
}

std::vector<ScanRange> ConfigStore::LoadWindowStart(const common::Clock& clock) {
    // Ranges are read first and then the settings. The serial counter is checked against the
    // clock's local time, and TD-1-Lowest keys are written only where they are missing.
    std::vector<ScanRange> ranges = ReadScanRanges();
    LoadSettings();
    CheckSerialCounter(clock);
    WriteTd1LowestDefaults();
    return ranges;
}

void ConfigStore::SaveSettings() {
    // Stored is used rather than Get, so command-line overrides are never saved to the profile.
    WriteCommon("SHOWDEBUG", std::to_string(Stored(IntSetting::ShowDebug)));
    // %f writes six decimals; for example, a floor of 58 is saved as "58.000000".
    for (const auto& info : kFloorKeys) WriteCommon(info.name, common::Format("%f", Floor(info.key)));
    // %.1f keeps one decimal; for example, 4 is saved as "4.0", and finer fractions are rounded to
    // one place.
    WriteCommon(kAgingTimeKey, common::Format("%.1f", AgingTime()));
    for (IntSetting s : {IntSetting::AutoScanIntvl, IntSetting::AutoScan, IntSetting::AutoUpdate, IntSetting::Timeout,
                         IntSetting::BlinkIntvl, IntSetting::HighTemp, IntSetting::Inspection}) {
        // Each key comes from kIntSettings, indexed the same way ints_ is.
        WriteCommon(kIntSettings[Index(s)].key, std::to_string(Stored(s)));
    }
    // The list is saved as it is in memory, including any shortening made when it was loaded.
    WriteCommon(kMailsKey, Mails());
    WriteCommon(kIntSettings[Index(IntSetting::ListenPort)].key, std::to_string(Stored(IntSetting::ListenPort)));
}

// --- in memory -----------------------------------------------------------------------------------

int ConfigStore::Stored(IntSetting setting) const { return ints_[Index(setting)].load(std::memory_order_relaxed); }

// A positive override wins over the stored value; the override atomics hold 0 when no override is
// set.
int ConfigStore::Get(IntSetting setting) const {
    if (setting == IntSetting::Timeout) {
        if (const int o = timeoutOverride_.load(std::memory_order_relaxed); o > 0) return o;
    } else if (setting == IntSetting::ListenPort) {
        if (const int o = apiPortOverride_.load(std::memory_order_relaxed); o > 0) return o;
    }
    return Stored(setting);
}

void ConfigStore::SetOverrides(const common::SettingOverrides& overrides) {
    // Overrides are normalised the same way stored values are: the timeout is clamped and an
    // out-of-range port is replaced by the default.
    timeoutOverride_.store(overrides.timeoutMs ? ClampConnectTimeoutMs(*overrides.timeoutMs) : 0,
                           std::memory_order_relaxed);
    apiPortOverride_.store(overrides.api ? NormalisedListenPort(*overrides.api) : 0, std::memory_order_relaxed);
    // The language changes only when the overrides carry one.
    if (overrides.lang) language_.set(*overrides.lang);
    std::lock_guard lock(textMutex_);
    overrides_ = overrides;
}

common::SettingOverrides ConfigStore::Overrides() const {
    std::lock_guard lock(textMutex_);
    return overrides_;
}

void ConfigStore::Set(IntSetting setting, int value) {
    // Normalising here means every path into ints_, whether from a load or from the UI, keeps the
    // port and timeout in range.
    if (setting == IntSetting::ListenPort) value = NormalisedListenPort(value);
    if (setting == IntSetting::Timeout) value = ClampConnectTimeoutMs(value);
    ints_[Index(setting)].store(value, std::memory_order_relaxed);
}

float ConfigStore::Floor(FloorKey key) const {
    return floors_[static_cast<std::size_t>(key)].load(std::memory_order_relaxed);
}

void ConfigStore::SetFloor(FloorKey key, float value) {
    floors_[static_cast<std::size_t>(key)].store(value, std::memory_order_relaxed);
}

// Each element is loaded separately, so the result is not one atomic snapshot of all floors.
FloorValues ConfigStore::Floors() const {
    FloorValues values{};
    for (std::size_t i = 0; i < kFloorKeyCount; ++i) values[i] = floors_[i].load(std::memory_order_relaxed);
    return values;
}

std::string ConfigStore::SwitchFile() const {
    std::lock_guard lock(textMutex_);
    return switchFile_;
}

std::string ConfigStore::AllDevs() const {
    std::lock_guard lock(textMutex_);
    return allDevs_;
}

std::string ConfigStore::Mails() const {
    std::lock_guard lock(textMutex_);
    return mails_;
}

void ConfigStore::SetMails(const std::string& mails) {
    std::lock_guard lock(textMutex_);
    mails_ = mails;
    // A list set in memory is taken whole, so the cut flag is cleared.
    mailsCut_ = false;
}

bool ConfigStore::MailsCut() const {
    std::lock_guard lock(textMutex_);
    return mailsCut_;
}

common::NetPorts ConfigStore::Ports() const {
    common::NetPorts ports;
    common::SettingOverrides overrides;
    {
        // The stored ports and the overrides are copied under the lock; the API port and the Apply
        // step are then done on the copies outside it.
        std::lock_guard lock(textMutex_);
        ports = ports_;
        overrides = overrides_;
    }
    ports.api = static_cast<uint16_t>(ApiPort());
    return overrides.Apply(ports);
}

void ConfigStore::SetPorts(const common::NetPorts& ports) {
    std::lock_guard lock(textMutex_);
    ports_ = ports;
}

// --- single keys ---------------------------------------------------------------------------------

bool ConfigStore::WriteAutoScan(bool on) {
    // Memory is updated before the file, so the new value holds for this run even if the write
    // fails.
    Set(IntSetting::AutoScan, on ? 1 : 0);
    return WriteCommon("AUTOSCAN", on ? "1" : "0");
}

bool ConfigStore::WriteVer(common::Lang lang) {
    // Only the stored language changes; the effective language_ is left as it is.
    storedLanguage_.store(lang, std::memory_order_relaxed);
    return WriteCommon(kVerKey, lang == common::Lang::En ? "EN" : "CN");
}

bool ConfigStore::WriteSwitchFile(const std::string& path) {
    {
        std::lock_guard lock(textMutex_);
        // The path takes effect in memory before the profile write, whatever the write's result.
        switchFile_ = path;
    }
    return WriteCommon(kSwitchFileKey, path);
}

bool ConfigStore::WriteAllDevs(const std::string& path) {
    {
        std::lock_guard lock(textMutex_);
        allDevs_ = path;
    }
    return WriteCommon(kAllDevsKey, path);
}

// A hand-edited 0 or a negative number would make every push time out at once, although the
// board has taken the whole package and answers "200".
int ConfigStore::ReadUpdateTimeout() const {
    // A missing key reads as 30 seconds, and any value is then clamped to the allowed range.
    return ClampUpdateTimeout(profile_.GetInt(kSectionCommon, kUpdateTimeoutKey, 30));
}

bool ConfigStore::WriteUpdateTimeout(int seconds) {
    // The value is clamped before it is saved, so the file never holds an out-of-range timeout
    // written by this code.
    return WriteCommon(kUpdateTimeoutKey, std::to_string(ClampUpdateTimeout(seconds)));
}

std::string ConfigStore::ReadUpdateFile() const { return ReadCommonText(kUpdateFileKey, "", kPathChars); }
bool ConfigStore::WriteUpdateFile(const std::string& path) { return WriteCommon(kUpdateFileKey, path); }
std::string ConfigStore::ReadExecSysCmd() const { return ReadCommonText(kExecSysCmdKey, "", kPathChars); }
bool ConfigStore::WriteExecSysCmd(const std::string& cmdline) { return WriteCommon(kExecSysCmdKey, cmdline); }

// --- VLAN ----------------------------------------------------------------------------------------

std::vector<ScanRange> ConfigStore::ReadScanRanges() const {
    // COUNT is clamped to 0..kMaxScanRanges, so a negative count gives an empty list and a huge
    // one a bounded list. Each missing entry falls back to the default range and remark,
    // unchecked.
    long long count = std::clamp<long long>(profile_.GetInt(kSectionVlan, "COUNT", 0), 0, kMaxScanRanges);
    std::vector<ScanRange> ranges;
    ranges.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        ScanRange r;
        r.range = profile_.GetString(kSectionVlan, Indexed("VLANRANGE", n), kDefaultRange, kLongTextChars);
        r.remark = profile_.GetString(kSectionVlan, Indexed("VLANREMARK", n), kDefaultRemark, kLongTextChars);
        r.checked = profile_.GetInt(kSectionVlan, Indexed("VLANCHECK", n), 0) != 0;
        ranges.push_back(std::move(r));
    }
    return ranges;
}

bool ConfigStore::WriteScanRangeCount(int count) { return profile_.WriteInt(kSectionVlan, "COUNT", count); }

bool ConfigStore::WriteScanRange(int index, const ScanRange& range) {
    bool ok = profile_.WriteString(kSectionVlan, Indexed("VLANRANGE", index), range.range);
    // The write comes before &&, so a failed earlier write cannot skip this one; ok collects the
    // failures, and all keys are always attempted.
    ok = profile_.WriteString(kSectionVlan, Indexed("VLANREMARK", index), range.remark) && ok;
    return WriteScanRangeCheck(index, range.checked) && ok;
}

bool ConfigStore::WriteScanRangeCheck(int index, bool checked) {
    return profile_.WriteString(kSectionVlan, Indexed("VLANCHECK", index), checked ? "1" : "0");
}

// --- POOLS ---------------------------------------------------------------------------------------

PoolRow ConfigStore::DefaultPool(int row) {
    PoolRow p;
    // Rows are numbered from 1. A row outside 1..kPoolRows gets no default URL but still gets the
    // default password.
    if (row >= 1 && row <= kPoolRows) p.url = kDefaultPoolUrls[row - 1];
    p.password = kDefaultPoolPassword;
    return p;
}

PoolRow ConfigStore::ReadPool(int row) const {
    const PoolRow def = DefaultPool(row);
    PoolRow p;
    // A missing CHECK key means the pool is enabled.
    p.enabled = profile_.GetInt(kSectionPools, Indexed("CHECK", row), 1) != 0;
    p.url = profile_.GetString(kSectionPools, Indexed("URL", row), def.url, kLongTextChars);
    p.worker = profile_.GetString(kSectionPools, Indexed("WORKER", row), def.worker, kLongTextChars);
    p.password = profile_.GetString(kSectionPools, Indexed("PASSWORD", row), def.password, kLongTextChars);
    // The type is clamped to the int range, with the default row's type used when the key is
    // absent.
    p.type = ClampInt(profile_.GetInt(kSectionPools, Indexed("TYPE", row), def.type));
    return p;
}

bool ConfigStore::WritePool(int row, const PoolRow& pool) {
    bool ok = profile_.WriteString(kSectionPools, Indexed("CHECK", row), pool.enabled ? "1" : "0");
    ok = profile_.WriteString(kSectionPools, Indexed("URL", row), pool.url) && ok;
    ok = profile_.WriteString(kSectionPools, Indexed("WORKER", row), pool.worker) && ok;
    ok = profile_.WriteString(kSectionPools, Indexed("PASSWORD", row), pool.password) && ok;
    return profile_.WriteInt(kSectionPools, Indexed("TYPE", row), pool.type) && ok;
}

// --- SETNAME, SN, DATE ---------------------------------------------------------------------------

std::string ConfigStore::ReadNameDevType() const {
    return profile_.GetString(kSectionSetName, "DEVTYPE", kDefaultNameDevType, kPathChars);
}
bool ConfigStore::WriteNameDevType(const std::string& type) {
    return profile_.WriteString(kSectionSetName, "DEVTYPE", type);
}
// A missing index reads as 1; any stored value is clamped to the int range.
int ConfigStore::ReadNameDevIndex() const { return ClampInt(profile_.GetInt(kSectionSetName, "DEVINDEX", 1)); }
bool ConfigStore::WriteNameDevIndex(int index) { return profile_.WriteInt(kSectionSetName, "DEVINDEX", index); }

std::string ConfigStore::ReadSerialNumberText(const std::string& absent) const {
    // The caller chooses what an absent serial number reads as.
    return profile_.GetString(kSectionSn, "SN_SERIAL_NUMBER", absent, kDateChars);
}
bool ConfigStore::WriteSerialNumber(int value) { return profile_.WriteInt(kSectionSn, "SN_SERIAL_NUMBER", value); }
std::string ConfigStore::ReadCountDate() const {
    return profile_.GetString(kSectionDate, "COUNT_DATE", kAbsentDate, kDateChars);
}
bool ConfigStore::WriteCountDate(const std::string& date) {
    return profile_.WriteString(kSectionDate, "COUNT_DATE", date);
}

// Hands this store and the local time to LoadSerialCounter.
void ConfigStore::CheckSerialCounter(const common::Clock& clock) { LoadSerialCounter(*this, clock.LocalNow()); }

// --- TD-1-Lowest ---------------------------------------------------------------------------------

double ConfigStore::ReadTd1Lowest(GradeFamily family) const {
    // The default is the family's value printed with %lg, for example "58" or "2000", and then
    // read back as a real.
    return profile_.GetReal(FamilySection(family), kTd1LowestKey, common::Format("%lg", FamilyDefault(family)),
                            kTd1LowestChars);
}

void ConfigStore::WriteTd1LowestDefaults() {
    for (GradeFamily f : {GradeFamily::F1Max, GradeFamily::G1Max}) {
        // Only missing keys are written, so hand-edited values survive every window start.
        if (!profile_.HasKey(FamilySection(f), kTd1LowestKey)) {
            profile_.WriteString(FamilySection(f), kTd1LowestKey, common::Format("%lg", FamilyDefault(f)));
        }
    }
}

CatalogueSettings ConfigStore::Catalogue() const {
    // The floors come from memory, while both TD-1-Lowest values are read from the profile on
    // every call.
    CatalogueSettings s;
    s.floors = Floors();
    s.g1MaxLowest = ReadTd1Lowest(GradeFamily::G1Max);
    s.f1MaxLowest = ReadTd1Lowest(GradeFamily::F1Max);
    return s;
}

// --- helpers -------------------------------------------------------------------------------------

int ConfigStore::ReadInt(IntSetting setting) const {
    const IntSettingInfo& info = kIntSettings[Index(setting)];
    // The key and the default both come from the setting's entry in kIntSettings.
    return ClampInt(profile_.GetInt(kSectionCommon, info.key, info.defaultValue));
}

std::string ConfigStore::ReadCommonText(const char* key, const char* def, std::size_t maxChars) const {
    return profile_.GetString(kSectionCommon, key, def, maxChars);
}

bool ConfigStore::WriteCommon(const char* key, const std::string& value) {
    // Every single-key write outside VLAN, POOLS, SETNAME, SN, DATE and TD-1-Lowest goes to the
    // common section through here.
    return profile_.WriteString(kSectionCommon, key, value);
}

}  // namespace farm

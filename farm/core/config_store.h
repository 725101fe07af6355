#pragma once
// Rigvane's settings: one config.ini, read at program and window start and written key by key.
// A missing file or key yields the default; nothing is created until a value is written.
//
// The COMMON values live in memory after the loads. Worker threads read them without a lock
// while the window thread may change them through the settings dialog, so numbers are atomics
// and texts sit behind a small mutex. The keys other parts own (VLAN, POOLS, SETNAME, SN, DATE,
// UPDATE*, EXECSYSCMD, TD-1-Lowest) are read from the file each time they are needed.
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/ini_profile.h"
#include "common/language.h"
#include "common/net_ports.h"
#include "common/setting_overrides.h"
#include "farm/core/floor_keys.h"
#include "farm/core/model_catalogue.h"

namespace farm {

// The longest MAILS list read from config.ini (a few hundred addresses).
inline constexpr std::size_t kMailsChars = 8191;

inline constexpr const char* kSectionCommon = "COMMON";
inline constexpr const char* kSectionVlan = "VLAN";
inline constexpr const char* kSectionPools = "POOLS";
inline constexpr const char* kSectionSetName = "SETNAME";
inline constexpr const char* kSectionSn = "SN";
inline constexpr const char* kSectionDate = "DATE";
// Hidden port overrides, so that tests can run a farm beside another on loopback.
inline constexpr const char* kSectionNet = "NET";

inline constexpr int kDefaultApiPort = 4029;
// UPDATETIMEOUT, seconds: at least 20 as the settings dialog stores it, at most an hour.
inline constexpr int kMinUpdateTimeout = 20;
inline constexpr int kMaxUpdateTimeout = 3600;
// The connect time-out's range, in ms: every probe of a dead address waits it out (several
// times over), so a hand-edited value cannot make one scan take hours.
inline constexpr int kMinConnectTimeoutMs = 1;
inline constexpr int kMaxConnectTimeoutMs = 10000;
inline int ClampConnectTimeoutMs(long long ms) {
    return static_cast<int>(ms < kMinConnectTimeoutMs ? kMinConnectTimeoutMs
                                                      : (ms > kMaxConnectTimeoutMs ? kMaxConnectTimeoutMs : ms));
}
inline constexpr int kPoolRows = 4;
// A damaged COUNT must not make the window start read millions of keys.
inline constexpr int kMaxScanRanges = 1024;

// Integer settings of section COMMON held in memory.
enum class IntSetting : int {
    ShowDebug,      // SHOWDEBUG, non-zero shows the debug log pane
    Timeout,        // TIMEOUT, connect timeout in ms
    AutoScanIntvl,  // AUTOSCANINTVL, minutes
    AutoScan,       // AUTOSCAN, 0/1
    ShowTdFlag,     // SHOWTDFLAG, 7306 fills the grade column
    AutoUpdate,     // AUTOUPDATE, 0/1
    BlinkIntvl,     // BLINKINTVL, ms
    HighTemp,       // HIGHTEMP, degrees C
    Inspection,     // INSPECTION, minutes
    ListenPort,     // LISTENPORT, miner API port; below 1 (or not a number) means 4029
    Aging,          // AGING, blink mode
    ToolType,       // TOOLTYPE, program variant
};
inline constexpr std::size_t kIntSettingCount = 12;

struct IntSettingInfo {
    IntSetting setting;
    const char* key;
    int defaultValue;
};
// Indexed by the enum value.
inline constexpr std::array<IntSettingInfo, kIntSettingCount> kIntSettings = {{
    {IntSetting::ShowDebug, "SHOWDEBUG", 0},
    {IntSetting::Timeout, "TIMEOUT", 100},
    {IntSetting::AutoScanIntvl, "AUTOSCANINTVL", 10},
    {IntSetting::AutoScan, "AUTOSCAN", 0},
    {IntSetting::ShowTdFlag, "SHOWTDFLAG", 0},
    {IntSetting::AutoUpdate, "AUTOUPDATE", 0},
    {IntSetting::BlinkIntvl, "BLINKINTVL", 100},
    {IntSetting::HighTemp, "HIGHTEMP", 80},
    {IntSetting::Inspection, "INSPECTION", 10},
    {IntSetting::ListenPort, "LISTENPORT", kDefaultApiPort},
    {IntSetting::Aging, "AGING", 1},
    {IntSetting::ToolType, "TOOLTYPE", static_cast<int>(kFullToolType)},
}};

constexpr bool IntSettingsInEnumOrder() {
    for (std::size_t i = 0; i < kIntSettings.size(); ++i) {
        if (static_cast<std::size_t>(kIntSettings[i].setting) != i) return false;
    }
    return true;
}
static_assert(IntSettingsInEnumOrder(), "kIntSettings is indexed by IntSetting");

inline constexpr int kShowGradeFlag = 7306;

struct ScanRange {
    std::string range;  // "a.b.c.x-y"
    std::string remark;
    bool checked = false;
    bool operator==(const ScanRange&) const = default;
};

// Suffix mode of a pool row's worker name.
enum class WorkerSuffix : int { Ip = 0, Mac = 1, None = 2 };

struct PoolRow {
    bool enabled = true;
    std::string url;
    std::string worker;
    std::string password;
    int type = static_cast<int>(WorkerSuffix::Mac);  // as stored; 0 IP, 1 MAC, anything else none
    bool operator==(const PoolRow&) const = default;
};

// Sections holding a family's TD-1-Lowest grade mark.
enum class GradeFamily { F1Max, G1Max };

class ConfigStore {
public:
    explicit ConfigStore(std::string path);
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // config.ini beside the executable (or the XDG fallback), unless overridden.
    static std::string DefaultPath(const std::string& override = {});

    const std::string& path() const { return profile_.path(); }
    common::IniProfile& profile() { return profile_; }

    // --- loads -------------------------------------------------------------------------------
    // SWITCHFILE, ALLDEVS, VER, TOOLTYPE and the [NET] overrides.
    void LoadProgramStart();
    // The range list, the COMMON settings, the serial-counter check and the TD-1-Lowest
    // defaults; the last two write to the file.
    std::vector<ScanRange> LoadWindowStart(const common::Clock& clock);
    // The COMMON settings of the window start, without writing anything.
    void LoadSettings();
    // After the settings dialog is confirmed; every value is written key by key.
    void SaveSettings();

    // --- the command line's layer; never saved ------------------------------------------------
    // Lays the overrides over the stored values; the language takes effect at once. Every
    // reader below sees them; the settings dialog and SaveSettings work underneath.
    void SetOverrides(const common::SettingOverrides& overrides);
    common::SettingOverrides Overrides() const;
    // The value under any override: what the settings dialog shows and SaveSettings writes.
    int Stored(IntSetting setting) const;
    // VER as the file has it (or will have it once written).
    common::Lang StoredLanguage() const { return storedLanguage_.load(std::memory_order_relaxed); }

    // --- the in-memory copy; any thread ---------------------------------------------------------
    // The stored value, or the command line's for TIMEOUT and LISTENPORT.
    int Get(IntSetting setting) const;
    // LISTENPORT below 1 or above 65535 becomes 4029 here as it does when read.
    void Set(IntSetting setting, int value);
    float Floor(FloorKey key) const;
    void SetFloor(FloorKey key, float value);
    FloorValues Floors() const;
    float AgingTime() const { return agingTime_.load(std::memory_order_relaxed); }
    void SetAgingTime(float hours) { agingTime_.store(hours, std::memory_order_relaxed); }
    std::string SwitchFile() const;
    std::string AllDevs() const;
    // MAILS, the whole list up to kMailsChars characters. A longer list is cut after the last
    // ";" within the bound, never inside an address, and MailsCut() then says so.
    std::string Mails() const;
    void SetMails(const std::string& mails);
    bool MailsCut() const;
    common::Lang Language() const { return language_.get(); }
    bool English() const { return language_.english(); }
    void SetLanguage(common::Lang lang) { language_.set(lang); }
    int ApiPort() const { return Get(IntSetting::ListenPort); }
    // TIMEOUT (or the command line's) as the connect time-out it stands for.
    std::chrono::milliseconds ConnectTimeout() const { return std::chrono::milliseconds(Get(IntSetting::Timeout)); }
    // Every port of the farm's protocols; api is LISTENPORT; overrides applied.
    common::NetPorts Ports() const;
    // Overrides of the [NET] ports, from a command line; api is ignored (LISTENPORT rules).
    void SetPorts(const common::NetPorts& ports);
    // The day's serial counter (serial numbers of the list export).
    int SerialCounter() const { return serialCounter_.load(std::memory_order_relaxed); }
    void SetSerialCounter(int value) { serialCounter_.store(value, std::memory_order_relaxed); }

    // --- single keys written at once (memory too where the key has a value in memory) -----------
    bool WriteAutoScan(bool on);
    bool WriteVer(common::Lang lang);  // "EN" or "CN"
    bool WriteSwitchFile(const std::string& path);
    bool WriteAllDevs(const std::string& path);

    // --- keys read from the file each time ------------------------------------------------------
    int ReadUpdateTimeout() const;         // kept within 20..3600
    bool WriteUpdateTimeout(int seconds);  // likewise
    std::string ReadUpdateFile() const;
    bool WriteUpdateFile(const std::string& path);
    std::string ReadExecSysCmd() const;
    bool WriteExecSysCmd(const std::string& cmdline);

    std::vector<ScanRange> ReadScanRanges() const;
    bool WriteScanRangeCount(int count);
    // VLANRANGE%d, VLANREMARK%d, VLANCHECK%d of index n (0-based).
    bool WriteScanRange(int index, const ScanRange& range);
    bool WriteScanRangeCheck(int index, bool checked);

    // Pool rows 1..4.
    PoolRow ReadPool(int row) const;
    // CHECKn, URLn, WORKERn, PASSWORDn, TYPEn in this order.
    bool WritePool(int row, const PoolRow& pool);
    static PoolRow DefaultPool(int row);

    std::string ReadNameDevType() const;
    bool WriteNameDevType(const std::string& type);
    int ReadNameDevIndex() const;
    bool WriteNameDevIndex(int index);

    // SN_SERIAL_NUMBER as text; `absent` when the key is missing ("DEFAULT" at start, "TEST"
    // for the serial-number generator).
    std::string ReadSerialNumberText(const std::string& absent) const;
    bool WriteSerialNumber(int value);
    std::string ReadCountDate() const;  // "DEFAULT" when absent
    bool WriteCountDate(const std::string& date);
    // Loads the counter and starts it over on a new day.
    void CheckSerialCounter(const common::Clock& clock);

    double ReadTd1Lowest(GradeFamily family) const;
    void WriteTd1LowestDefaults();

    // Floors from memory and both TD-1-Lowest marks from the file: what one classification
    // pass needs, taken once per pass.
    CatalogueSettings Catalogue() const;

private:
    std::size_t Index(IntSetting s) const { return static_cast<std::size_t>(s); }
    int ReadInt(IntSetting setting) const;
    std::string ReadCommonText(const char* key, const char* def, std::size_t maxChars) const;
    bool WriteCommon(const char* key, const std::string& value);

    common::IniProfile profile_;
    std::array<std::atomic<int>, kIntSettingCount> ints_;
    std::array<std::atomic<float>, kFloorKeyCount> floors_;
    std::atomic<float> agingTime_{4.0f};
    std::atomic<int> serialCounter_{0};
    common::LanguageFlag language_;
    std::atomic<common::Lang> storedLanguage_{common::Lang::Cn};
    // The command line's TIMEOUT and LISTENPORT; 0 = none. Atomics, like the values they hide.
    std::atomic<int> timeoutOverride_{0};
    std::atomic<int> apiPortOverride_{0};

    mutable std::mutex textMutex_;  // guards the texts below
    std::string switchFile_;
    std::string allDevs_;
    std::string mails_;
    bool mailsCut_ = false;
    common::NetPorts ports_;  // api unused: LISTENPORT is authoritative
    common::SettingOverrides overrides_;
};

}  // namespace farm

/*
 * Hands out the day's serial counters and keeps the counter and its day in config.ini in step
 * across every process that shares the file. Each public function first takes the lock file beside
 * config.ini and refreshes the profile so it sees what other processes wrote, then reads
 * COUNT_DATE and SN_SERIAL_NUMBER and writes them back through StoreCounter, which also syncs the
 * file. The lock is kept in a local for the whole function, so the read-modify-write happens while
 * it is held. TakeSerialCounters changes the in-memory counter only after the new value is on
 * disk.
 */
#include "farm/core/serial_counter.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "common/file_lock.h"
#include "common/file_replace.h"
#include "common/strings.h"

namespace farm {
namespace {

// The fallback handed to the reads: getting it back means the key is not in the file, for the date
// as well as for the counter.
constexpr const char* kAbsent = "DEFAULT";

// The defaults stand for "no stored counter": not present but valid, value 0, so another day and a
// missing key both count as a usable 0.
struct StoredCounter {
    bool present = false;
    bool valid = true;
    long long value = 0;
    std::string reason;
};

// The stored counter whatever its day: 0 without one; refused when it is no number or beyond
// the bound.
StoredCounter ParseStoredCounter(const ConfigStore& config) {
    StoredCounter stored;
    const std::string text = config.ReadSerialNumberText(kAbsent);
    if (text == kAbsent) return stored;
    stored.present = true;
    // The digit check refuses signs and empty text ("-5", ""); from_chars adds overflow beyond
    // long long, and the bound check refuses 100000000.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), stored.value);
    if (!digits || ec != std::errc() || end != text.data() + text.size() || stored.value > kMaxSerialCounter) {
        stored.valid = false;
        stored.reason = "SN_SERIAL_NUMBER=" + text + " in [SN] of " + config.path() + " is not a counter from 0 to " +
                        std::to_string(kMaxSerialCounter) + "; no serial number is made until it is corrected";
    }
    return stored;
}

// The counter stored for `today`: 0 for another day or none.
StoredCounter ReadStoredCounter(const ConfigStore& config, const std::string& today) {
    // Another day, or no stored day at all, yields the default record, so the counter starts at 0
    // without reading the counter key.
    return config.ReadCountDate() == today ? ParseStoredCounter(config) : StoredCounter{};
}

// The lock path is derived from config.ini's path, and acquisition waits at most kSerialLockWait
// (10 s). On failure, `reason` is filled and nothing is returned.
std::optional<common::FileLock> LockCounter(const ConfigStore& config, std::string& reason) {
    std::string error;
    std::optional<common::FileLock> lock =
        common::FileLock::Acquire(common::LockPathFor(config.path()), kSerialLockWait, error);
    if (!lock) reason = "the serial counter cannot be taken: " + error;
    return lock;
}

bool StoreCounter(ConfigStore& config, const std::string& today, long long value, std::string& reason) {
    // The steps run in order and stop at the first failure: counter, then the date only when it
    // differs, then the sync. The cast is exact because the caller has bounded the value by
    // kMaxSerialCounter.
    const bool stored = config.WriteSerialNumber(static_cast<int>(value)) &&
                        (config.ReadCountDate() == today || config.WriteCountDate(today)) &&
                        common::SyncFile(config.path());
    if (!stored) reason = "the serial counter cannot be stored in " + config.path();
    return stored;
}

}  // namespace

// Example: 41 is stored for today, the memory holds 45 and `count` is 3. Then `base` is 45, 48 is
// stored, and the block starts at 46. A negative count is treated as 0.
SerialCounterBlock TakeSerialCounters(ConfigStore& config, const std::tm& today, int count) {
    SerialCounterBlock block;
    const std::string day = common::DateText(today);
    const std::optional<common::FileLock> lock = LockCounter(config, block.reason);
    if (!lock) return block;
    // Without the refresh, values written by another process since the last read would be missed,
    // and two exports could hand out the same serial.
    config.profile().Refresh();
    const StoredCounter stored = ReadStoredCounter(config, day);
    if (!stored.valid) {
        block.reason = stored.reason;
        return block;
    }
    // Within the day the counter never goes back below what this program handed out, even if
    // the file was lowered by hand meanwhile.
    long long base = stored.value;
    // The in-memory counter is trusted only for the stored day; a counter from another day must
    // not raise today's base.
    if (config.ReadCountDate() == day) base = std::max<long long>(base, config.SerialCounter());
    const long long last = base + std::max(count, 0);
    // Passing the bound is refused rather than wrapped, and nothing is stored.
    if (last > kMaxSerialCounter) {
        block.reason = "the serial counter in " + config.path() + " would pass " + std::to_string(kMaxSerialCounter) +
                       " today; no serial number is made";
        return block;
    }
    if (!StoreCounter(config, day, last, block.reason)) return block;
    config.SetSerialCounter(static_cast<int>(last));
    block.taken = true;
    block.first = static_cast<int>(base + 1);
    return block;
}

// If today is already stored, nothing is written. Otherwise the memory and the file both restart
// at 0 under today's date.
bool StartSerialDay(ConfigStore& config, const std::tm& today, std::string& reason) {
    const std::string day = common::DateText(today);
    const std::optional<common::FileLock> lock = LockCounter(config, reason);
    if (!lock) return false;
    config.profile().Refresh();
    if (config.ReadCountDate() == day) return true;
    config.SetSerialCounter(0);
    return StoreCounter(config, day, 0, reason);
}

// A failed lock leaves everything as it was. A stored day other than today restarts at 0, and the
// result of that store is not checked. An absent or refused counter leaves the in-memory value
// unchanged, while a missing day is written as today.
void LoadSerialCounter(ConfigStore& config, const std::tm& today) {
    const std::string day = common::DateText(today);
    std::string reason;
    const std::optional<common::FileLock> lock = LockCounter(config, reason);
    if (!lock) return;  // the export says why when it needs the counter
    config.profile().Refresh();
    const std::string date = config.ReadCountDate();
    if (date != kAbsent && date != day) {
        config.SetSerialCounter(0);
        StoreCounter(config, day, 0, reason);
        return;
    }
    const StoredCounter stored = ParseStoredCounter(config);
    if (stored.present && stored.valid) config.SetSerialCounter(static_cast<int>(stored.value));
    if (date == kAbsent) config.WriteCountDate(day);
}

}  // namespace farm

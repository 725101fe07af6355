#pragma once
// The process-wide memory budget of miner API replies. A reply of up to kFreeReplyBytes is
// read and parsed freely; a longer one first takes a share of the budget that covers its
// whole buffer and what it becomes (a cost factor times the text), and keeps it until the
// reply is dropped. A share that is not free waits for one to be returned, at most until
// the read's own deadline; a reply that gets none is cut at kFreeReplyBytes. So however many
// probes a hostile range keeps busy, the large replies in memory at once stay within the
// budget, and the pages a returned share covered go back to the system.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace devlink {

inline constexpr std::size_t kFreeReplyBytes = 16 * 1024;

// What becomes of a reply's JSON once it is read.
enum class ReplyForm {
    Tree,     // parsed into a jsoncpp tree, for the operations that walk the reply
    Checked,  // only checked for JSON and its envelope: the status readers read the text in
              // place, so that a large reply costs its text and no tree of nodes
};

// A jsoncpp tree costs up to this many times its text (nested empty arrays cost 80 times
// their text, a padding of single digits 48 times).
inline constexpr std::size_t kTreeCostFactor = 80;
// A reply read in place costs the copy of its text the reply keeps and the texts read from it:
// the check and the readers hold no memory per value, and the row texts of thousands of
// chains come to about the reply's length (bench_reply_parse_cost_bench measures both).
inline constexpr std::size_t kParseCostFactor = 2;
// 42 status replies of 1 MiB at once; every scan and sweep reads its replies in place.
inline constexpr std::size_t kDefaultReplyBudget = 128u * 1024 * 1024;

class ReplyBudget {
public:
    explicit ReplyBudget(std::size_t capacity) : capacity_(capacity) {}
    ReplyBudget(const ReplyBudget&) = delete;
    ReplyBudget& operator=(const ReplyBudget&) = delete;

    // The budget every exchange uses (kDefaultReplyBudget until changed).
    static ReplyBudget& Process();

    // A share of the budget; returned when the last copy is dropped.
    using Share = std::shared_ptr<const void>;

    // Waits until `bytes` are free or the deadline passes; empty when they never were. A
    // request larger than the whole budget is granted the whole budget's worth alone.
    Share Take(std::size_t bytes, std::chrono::steady_clock::time_point deadline);

    void SetCapacity(std::size_t bytes);
    std::size_t capacity() const;
    std::size_t inUse() const;
    std::size_t peak() const;  // the most in use at once since start or ResetPeak
    void ResetPeak();

private:
    void Give(std::size_t bytes);

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t capacity_;
    std::size_t inUse_ = 0;
    std::size_t peak_ = 0;
};

// The share a reply of at most `buffer` bytes needs beyond the free part, by what it becomes
// (status replies are read in place).
std::size_t ReplyShareBytes(std::size_t buffer, ReplyForm form = ReplyForm::Checked);

}  // namespace devlink

/*
 * Simulates a board for tests. One mutex guards its profile, faults, state and a record of what it
 * received. AnswerApi and AnswerSvc build replies from profile and state, record each request and
 * then notify `changed_`, which wakes test threads blocked in the Wait methods. Only the latest
 * kKeptRecords requests of each kind are kept, but the totals the waits test keep counting. Halt
 * ends a pending WaitPush early. Faults are read under the lock, and SetFaults restarts the count
 * of lost API replies.
 */
#include "sim/board.h"

#include <ctime>

namespace sim {

Board::Board(std::string ip, BoardProfile profile, Faults faults)
    : ip_(std::move(ip)), profile_(std::move(profile)), faults_(faults), state_(InitialState(profile_)) {}

Faults Board::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

// Resetting the lost-reply count makes the new `lostReplies` apply from the next request onward.
void Board::SetFaults(const Faults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
    apiRepliesLost_ = 0;
}

// True for the first faults_.api.lostReplies calls after construction or SetFaults, then false.
// With lostReplies 2 the calls give true, true, false, false.
bool Board::LoseApiReply() {
    std::lock_guard lock(mutex_);
    if (apiRepliesLost_ >= faults_.api.lostReplies) return false;
    ++apiRepliesLost_;
    return true;
}

BoardState Board::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

Received Board::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void Board::ClearReceived() {
    std::lock_guard lock(mutex_);
    received_ = Received{};
}

// Waits on the running total, not the kept records, so a count beyond kKeptRecords can still be
// met. Returns false on time-out.
bool Board::WaitForApiRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.apiRequestTotal >= count; });
}

bool Board::WaitForSvcPackets(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.svcPacketTotal >= count; });
}

void Board::ExpectPush(uint64_t size) {
    std::lock_guard lock(mutex_);
    expectedPush_ = size;
}

uint64_t Board::expectedPush() const {
    std::lock_guard lock(mutex_);
    return expectedPush_;
}

void Board::RecordPush(const PackageArrival& arrival) {
    {
        std::lock_guard lock(mutex_);
        received_.pushes.push_back(arrival);
    }
    changed_.notify_all();
}

// Halt ends the wait early. The count is then checked again, so an early end yields nullopt unless
// the count-th push (1-based) has already arrived.
std::optional<PackageArrival> Board::WaitPush(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return halted_ || received_.pushes.size() >= count; });
    if (received_.pushes.size() < count) return std::nullopt;
    return received_.pushes[count - 1];
}

// No notify, since none of the waits' predicates reads this counter.
void Board::NoteTransferConnection() {
    std::lock_guard lock(mutex_);
    ++received_.transferConnections;
}

void Board::RecordPull(const PackageArrival& arrival) {
    {
        std::lock_guard lock(mutex_);
        received_.pulls.push_back(arrival);
    }
    changed_.notify_all();
}

bool Board::WaitForPulls(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.pulls.size() >= count; });
}

void Board::Halt() {
    {
        std::lock_guard lock(mutex_);
        halted_ = true;
    }
    changed_.notify_all();
}

// The profile's elapsed seconds, plus, when `elapsedRuns` is set, the whole seconds since
// `started_`. It is called with mutex_ held.
long long Board::Elapsed() const {
    long long e = profile_.elapsed;
    if (profile_.elapsedRuns) {
        e += std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
    }
    return e;
}

// The caller must hold mutex_. When the list is full the oldest record is dropped, while the total
// still counts every request.
void Board::KeepApi(std::string_view request) {
    if (received_.apiRequests.size() >= Received::kKeptRecords)
        received_.apiRequests.erase(received_.apiRequests.begin());
    received_.apiRequests.emplace_back(request);
    ++received_.apiRequestTotal;
}

void Board::KeepSvc(std::string_view packet) {
    if (received_.svcPackets.size() >= Received::kKeptRecords) received_.svcPackets.erase(received_.svcPackets.begin());
    received_.svcPackets.emplace_back(packet);
    ++received_.svcPacketTotal;
}

void Board::NoteApiConnection() {
    std::lock_guard lock(mutex_);
    ++received_.apiConnections;
}

void Board::NoteSvcConnection() {
    std::lock_guard lock(mutex_);
    ++received_.svcConnections;
}

// The notify comes after the lock is released, so woken waiters do not block at once on the mutex.
void Board::RecordApi(std::string_view request) {
    {
        std::lock_guard lock(mutex_);
        KeepApi(request);
    }
    changed_.notify_all();
}

void Board::RecordSvc(std::string_view packet) {
    {
        std::lock_guard lock(mutex_);
        KeepSvc(packet);
    }
    changed_.notify_all();
}

// The reply is built from the `faults` passed in, not from faults_, so a caller can answer with a
// snapshot it took earlier. Shaping runs outside the lock. The trailing NUL is added after
// shaping, so it is part of what is returned.
std::string Board::AnswerApi(std::string_view request, const Faults& faults) {
    const ApiRequestText parsed = ParseApiRequestText(request);
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text = BuildApiReply(profile_, state_, parsed, static_cast<long long>(std::time(nullptr)), Elapsed(),
                             !faults.noStatus);
        KeepApi(request);
    }
    changed_.notify_all();
    text = ShapeApiReply(std::move(text), faults.invalidJson, faults.replySize);
    text += '\0';
    return text;
}

// A packet that fails to unserialize is still recorded, and it gets a default answer.
SvcAnswer Board::AnswerSvc(std::string_view packet, const Faults& faults) {
    SvcAnswer answer;
    devlink::req_pkt request;
    {
        std::lock_guard lock(mutex_);
        KeepSvc(packet);
        if (devlink::req_pkt::unserialize(packet, request)) {
            answer = AnswerSvcPacket(request, profile_, state_, Elapsed(), faults.refuseUpgrade);
        }
    }
    changed_.notify_all();
    // The reply is cut only when svcReplyBytes is greater than 0 and smaller than the reply; 0 or
    // a larger value leaves it whole.
    if (answer.reply && faults.svcReplyBytes > 0 && faults.svcReplyBytes < answer.bytes.size()) {
        answer.bytes.resize(faults.svcReplyBytes);
    }
    return answer;
}

}  // namespace sim

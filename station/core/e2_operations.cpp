/*
 * Each EEPROM operation runs on the operation queue. For a write, Run builds the serial block and
 * records it under the mutex. For every action it then resets the report event, tells the gate
 * which command code and MAC to expect, sends, and waits up to reportTimeout. The dispatcher's
 * report handlers log the result. A successful write report queues a read-back through Start, and
 * that read is compared with lastWritten_.
 */
#include "station/core/e2_operations.h"

#include <algorithm>

namespace station {

using common::LineFormat;

std::optional<E2Refusal> E2Operations::Check(E2Action action, const std::string& qr, const std::string& barcode,
                                             std::size_t rows, std::size_t selected) const {
    // The busy flag and the erweima/yiweima settings come from the environment; the rules
    // themselves are in CheckE2Request.
    E2Request r;
    r.busy = env_.busy.load();
    r.qr = qr;
    r.barcode = barcode;
    r.erweima = env_.settings.erweima;
    r.yiweima = env_.settings.yiweima;
    r.rows = rows;
    r.selected = selected;
    return CheckE2Request(action, r);
}

bool E2Operations::Start(E2Action action, const BoardTarget& target, const std::string& qr,
                         const std::string& barcode) {
    Operation op{action, target, qr, barcode};
    // The lambda holds its own copy of the operation, because it may run after the caller's
    // strings are gone.
    return env_.operations.Queue([this, op] { Run(op); });
}

std::string E2Operations::lastWritten() const {
    std::lock_guard lock(mutex_);
    return lastWritten_;
}

void E2Operations::SetLastWritten(const std::string& text) {
    std::lock_guard lock(mutex_);
    lastWritten_ = text;
}

void E2Operations::Run(const Operation& op) {
    // A target without a MAC is dropped with nothing sent and nothing logged.
    if (op.target.mac.empty()) return;
    devlink::DatagramSender& sender = env_.link.sender();
    devlink::ReportEvent& event = env_.link.reportEvent();
    const char* address = op.target.address.c_str();
    devlink::SendResult sent;
    const char* timeoutLine = "为%s读E2超时\r\n";
    // An erase is a write of zeros, and the board answers it as one.
    const uint16_t code = op.action == E2Action::Read ? devlink::CMD_ReadE2 : devlink::CMD_WriteE2;
    if (op.action == E2Action::Write) {
        // lastWritten_ is replaced even when the block is refused (it is then empty), but
        // lastWrite_ changes only for a block that will be sent, so the report describes what was
        // really written.
        SerialBlock block = BuildSerialBlock(op.qr, op.barcode);
        {
            std::lock_guard lock(mutex_);
            lastWritten_ = block.lastWritten;
            if (block.ok) lastWrite_ = op;
        }
        if (!block.ok) {
            Emit(env_.log, block.refusal);
            return;
        }
        // The event is reset and the gate armed before the send, so a report that arrives quickly
        // is neither missed nor turned away.
        event.Reset();
        env_.gate.Expect(code, op.target.mac);
        sent = sender.SendWriteE2(op.target.mac, block.block);
        timeoutLine = "为%s写E2超时\r\n";
    } else {
        event.Reset();
        env_.gate.Expect(code, op.target.mac);
        sent = op.action == E2Action::Read ? sender.SendReadE2(op.target.mac) : sender.SendEraseE2(op.target.mac);
    }
    // The expectation is withdrawn, or a late report would still be taken as this request's
    // answer.
    if (!sent) {
        env_.gate.Cancel(code);
        env_.log.Append("发送写E2命令失败！\r\n", LineFormat::Default, true);
        return;
    }
    if (!event.Wait(env_.reportTimeout)) {
        // Whatever comes later answers nothing.
        env_.gate.Cancel(code);
        // Timeouts during a shutdown are not logged.
        if (!env_.stopping.load()) env_.log.Append(Format(timeoutLine, address), LineFormat::Red, true);
    }
}

void E2Operations::OnWriteReport(const devlink::DevReport& report, const std::string& timeText) {
    Operation write;
    {
        std::lock_guard lock(mutex_);
        // The write is copied under the lock, because a new write may replace lastWrite_ while
        // these lines are built.
        write = lastWrite_;
    }
    Emit(env_.log, WriteE2ReportLines(report, timeText, write.qr, write.barcode));
    if (report.result != 0) return;
    // The read-back, as if Read E2 were pressed for the board just written.
    auto refusal = Check(E2Action::Read, {}, {}, std::max<std::size_t>(env_.list.RowCount(), 1), 1);
    if (refusal) {
        env_.prompter.Captioned(common::BoxPurpose::Inform, refusal->question ? kBusyCaption : "", refusal->text);
        return;
    }
    // The read is queued behind the write's Run, which is still waiting, so it starts only after
    // that wait ends.
    Start(E2Action::Read, write.target);
}

void E2Operations::OnReadReport(const devlink::DevReport& report, const std::string& timeText) {
    // The comparison text is whatever the last write attempt or SetLastWritten left, possibly
    // empty.
    Emit(env_.log, ReadE2ReportLines(report, timeText, lastWritten()));
}

}  // namespace station

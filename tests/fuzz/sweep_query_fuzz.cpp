// What the fast sweep hands the status query's steps: the bytes its event loop gathered for
// `devs`, `summary` and the name request (input split at the first two 0xFF 0xFE marks), in
// whichever order the steps ask for them, until they are done.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "farm/core/query_steps.h"
#include "link/command_service.h"
#include "link/dev_name_request.h"
#include "link/miner_api.h"

namespace {

// The input is split at up to three marks, giving at most four pieces; the last piece keeps the
// rest, later marks included. For example, "a\xff\xfeb" gives "a" and "b", and an input with no
// mark gives one piece, so the list is never empty and the modulo below never divides by zero.
std::vector<std::string_view> Pieces(std::string_view bytes) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t mark = bytes.find("\xff\xfe");
        if (mark == std::string_view::npos || pieces.size() == 3) break;
        pieces.push_back(bytes.substr(0, mark));
        bytes.remove_prefix(mark + 2);
    }
    pieces.push_back(bytes);
    return pieces;
}

// This wraps the bytes as a finished reply in FinishApiReply's default form, just as the sweep's
// own reads are finished.
devlink::ApiReply Reply(std::string_view bytes) {
    devlink::ReadResult read;
    read.bytes = std::string(bytes);
    devlink::ApiReply reply;
    devlink::FinishApiReply(std::move(read), reply);
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> pieces = Pieces(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const char* filter : {"ALL", "QV-J3"}) {
        // Each filter gets fresh steps, so nothing carries over from the ALL run to the QV-J3 run.
        farm::QuerySteps steps("10.0.0.1", "", filter, common::Lang::En, nullptr);
        std::size_t next = 0;
        // The guard stops after 16 answers, even if the steps never reach Done; pieces are handed
        // out in turn and reused cyclically.
        for (int guard = 0; guard < 16 && steps.Next() != farm::QueryStep::Done; ++guard) {
            const std::string_view piece = pieces[next++ % pieces.size()];
            switch (steps.Next()) {
                case farm::QueryStep::Devs:
                    steps.OnDevs(Reply(piece));
                    break;
                case farm::QueryStep::Summary:
                    steps.OnSummary(Reply(piece));
                    break;
                case farm::QueryStep::NameRequest: {
                    devlink::SvcResult result;
                    // A piece counts as a reply only at full packet size; a shorter one is
                    // NoReply, yet its truncated bytes are still unserialized into the reply.
                    result.replyBytes = std::min(piece.size(), devlink::kRspPktSize);
                    result.outcome = result.replyBytes == devlink::kRspPktSize ? devlink::SvcOutcome::Reply
                                                                               : devlink::SvcOutcome::NoReply;
                    devlink::rsp_pkt::unserialize(piece.substr(0, result.replyBytes), result.reply);
                    steps.OnName(devlink::NameRequestFromReply(result, "10.0.0.1", [](const std::string&) {}));
                    break;
                }
                case farm::QueryStep::Done:
                    break;
            }
        }
        (void)steps.Listed();
    }
    return 0;
}

#pragma once
// The pools JSON both programs hand to a board (Rigvane over the command service, Scoutrel in
// a CMD_SetPools datagram): four pool objects spliced into a fixed frame, as the boards expect
// it. A text that would change the frame (a double quote, a backslash, a control character) or
// a JSON longer than the carrier holds is refused: nothing malformed or cut is ever sent.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/language.h"

namespace devlink {

inline constexpr int kPoolSlots = 4;

// One pool object as it is sent; the user already carries its suffix.
struct PoolEntry {
    bool enabled = true;
    std::string url;
    std::string user;
    std::string password;
};
using PoolEntries = std::array<PoolEntry, kPoolSlots>;

enum class PoolField { Url, Worker, Password };

struct PoolsJson {
    enum class Problem { None, UnsafeText, TooLong };
    std::string text;
    Problem problem = Problem::None;
    int row = 0;  // 1..4, the row holding the refused text
    PoolField field = PoolField::Url;
    bool ok() const { return problem == Problem::None; }
};

// {"pools":[...4 objects...]}; a disabled entry gives {"url":"","user":"","pass":""}.
PoolsJson BuildPoolsJson(const PoolEntries& entries, std::size_t maxBytes);

// The line that tells why a board's pools were not sent.
std::string PoolsRefusalLine(const PoolsJson& json, const std::string& ip, std::size_t maxBytes, common::Lang lang);

// ".a x b x c x d" of an address in host order: ".192x168x1x3".
std::string AddressWorkerSuffix(uint32_t address);

}  // namespace devlink

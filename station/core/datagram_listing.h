#pragma once
// The station's device list as search replies fill it, without the window: one row per MAC,
// updated in place when the board answers again. The window's list and the command-line
// listing share these rules.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/language.h"
#include "link/dev_package.h"

namespace station {

inline constexpr std::size_t kListColumns = 9;
using ListRow = std::array<std::string, kListColumns>;

// Index, IP Addr, SubMask, DefaultGW, MAC Addr, Run Time, Temperature, Version, Host Name.
const std::array<common::BiText, kListColumns>& DeviceListTitles();

struct ListUpdate {
    std::size_t row = 0;
    bool added = false;
    // "%d Device %s server version %d.%d.%d\r\n" for a new row with a full record and a run
    // time; empty otherwise.
    std::string versionLine;
};

class SearchListing {
public:
    explicit SearchListing(common::Lang lang) : lang_(lang) {}
    ListUpdate Update(const devlink::DevRecord& record, std::size_t length);
    const std::vector<ListRow>& rows() const { return rows_; }
    // The rows to re-order; Reindex() must follow.
    std::vector<ListRow>& rows() { return rows_; }
    void Reindex();
    void Clear() {
        rows_.clear();
        rowOfMac_.clear();
    }
    std::optional<std::size_t> RowOf(const std::string& mac) const;
    // Run-time texts written from now on use this language; rows already listed keep theirs.
    void SetLanguage(common::Lang lang) { lang_ = lang; }

private:
    common::Lang lang_;
    std::vector<ListRow> rows_;
    std::unordered_map<std::string, std::size_t> rowOfMac_;  // a farm answers by the thousand
};

// The host name as the list shows it: without a leading UTF-8 byte-order mark, and in UTF-8
// when the board sent it in GBK.
std::string ShownHostName(const std::string& hostName);

}  // namespace station

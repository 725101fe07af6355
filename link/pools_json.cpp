/*
 * Builds the JSON text of the four pool slots a board is sent, and the lines that say why it was
 * refused. BuildPoolsJson either fills `text` or records the first problem. That problem is a row
 * and field whose text JsonSafeText rejects, or a finished text longer than `maxBytes`.
 * PoolsRefusalLine then turns that record into a message in the chosen language, so it needs the
 * same `maxBytes` the build was given. AddressWorkerSuffix is separate: it formats an address as a
 * worker-name suffix.
 */
#include "link/pools_json.h"

#include "common/safe_text.h"
#include "common/strings.h"

namespace devlink {

namespace {

// A disabled slot still fills its place with empty strings, so the array always holds kPoolSlots
// objects and each enabled pool keeps its position.
constexpr const char* kEmptyElement = R"({"url":"","user":"","pass":""})";

// The name of the refused field, shown in the refusal line. The final empty return only covers a
// value outside the enum.
const char* FieldName(PoolField field, common::Lang lang) {
    switch (field) {
        case PoolField::Url:
            return common::BiText{"矿池地址", "URL"}.in(lang);
        case PoolField::Worker:
            return common::BiText{"矿工", "worker"}.in(lang);
        case PoolField::Password:
            return common::BiText{"密码", "password"}.in(lang);
    }
    return "";
}

}  // namespace

PoolsJson BuildPoolsJson(const PoolEntries& entries, std::size_t maxBytes) {
    PoolsJson out;
    std::string& json = out.text;
    json = R"({"pools":[)";
    // n counts from 1 so that the row recorded on refusal is the 1-based number the refusal line
    // prints.
    for (int n = 1; n <= kPoolSlots; ++n) {
        const PoolEntry& e = entries[static_cast<std::size_t>(n - 1)];
        if (e.enabled) {
            const std::pair<PoolField, const std::string*> fields[] = {
                {PoolField::Url, &e.url}, {PoolField::Worker, &e.user}, {PoolField::Password, &e.password}};
            for (const auto& [field, text] : fields) {
                // Checked before any of the row is appended. The first rejected field stops the
                // build with `text` left partial, so a caller must test ok() before sending. When
                // several fields are bad, the Url, Worker, Password order decides which one is
                // reported.
                if (!common::JsonSafeText(*text)) {
                    out.problem = PoolsJson::Problem::UnsafeText;
                    out.row = n;
                    out.field = field;
                    return out;
                }
            }
            // The texts are spliced in as they are, with no escaping; only the check above keeps
            // the frame intact.
            json += R"({"url":")" + e.url + R"(","user":")" + e.user + R"(","pass":")" + e.password + R"("})";
        } else {
            json += kEmptyElement;
        }
        // A comma goes only between objects: with four slots that makes three.
        if (n < kPoolSlots) json += ",";
    }
    json += "]}";
    // The length is tested after the whole text is built, so `text` keeps its full size for the
    // refusal line to report.
    if (json.size() > maxBytes) out.problem = PoolsJson::Problem::TooLong;
    return out;
}

std::string PoolsRefusalLine(const PoolsJson& json, const std::string& ip, std::size_t maxBytes, common::Lang lang) {
    switch (json.problem) {
        case PoolsJson::Problem::UnsafeText:
            return common::Format(common::BiText{"设备%s：矿池%d的%s含有双引号、反斜杠或控制字符，未发送矿池配置\r\n",
                                                 "%s: pool %d: the %s holds a double quote, a backslash or a control "
                                                 "character; the pools were not sent\r\n"}
                                      .in(lang),
                                  ip.c_str(), json.row, FieldName(json.field, lang));
        case PoolsJson::Problem::TooLong:
            return common::Format(common::BiText{"设备%s：矿池配置共%zu字节，超过%zu字节，未发送\r\n",
                                                 "%s: the pools text is %zu bytes, more than %zu; the pools were not "
                                                 "sent\r\n"}
                                      .in(lang),
                                  ip.c_str(), json.text.size(), maxBytes);
        case PoolsJson::Problem::None:
            break;
    }
    return {};
}

std::string AddressWorkerSuffix(uint32_t a) {
    // For example, 0xC0A80103 gives ".192x168x1x3".
    return common::Format(".%ux%ux%ux%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

}  // namespace devlink

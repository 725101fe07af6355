// The exporter's request heads: whatever bytes come, the answer is one whole HTTP response
// whose Content-Length is the length of the body that follows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "farm/app/metrics_http_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string head(reinterpret_cast<const char*>(data), size);
    const std::string exposition = "rigvane_sweeps_total 1\n";
    const std::string response = farm_app::HttpResponseFor(head, &exposition);
    if (response.rfind("HTTP/1.1 ", 0) != 0) std::abort();
    const std::size_t end = response.find("\r\n\r\n");
    if (end == std::string::npos) std::abort();
    const std::size_t at = response.find("Content-Length: ");
    if (at == std::string::npos || at > end) std::abort();
    const std::size_t length = std::strtoul(response.c_str() + at + 16, nullptr, 10);
    const bool headOnly = head.rfind("HEAD ", 0) == 0;
    if (!headOnly && response.size() - end - 4 != length) std::abort();
    return 0;
}

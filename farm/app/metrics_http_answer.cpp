/*
 * Turns a request head into a complete HTTP/1.1 response string: the request line must hold two
 * spaces and an HTTP/ version, every further non-empty line must contain a colon, and only GET or
 * HEAD on / or /metrics gets a 200. Response builds every reply with a Content-Length matching its
 * body, and HEAD gets the same headers with the body left off.
 */
#include "farm/app/metrics_http_answer.h"

#include <algorithm>
#include <cstdint>

#include "farm/app/metrics_exposition.h"

namespace farm_app {
namespace {

constexpr const char* kIndexPage =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>Rigvane exporter</title></head>\n"
    "<body><h1>Rigvane exporter</h1>\n"
    "<p>The farm's miners in the Prometheus exposition format: <a href=\"/metrics\">/metrics</a></p>\n"
    "</body></html>\n";

const char* ReasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

// Content-Length counts the body even when withBody is false, as a HEAD reply needs.
std::string Response(int status, const std::string& contentType, const std::string& body, bool withBody = true) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n";
    r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "Connection: close\r\n";
    if (status == 405) r += "Allow: GET, HEAD\r\n";
    r += "\r\n";
    if (withBody) r += body;
    return r;
}

// The number of header fields in a head, or SIZE_MAX when a line is not a field.
std::size_t CountFields(const std::string& head, std::size_t firstLineEnd) {
    std::size_t count = 0;
    // Starts just past the CRLF ending the request line; a head without a CRLF starts beyond its
    // size and counts none. Empty lines are skipped.
    std::size_t at = firstLineEnd + 2;
    while (at < head.size()) {
        std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos) end = head.size();
        if (end > at) {
            // A colon found only past this line's end means the line itself has none.
            if (head.find(':', at) >= end) return SIZE_MAX;
            ++count;
        }
        at = end + 2;
    }
    return count;
}

}  // namespace

std::string HttpErrorResponse(int status, const char* text) {
    return Response(status, "text/plain; charset=utf-8", text);
}

std::string HttpResponseFor(const std::string& head, const std::string* exposition) {
    // Without a CRLF the whole head is the request line.
    const std::size_t lineEnd = std::min(head.find("\r\n"), head.size());
    const std::string line = head.substr(0, lineEnd);
    if (line.find('\0') != std::string::npos) return HttpErrorResponse(400, "bad request\n");
    const std::size_t sp1 = line.find(' ');
    // sp2 is the second space and the version must begin right after it, so GET / HTTP/1.1 passes
    // and GET / does not.
    const std::size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos || line.compare(sp2 + 1, 5, "HTTP/") != 0)
        return HttpErrorResponse(400, "bad request\n");
    const std::size_t fields = CountFields(head, lineEnd);
    if (fields == SIZE_MAX) return HttpErrorResponse(400, "bad request\n");
    const std::string method = line.substr(0, sp1);
    std::string path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // The query is dropped, so /metrics?x=1 is served as /metrics.
    path = path.substr(0, path.find('?'));
    const bool head_only = method == "HEAD";
    if (method != "GET" && !head_only) return HttpErrorResponse(405, "only GET and HEAD\n");
    if (path == "/metrics") {
        return Response(200, farm_app::kExpositionContentType, exposition ? *exposition : std::string(), !head_only);
    }
    if (path == "/") return Response(200, "text/html; charset=utf-8", kIndexPage, !head_only);
    return HttpErrorResponse(404, "not found\n");
}

}  // namespace farm_app

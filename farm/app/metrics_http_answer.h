#pragma once
// The exporter's answers over HTTP: what a request head (the bytes before its empty line)
// gets, as a whole response from status line to body, and the error responses. Every response
// closes the connection: a scraper asks once per interval.
#include <string>

namespace farm_app {

// `/metrics` gets `exposition` (empty when there is none yet), `/` a page that links to it,
// any other path 404; methods other than GET and HEAD 405; a head that is not HTTP 400.
std::string HttpResponseFor(const std::string& head, const std::string* exposition);

// A plain-text error response.
std::string HttpErrorResponse(int status, const char* text);

}  // namespace farm_app

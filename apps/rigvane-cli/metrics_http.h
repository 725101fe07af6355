#pragma once
// The exporter's HTTP side: `/metrics` serves the last rendered exposition, `/` a page that
// links to it, everything else 404. One thread serves every connection on an event loop, so a
// slow or hostile client costs one bounded slot and nothing else: each request must arrive
// whole within its time-out, its head is capped in bytes and fields, a connection answers one
// request, and beyond the connection cap the longest-waiting unanswered one makes room for
// the newcomer.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "common/listen_address.h"
#include "common/unique_fd.h"
#include "common/wake_fd.h"

namespace rigvane_cli {

struct HttpLimits {
    std::chrono::milliseconds requestTimeout{5000};  // from accept to the whole request head
    std::chrono::milliseconds writeTimeout{10000};   // for the whole response
    std::size_t maxHeadBytes = 8192;                 // request line and header fields
    std::size_t maxHeaders = 64;
    std::size_t maxConnections = 256;
};

class MetricsHttpServer {
public:
    using Source = std::function<std::shared_ptr<const std::string>()>;

    explicit MetricsHttpServer(Source exposition, HttpLimits limits = {});
    ~MetricsHttpServer();
    MetricsHttpServer(const MetricsHttpServer&) = delete;
    MetricsHttpServer& operator=(const MetricsHttpServer&) = delete;

    // The bound port (the free one chosen for port 0), or -1.
    int Bind(const common::ListenAddress& address);
    // Serves until Stop; false when it could not listen.
    bool Serve();
    // Ends Serve; a Stop before Serve makes Serve return at once.
    void Stop();
    bool serving() const { return serving_.load(); }

private:
    struct Connection;
    Source exposition_;
    HttpLimits limits_;
    common::UniqueFd listener_;
    common::WakeFd wake_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> serving_{false};
};

}  // namespace rigvane_cli

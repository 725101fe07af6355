#pragma once
// The exporter's HTTP side over cpp-httplib: `/metrics` serves the last rendered exposition,
// `/` a page that links to it, everything else 404. Limits are set explicitly so that a
// hostile or slow client costs one pool thread for a bounded time and nothing else.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/listen_address.h"

namespace httplib {
class Server;
}

namespace rigvane_cli {

struct HttpLimits {
    int readTimeoutSeconds = 5;   // per wait for request bytes
    int writeTimeoutSeconds = 5;  // per wait for the client to take response bytes
    std::size_t maxPayload = 4096;
    std::size_t maxHeaders = 64;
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
    // Ends Serve; harmless before it has begun (then Serve is not left by this call).
    void Stop();
    bool serving() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::atomic<bool> stopped_{false};
};

}  // namespace rigvane_cli

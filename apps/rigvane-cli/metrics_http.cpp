#include "apps/rigvane-cli/metrics_http.h"

#include <httplib.h>

#include "farm/app/metrics_exposition.h"

namespace rigvane_cli {
namespace {

constexpr const char* kIndexPage =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>Rigvane exporter</title></head>\n"
    "<body><h1>Rigvane exporter</h1>\n"
    "<p>The farm's miners in the Prometheus exposition format: <a href=\"/metrics\">/metrics</a></p>\n"
    "</body></html>\n";

}  // namespace

MetricsHttpServer::MetricsHttpServer(Source exposition, HttpLimits limits)
    : server_(std::make_unique<httplib::Server>()) {
    httplib::Server& s = *server_;
    s.set_read_timeout(limits.readTimeoutSeconds, 0);
    s.set_write_timeout(limits.writeTimeoutSeconds, 0);
    s.set_payload_max_length(limits.maxPayload);
    // One request per connection: an idle kept-alive connection would hold a pool thread.
    s.set_keep_alive_max_count(1);
    s.set_keep_alive_timeout(1);
    const std::size_t maxHeaders = limits.maxHeaders;
    s.set_pre_routing_handler([maxHeaders](const httplib::Request& req, httplib::Response& res) {
        if (req.headers.size() > maxHeaders) {
            res.status = 431;
            res.set_content("too many header fields\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/metrics", [exposition = std::move(exposition)](const httplib::Request&, httplib::Response& res) {
        const std::shared_ptr<const std::string> text = exposition();
        res.set_content(text ? *text : std::string(), farm_app::kExpositionContentType);
    });
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kIndexPage, "text/html; charset=utf-8");
    });
}

MetricsHttpServer::~MetricsHttpServer() { Stop(); }

int MetricsHttpServer::Bind(const common::ListenAddress& address) {
    if (address.port == 0) return server_->bind_to_any_port(address.host);
    return server_->bind_to_port(address.host, address.port) ? address.port : -1;
}

bool MetricsHttpServer::Serve() { return server_->listen_after_bind(); }

void MetricsHttpServer::Stop() {
    // httplib's stop may be given once per listening run only.
    if (server_->is_running() && !stopped_.exchange(true)) server_->stop();
}

bool MetricsHttpServer::serving() const { return server_->is_running(); }

}  // namespace rigvane_cli

#pragma once
// What the farm operations work with: the device list, the settings, the two log panes, the
// operator's message boxes and the ports of the boards' services.
#include <atomic>
#include <string>
#include <string_view>

#include "common/language.h"
#include "common/log_sink.h"
#include "common/net_ports.h"
#include "common/prompter.h"
#include "farm/core/config_store.h"
#include "farm/core/device_table.h"
#include "link/stream_socket.h"

namespace farm_ops {

struct OperationEnv {
    farm::DeviceTable& table;
    farm::ConfigStore& config;
    common::LogSink& log;
    common::Prompter& prompter;
    // api is the miner API port (LISTENPORT unless overridden), svc the command service's.
    common::NetPorts ports;
    // Where fetched logs are written; empty = the folder of the executable.
    std::string logFolder;
    // The run's flag while a runner drives the steps: cleared by Stop. Null = never stopped.
    const std::atomic<bool>* run = nullptr;

    common::Lang lang() const { return config.Language(); }
    // The TIMEOUT setting as a connect time-out.
    std::chrono::milliseconds SettingTimeout() const { return config.ConnectTimeout(); }
    devlink::LinkReport report() const { return {&log, &prompter}; }

    void Debug(std::string_view text, bool highlight = false) const {
        log.Append(common::LogPane::Debug, text, highlight);
    }
    void Operation(std::string_view text, bool highlight = false) const {
        log.Append(common::LogPane::Operation, text, highlight);
    }
    const char* Pick(common::BiText text) const { return text.in(lang()); }
};

}  // namespace farm_ops

#pragma once
// The boards' management service on UDP: one socket per board address.
#include <string>
#include <vector>

#include "common/net_ports.h"
#include "sim/mgmt_profile.h"

namespace sim {

class MgmtService {
public:
    explicit MgmtService(const common::NetPorts& ports) : ports_(ports) {}
    // profile must outlive the service.
    void AddBoard(const std::string& ip, const MgmtProfile* profile);
    bool Start(std::string& error);
    void Stop();

private:
    common::NetPorts ports_;
    std::vector<std::pair<std::string, const MgmtProfile*>> boards_;
};

}  // namespace sim

#include "sim/mgmt_service.h"

namespace sim {

// Placeholder: the datagram side is built separately; until then no board answers datagrams.
void MgmtService::AddBoard(const std::string& ip, const MgmtProfile* profile) { boards_.emplace_back(ip, profile); }
bool MgmtService::Start(std::string&) { return true; }
void MgmtService::Stop() {}

}  // namespace sim

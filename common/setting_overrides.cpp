/*
 * Lays command-line port and broadcast values over the stored ones; lang and timeoutMs are carried
 * but not applied by Apply.
 */
#include "common/setting_overrides.h"

namespace common {

NetPorts SettingOverrides::Apply(NetPorts stored) const {
    if (api) stored.api = *api;
    if (svc) stored.svc = *svc;
    if (transfer) stored.transfer = *transfer;
    if (fileServer) stored.fileServer = *fileServer;
    if (boardUdp) stored.boardUdp = *boardUdp;
    if (stationUdp) stored.stationUdp = *stationUdp;
    if (broadcast) stored.broadcast = *broadcast;
    return stored;
}

}  // namespace common

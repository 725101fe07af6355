/*
 * Walks each switch's forwarding table over SNMP v2c and writes the MAC learned on each listed
 * port into the SwitchPortTable. WalkSwitches takes a copy of the table's ports with their
 * generation, cuts it into runs of consecutive entries sharing an address, and calls
 * WalkForwardingTable once per run. WalkForwardingTable opens one session and sends one GETNEXT
 * per step, each asking for the name the previous answer returned. Each answer's port and MAC go
 * to a callback that matches ports inside the run and calls SetMac with the copied generation.
 * Library setup happens once per process through InitSnmpOnce.
 */
#include "farm/ops/switch_walk.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <memory>
#include <mutex>

#include "farm/ops/ops_text.h"

namespace farm_ops {
namespace {

// dot1qTpFdbPort
const oid kFdbPort[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 2, 2, 1, 2};
// Number of sub-identifiers in the subtree root (13); InSubtree and MacFromEntryName measure entry
// names against it.
constexpr std::size_t kFdbPortLength = sizeof kFdbPort / sizeof kFdbPort[0];
// An entry's index ends with the MAC, one byte per sub-identifier.
constexpr std::size_t kMacSubIds = 6;

// The library reads no snmp.conf of the operator's, loads no MIB file and keeps no persistent
// state: the walk uses nothing but its own arguments. So init_snmp() (which reads the MIB
// files, the configuration and the certificate store, and writes state) is never called; the
// session calls set up what a session and a numeric rendering need.
void InitSnmpOnce() {
    // std::call_once applies these settings exactly once, even when several threads start walks
    // together.
    static std::once_flag once;
    std::call_once(once, [] {
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_BREAKDOWN_OIDS, 1);
    });
}

// Lets every early return in the walk close the single-session handle from snmp_sess_open.
struct SessionCloser {
    void operator()(void* session) const { snmp_sess_close(session); }
};
using SessionPtr = std::unique_ptr<void, SessionCloser>;

// Only responses are held this way; the request belongs to snmp_sess_synch_response once it is
// sent.
struct PduFreer {
    void operator()(netsnmp_pdu* pdu) const { snmp_free_pdu(pdu); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduFreer>;

// Dotted numeric form for diagnostics, so {1, 3, 6} gives ".1.3.6"; it needs no MIB file, and none
// is loaded.
std::string OidText(const oid* name, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += "." + std::to_string(name[i]);
    return text;
}

// The name must be strictly longer than the root, so the bare root, which has no index, counts as
// outside; its first 13 sub-identifiers must then equal the root.
bool InSubtree(const netsnmp_variable_list& var) {
    return var.name_length > kFdbPortLength &&
           snmp_oid_compare(kFdbPort, kFdbPortLength, var.name, kFdbPortLength) == 0;
}

}  // namespace

// Only the text after the first colon is kept, and blanks and quotes are trimmed from both ends:
// "INTEGER: 17" gives "17", and "17" with no prefix stays "17".
std::string PortFromRendering(std::string_view rendered) {
    const std::size_t colon = rendered.find(':');
    if (colon != std::string_view::npos) rendered.remove_prefix(colon + 1);
    return std::string(common::Trim(rendered, " \t\r\n\""));
}

std::optional<std::string> MacFromEntryName(const std::vector<unsigned long>& name) {
    // The root, at least one index sub-identifier before the MAC and six MAC bytes make at least
    // 13 + 1 + 6 = 20 sub-identifiers.
    if (name.size() < kFdbPortLength + 1 + kMacSubIds) return std::nullopt;
    std::string mac;
    for (std::size_t i = name.size() - kMacSubIds; i < name.size(); ++i) {
        // A sub-identifier above 255 cannot be a byte, so the whole name gives nothing; a name
        // ending 0.17.34.170.187.204 gives "001122AABBCC".
        if (name[i] > 0xFF) return std::nullopt;
        mac += Format("%02X", static_cast<unsigned>(name[i]));
    }
    return mac;
}

WalkEnd WalkForwardingTable(const std::string& address, const SnmpOptions& options,
                            const std::function<void(const ForwardingEntry&)>& each, const std::atomic<bool>* stop,
                            std::FILE* diagnostics) {
    InitSnmpOnce();
    std::string peer = "udp:" + address + ":" + std::to_string(options.port);
    // Non-const local copies, so that the setup's character pointers can point into them.
    std::string community = options.community;
    netsnmp_session setup;
    // Fills in the library's defaults, time-out and retries among them, before the version, peer
    // and community are set.
    snmp_sess_init(&setup);
    setup.version = SNMP_VERSION_2c;
    setup.peername = peer.data();
    setup.community = reinterpret_cast<u_char*>(community.data());
    setup.community_len = community.size();
    SessionPtr session(snmp_sess_open(&setup));  // copies what it keeps
    if (!session) {
        std::fprintf(diagnostics, "Error: cannot open an SNMP session with %s\n", address.c_str());
        return WalkEnd::Failed;
    }

    // The walk starts at the root, and each answer's name becomes the next request's name.
    std::vector<oid> name(kFdbPort, kFdbPort + kFdbPortLength);
    // Checked once per request, so a request already in flight can run past the deadline by the
    // library's time-out and retries.
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    std::size_t entries = 0;
    while (true) {
        if (stop && stop->load()) return WalkEnd::Stopped;
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(diagnostics, "Walk of %s cut after %lld ms with %zu entries; the entries read are kept\n",
                         address.c_str(), static_cast<long long>(options.deadline.count()), entries);
            return WalkEnd::TooLong;
        }
        netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GETNEXT);
        if (!request) return WalkEnd::Failed;
        // A single variable with a null value; GETNEXT returns the first name after it.
        snmp_add_null_var(request, name.data(), name.size());
        netsnmp_pdu* raw = nullptr;
        const int status = snmp_sess_synch_response(session.get(), request, &raw);  // frees the request
        const PduPtr response(raw);
        if (status == STAT_TIMEOUT) {
            std::fprintf(diagnostics, "Timeout: No Response from %s\n", address.c_str());
            return WalkEnd::Timeout;
        }
        if (status != STAT_SUCCESS || !response) {
            std::fprintf(diagnostics, "Error: no answer from %s\n", address.c_str());
            return WalkEnd::Failed;
        }
        if (response->errstat != SNMP_ERR_NOERROR) {
            std::fprintf(diagnostics, "Error in packet.\nReason: %s\n", snmp_errstring(response->errstat));
            return WalkEnd::PacketError;
        }
        const netsnmp_variable_list* var = response->variables;
        // An answer with no variables ends the walk as Done.
        if (!var) return WalkEnd::Done;
        for (; var; var = var->next_variable) {
            // The first name outside the subtree belongs to a later column or table, so the walk
            // ends there.
            if (!InSubtree(*var)) return WalkEnd::Done;
            if (var->type == SNMP_ENDOFMIBVIEW || var->type == SNMP_NOSUCHOBJECT || var->type == SNMP_NOSUCHINSTANCE) {
                std::fprintf(diagnostics, "End of MIB\n");
                return WalkEnd::EndOfMib;
            }
            // Comparing with the name just requested stops an agent that answers with the same or
            // an earlier name from looping for ever.
            if (snmp_oid_compare(name.data(), name.size(), var->name, var->name_length) >= 0) {
                std::fprintf(diagnostics, "Error: OID not increasing: %s >= %s\n",
                             OidText(name.data(), name.size()).c_str(), OidText(var->name, var->name_length).c_str());
                return WalkEnd::NotIncreasing;
            }
            // The name advances before the value is rendered, so an entry skipped below still
            // moves the walk on.
            name.assign(var->name, var->name + var->name_length);
            char rendered[256];
            // A value that cannot be rendered is skipped, and it is not counted towards
            // maxEntries.
            if (snprint_value(rendered, sizeof rendered, var->name, var->name_length, var) < 0) continue;
            const std::optional<std::string> mac = MacFromEntryName({name.begin(), name.end()});
            // An entry whose name holds no MAC is not handed on, but it still counts towards the
            // bound below.
            if (mac) each({PortFromRendering(rendered), *mac});
            if (++entries >= options.maxEntries) {
                std::fprintf(diagnostics, "Walk of %s cut after %zu entries; the entries read are kept\n",
                             address.c_str(), entries);
                return WalkEnd::TooMany;
            }
        }
    }
}

void WalkSwitches(SwitchPortTable& table, const SnmpOptions& options, common::LogSink& log,
                  const std::atomic<bool>* stop, std::FILE* diagnostics) {
    std::uint64_t generation = 0;
    // The walk works on this copy without holding the table's lock; if a reload replaces the table
    // meanwhile, SetMac with this generation changes nothing.
    const std::vector<SwitchPort> ports = table.Ports(&generation);
    std::size_t first = 0;
    // A run is a block of consecutive entries with the same address, so a switch listed in two
    // separate blocks is walked twice.
    while (first < ports.size()) {
        std::size_t end = first + 1;
        while (end < ports.size() && ports[end].switchAddress == ports[first].switchAddress) ++end;
        const std::string& address = ports[first].switchAddress;
        if (stop && stop->load()) return;
        if (address.empty()) {
            std::fprintf(diagnostics, "Error: ports listed before the first switch line have no switch to walk\n");
        } else {
            WalkForwardingTable(
                address, options,
                [&](const ForwardingEntry& entry) {
                    if (entry.port == kExcludedPort) return;
                    for (std::size_t i = first; i < end; ++i) {
                        // Every entry of the run with this port takes the MAC, so duplicate port
                        // lines each get it; when several MACs are reported on one port, the last
                        // one read stays.
                        if (ports[i].port == entry.port) table.SetMac(generation, i, entry.mac);
                    }
                },
                stop, diagnostics);
        }
        first = end;
    }
    // Read from the table as it stands after every run; only entries that have a MAC are logged.
    for (const LearnedPort& p : table.Learned()) {
        if (p.mac.empty()) continue;
        log.Append(common::LogPane::Debug,
                   p.port.switchAddress + " " + p.port.port + " " + p.port.position + " " + p.mac + "\n", false);
    }
}

}  // namespace farm_ops

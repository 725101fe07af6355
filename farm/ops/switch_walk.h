#pragma once
// The switch walk: each switch's forwarding table (dot1qTpFdbPort of the Q-BRIDGE-MIB, RFC
// 4363) read over SNMP v2c with GETNEXT, so that the MAC learned on each listed port fills the
// switch-port table. Time-out and retries are the SNMP library's defaults; the walk's own
// diagnostics go to standard error.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_sink.h"
#include "farm/ops/switch_ports.h"

namespace farm_ops {

inline constexpr std::uint16_t kDefaultSnmpPort = 161;
// Forwarding entries on this port (the uplink) never give a position.
inline constexpr const char* kExcludedPort = "48";

// A switch's walk ends after this many entries or this long, keeping what it read: an agent
// that keeps answering with new entries would hold the walk (and a scan waiting for it) for
// ever. A real switch with 10,000 learned MACs is walked in under 2 s.
inline constexpr std::size_t kDefaultWalkEntries = 100000;
inline constexpr std::chrono::seconds kDefaultWalkDeadline{60};

struct SnmpOptions {
    std::string community;  // the switches' read-only community; no walk without one
    std::uint16_t port = kDefaultSnmpPort;
    std::size_t maxEntries = kDefaultWalkEntries;               // per switch
    std::chrono::milliseconds deadline = kDefaultWalkDeadline;  // per switch
};

// The number after the type prefix of a rendered value ("17" from "INTEGER: 17"); the whole
// text, trimmed, when it has no prefix.
std::string PortFromRendering(std::string_view rendered);

// The MAC of a forwarding entry's name (VLAN id, then six bytes): its last six
// sub-identifiers as "%02X" each. Nothing for a name that is too short for an index or whose
// last six sub-identifiers are not bytes.
std::optional<std::string> MacFromEntryName(const std::vector<unsigned long>& name);

struct ForwardingEntry {
    std::string port;
    std::string mac;
};

enum class WalkEnd {
    Done,           // the agent's answers left the subtree
    Timeout,        // no answer after the library's retries
    PacketError,    // the agent reported an error
    EndOfMib,       // end of MIB view or an exception value
    NotIncreasing,  // an answer that would walk backwards or in place
    Failed,         // no session, or the request could not be sent
    Stopped,        // the stop flag was raised between two requests
    TooMany,        // cut at the bound on entries; what was read is kept
    TooLong,        // cut at the deadline; what was read is kept
};

// Walks one switch and hands every entry inside the subtree to `each`, in the agent's order.
WalkEnd WalkForwardingTable(const std::string& address, const SnmpOptions& options,
                            const std::function<void(const ForwardingEntry&)>& each,
                            const std::atomic<bool>* stop = nullptr, std::FILE* diagnostics = stderr);

// Walks every switch of the table once, run by run of entries with the same address, and
// gives each entry the MAC found on its port; then lists the learned entries in the debug
// pane. A switch that fails ends only its own run.
void WalkSwitches(SwitchPortTable& table, const SnmpOptions& options, common::LogSink& log,
                  const std::atomic<bool>* stop = nullptr, std::FILE* diagnostics = stderr);

}  // namespace farm_ops

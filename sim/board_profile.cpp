/*
 * Builds ready-made board profiles from a small table of model shapes and derives each board's MAC
 * and chain serial numbers from its IPv4 address. ModelProfile picks a shape by exact name,
 * falling back to the generic one, and fills every chain alike from it. The management view copies
 * the profile's default version and elapsed seconds at build time, so later edits to those profile
 * fields do not reach it.
 */
#include "sim/board_profile.h"

#include <cstdio>

#include "common/ipv4.h"

namespace sim {

namespace {

struct ModelShape {
    const char* name;
    int chains;
    int asics;
    double ghsPerChain;  // about 5 % above the model's hashrate floor, so it counts as normal
    int pll;
    const char* algorithm;
    const char* powerType;
};

const ModelShape kModels[] = {
    {"QV-J3", 3, 126, 23300, 850, "Scrypt", "QianBen"},      {"QV-J3Max", 3, 144, 27400, 900, "Scrypt", "QianBen"},
    {"QV-J3Mini", 1, 24, 5000, 700, "Scrypt", "HanQiang"},   {"QV-P3", 3, 108, 8300, 800, "Eaglesong", "HanQiang"},
    {"QV-P3Max", 3, 144, 9800, 820, "Eaglesong", "QianBen"}, {"QV-J1Max", 3, 144, 10700, 650, "Scrypt", "QianBen"},
    {"QV-E1", 3, 60, 2300, 600, "Blake2bsha3", "QianBen"},   {"QV-G1", 3, 60, 450, 600, "Cuckatoo", "QianBen"},
    {"QV-W3", 3, 108, 5400, 780, "Blake3", "QianBen"},
};

const ModelShape kGeneric = {"", 3, 57, 1000, 600, "Scrypt", "QianBen"};

}  // namespace

std::string MacForAddress(const std::string& ip) {
    // An address that does not parse gives host 0, so every such board shares one MAC; the format
    // always yields twelve hex digits, which fits the 16-byte buffer.
    uint32_t host = common::ParseIpv4(ip).value_or(0);
    char mac[16];
    std::snprintf(mac, sizeof mac, "0200%08X", host);
    return mac;
}

BoardProfile ModelProfile(const std::string& model, const std::string& ip) {
    const ModelShape* shape = &kGeneric;
    // The loop does not stop at a match; an unknown or empty name keeps kGeneric, whose own name
    // is never compared.
    for (const auto& m : kModels) {
        if (model == m.name) shape = &m;
    }
    BoardProfile p;
    p.model = model;
    p.algorithm = shape->algorithm;
    p.powerType = shape->powerType;
    p.temps = {62.5, 64.0, 61.25, 63.5};
    p.mgmt.mac = MacForAddress(ip);
    p.mgmt.version = p.version;
    p.mgmt.runSeconds = p.elapsed;
    p.mgmt.temperature = 64;
    const uint32_t host = common::ParseIpv4(ip).value_or(0);
    for (int i = 0; i < shape->chains; ++i) {
        ChainProfile c;
        c.asics = shape->asics;
        // The table's per-chain GH/s becomes MH/s here, the unit ChainProfile keeps: 23300 becomes
        // 23,300,000.
        c.mhsAv = shape->ghsPerChain * 1000.0;
        c.pll = shape->pll;
        c.received = 250000;
        c.accepted = 5000;
        c.rejected = 10;
        c.hardwareErrors = 20;
        // 17 characters with a digit 1..9 at index 10, the shape the status readers accept.
        char sn[48];
        // Two letters, eight hex digits of the host, a literal 1, the chain number as two digits
        // (chain 0 gives 01) and 0001 make 17 characters.
        std::snprintf(sn, sizeof sn, "SN%08X1%02d0001", host, i + 1);
        c.serial = sn;
        c.temperature = 60.0 + i;
        p.chains.push_back(c);
    }
    p.pools = {{"stratum+tcp://pool.example:3333", "farm.worker", "x"},
               {"stratum+tcp://backup.example:3333", "farm.worker", "x"}};
    p.log = "boot: miner started\nchain 1: ok\nchain 2: ok\nchain 3: ok\n";
    return p;
}

std::vector<std::string> KnownModels() {
    std::vector<std::string> names;
    for (const auto& m : kModels) names.emplace_back(m.name);
    return names;
}

}  // namespace sim

/*
 * Parses the built-in farm description into board specs appended to the caller's vector, then
 * reshapes single chains of chosen boards through per-address lambdas. The tweak table is a
 * function-local static, built once on first use and shared by every call. DemoFarm fails unless
 * every tweak found its board, so the description and the table must name the same addresses.
 * DemoRanges gives the scan ranges covering the three rooms.
 */
#include "sim/demo_farm.h"

#include <functional>
#include <map>

namespace sim {

namespace {

// Running times: below four hours a miner is still burning in, above it is graded.
constexpr const char* kDescription = R"(
# Room 1: healthy miners of every catalogue model; the first of each group has finished its burn-in.
127.66.1.1-20    model=QV-J3     name=QV-J3x{n} elapsed=20000 running=yes
127.66.1.21-40   model=QV-J3     name=QV-J3x{n} elapsed=3700 running=yes
127.66.1.41-50   model=QV-J3Max  name=QV-J3Maxx{n} elapsed=86400 running=yes
127.66.1.51-55   model=QV-J3Mini elapsed=15000 running=yes
127.66.1.56-70   model=QV-P3     name=QV-P3x{n} elapsed=30000 running=yes
127.66.1.71-75   model=QV-P3Max  elapsed=7200 running=yes
127.66.1.76-80   model=QV-J1Max  elapsed=100000 running=yes
127.66.1.81-85   model=QV-E1     elapsed=20000 running=yes
127.66.1.86-90   model=QV-G1     elapsed=2000 running=yes
127.66.1.91-100  model=QV-W3     name=QV-W3x{n} elapsed=50000 running=yes

# Room 2: the miners that need attention.
127.66.2.1-5     model=QV-J3 ghs=15000 elapsed=30000 running=yes
127.66.2.6-8     model=QV-J3 chains=2 elapsed=3000 running=yes
127.66.2.9-10    model=QV-J3 elapsed=25000
127.66.2.11-12   model=QV-P3 elapsed=25000
127.66.2.13-14   model=QV-W3 elapsed=25000
127.66.2.15-16   model=QV-J3Max elapsed=25000
127.66.2.17-18   model=QV-P3 voltageset=none elapsed=25000
127.66.2.19      model=QV-J3 temps=98,101.5,99.25 elapsed=25000
127.66.2.20      model=QV-J3 temps=,64,63 elapsed=25000
127.66.2.21      model=QV-J3 fault=api-closed errortxt="Read voltage error value: 0\n"
127.66.2.22      model=QV-J3 fault=api-closed errortxt="DNS problem: pool.example\nNo chips found on chain 2\n"
127.66.2.23      model=QV-P3 fault=api-closed errortxt="No servers could be used! Exiting.\n"
127.66.2.24      model=QV-W3 fault=api-closed
127.66.2.25      model=QV-J3 fault=invalid-json
127.66.2.26      model=QV-J3 ghs=0 elapsed=600

# Room 3: a second hall, mostly healthy, with slower answers and two failed burn-ins.
127.66.3.1-30    model=QV-W3 name=QV-W3x{n} elapsed=40000 running=yes delay=15
127.66.3.31-60   model=QV-P3Max elapsed=12000 running=yes delay=30
127.66.3.61-62   model=QV-P3Max ghs=6000 elapsed=30000
127.66.3.63      model=QV-E1 fault=api-closed errortxt="Can not connect Internet\n"
)";

using Tweak = std::function<void(BoardProfile&)>;

// Per-chain faults the description cannot express, by address.
const std::map<std::string, Tweak>& Tweaks() {
    // Each lambda indexes chains directly with no bounds check, so the board at that address must
    // have at least as many chains as the index used; a key must equal the ip string the parser
    // produces.
    static const std::map<std::string, Tweak> tweaks = {
        // One hash board reports fewer chips than the others.
        {"127.66.2.9", [](BoardProfile& p) { p.chains[2].asics = 120; }},
        {"127.66.2.10", [](BoardProfile& p) { p.chains[0].asics = 100; }},
        // Serial numbers: an eleventh character of "0", and one missing on the first chain.
        {"127.66.2.11", [](BoardProfile& p) { p.chains[1].serial = "SN7F4202000123456"; }},
        {"127.66.2.12", [](BoardProfile& p) { p.chains[0].serial.reset(); }},
        // Hardware errors above 5 % on one chain, on every chain.
        {"127.66.2.13", [](BoardProfile& p) { p.chains[1].hardwareErrors = 20000; }},
        {"127.66.2.14",
         [](BoardProfile& p) {
             // Changes every chain, so this tweak fits any chain count.
             for (auto& c : p.chains) c.hardwareErrors = 15000;
         }},
        // Rejects above 10 %.
        {"127.66.2.15", [](BoardProfile& p) { p.chains[0].rejected = 800; }},
        {"127.66.2.16", [](BoardProfile& p) { p.chains[2].rejected = 1200; }},
        // Bad chips reported by the miner.
        {"127.66.2.5", [](BoardProfile& p) { p.chains[1].badChips = "12,37"; }},
    };
    // Callers call Tweaks() repeatedly and compare find() against end() from separate calls; that
    // is valid only because each call returns the same static object.
    return tweaks;
}

}  // namespace

bool DemoFarm(std::vector<BoardSpec>& out, std::string& error) {
    // Boards already in `out` before this call are neither tweaked nor counted.
    const std::size_t first = out.size();
    if (!ParseFarmDescription(kDescription, out, error)) return false;
    std::size_t tweaked = 0;
    for (std::size_t i = first; i < out.size(); ++i) {
        // Lookup is by exact ip string, one board at a time, so a board matches at most one tweak.
        if (auto t = Tweaks().find(out[i].ip); t != Tweaks().end()) {
            t->second(out[i].profile);
            ++tweaked;
        }
    }
    // With nine keys, nine boards must match; a key the description leaves out makes the count
    // fall short. On this failure the appended boards stay in `out`, some of them already tweaked.
    if (tweaked != Tweaks().size()) {
        error = "a tweak names an address the description leaves out";
        return false;
    }
    return true;
}

// Each range spans .1 to .254, past the highest described address in every room, so a scan also
// meets addresses no board holds.
std::vector<std::string> DemoRanges() { return {"127.66.1.1-254", "127.66.2.1-254", "127.66.3.1-254"}; }

}  // namespace sim

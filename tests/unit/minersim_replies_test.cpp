// minersim's miner API replies: the envelope of real cgminer-family replies, and what each
// command does to the board.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "link/miner_api.h"
#include "sim/board.h"
#include "sim/board_replies.h"

namespace {

using namespace sim;

// A fixed time stamp is passed as When, so replies are identical on every run and can be compared
// with the fixtures.
constexpr long long kWhen = 1797413821;

// Unlike the API test's helper, this one records a failure for an empty file and strips one
// trailing NUL, returning just the JSON text.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(FIXTURES_DIR) + "/cgminer-family/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    EXPECT_FALSE(bytes.empty()) << name;
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
}

// Runs a raw request text through the simulator's request parser and reply builder, using the
// fixed time and the profile's elapsed time. The state is passed by reference, so a command's
// changes carry into later calls on the same state.
std::string Reply(const BoardProfile& p, BoardState& s, const std::string& request) {
    return BuildApiReply(p, s, ParseApiRequestText(request), kWhen, p.elapsed);
}

// Applies the station's own envelope check to a simulated reply. On failure it reports the first
// 200 characters and still returns whatever ParseApiReply left in v.
Json::Value Parsed(const std::string& text) {
    Json::Value v;
    EXPECT_EQ(devlink::ParseApiReply(text, v), devlink::ApiError::None) << text.substr(0, 200);
    return v;
}

// Compares only the JSON kind of the two values: bool, string, integer or real. Everything else,
// such as null, arrays or objects, shares one class and therefore always compares equal.
bool SameKind(const Json::Value& a, const Json::Value& b) {
    auto kind = [](const Json::Value& v) {
        if (v.isBool()) return 'b';
        if (v.isString()) return 's';
        // A real that happens to hold a whole number still counts as a real: readers tell the
        // two apart by the type the text was written in.
        if (v.type() == Json::intValue || v.type() == Json::uintValue) return 'i';
        if (v.type() == Json::realValue) return 'r';
        return '?';
    };
    return kind(a) == kind(b);
}

// The version is set so that the Description text in the envelope matches the fixture's.
TEST(MinersimEnvelope, ErrorRepliesAreByteForByteThoseOfCgminer) {
    BoardProfile p = ModelProfile("QV-J3", "127.0.0.1");
    p.version = "cgminer 4.11.1";
    BoardState s = InitialState(p);
    EXPECT_EQ(Reply(p, s, R"({"parameter": "", "command": "nosuchcommand"})"), Fixture("unknown.bin"));
    EXPECT_EQ(Reply(p, s, "this is not json"), Fixture("notjson.bin"));
}

TEST(MinersimEnvelope, PayloadRepliesHaveTheEnvelopeOfRealMiners) {
    // The pattern pins member order and layout: one STATUS object whose members are STATUS, When,
    // Code, Msg and Description in that order, then one non-empty payload array of objects, then
    // "id":1, with no blanks between tokens.
    const std::regex envelope(
        R"re(^\{"STATUS":\[\{"STATUS":"[SIWEF]","When":[0-9]+,"Code":[0-9]+,"Msg":"[^"]*","Description":"[^"]*"\}\],)re"
        R"re("(DEVS|SUMMARY|POOLS)":\[\{.*\}\],"id":1\}$)re");
    struct Case {
        const char* command;
        const char* fixture;
        const char* payload;
        bool sameTypes;  // bfgminer prints some reals as bare integers; cgminer is the reference for types
    };
    const Case cases[] = {
        {"summary", "summary.bin", "SUMMARY", true},
        {"pools", "pools.bin", "POOLS", true},
        {"devs", "bfgminer/devs.bin", "DEVS", false},
    };
    // One state is shared by all three cases.
    const BoardProfile p = ModelProfile("QV-J3", "127.0.0.1");
    BoardState s = InitialState(p);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string real = Fixture(c.fixture);
        // The request comes from the station's own ApiRequest, so this also checks that the
        // simulator accepts the station's text.
        const std::string ours = Reply(p, s, devlink::ApiRequest(c.command));
        EXPECT_TRUE(std::regex_match(real, envelope));
        EXPECT_TRUE(std::regex_match(ours, envelope)) << ours.substr(0, 300);

        const Json::Value realElement = Parsed(real)[c.payload][0];
        const Json::Value ourElement = Parsed(ours)[c.payload][0];
        // Every member of the real miner's first payload element must exist in the simulated one,
        // while extra simulated members are allowed. Kinds are compared only when sameTypes is
        // set.
        for (const auto& name : realElement.getMemberNames()) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(ourElement.isMember(name));
            if (c.sameTypes) {
                EXPECT_TRUE(SameKind(realElement[name], ourElement[name]));
            }
        }
    }
}

TEST(MinersimEnvelope, MembersTheReadersRelyOn) {
    BoardProfile p = ModelProfile("QV-J3", "127.0.0.1");
    // The summary's devname must echo this name.
    p.devName = "QV-J3x00001";
    BoardState s = InitialState(p);

    const Json::Value devs = Parsed(Reply(p, s, devlink::ApiRequest("devs")));
    // The QV-J3 profile yields three chains.
    ASSERT_EQ(devs["DEVS"].size(), 3u);
    const Json::Value& chain = devs["DEVS"][0];
    EXPECT_TRUE(chain["Name"].isString());
    EXPECT_TRUE(chain["DevOwer"].isInt());
    // MHS av must be written as a real, not merely be numeric.
    EXPECT_EQ(chain["MHS av"].type(), Json::realValue);
    for (const char* m : {"PGA", "Asics", "PLL", "Recieved", "Accepted", "Rejected", "Hardware Errors"}) {
        EXPECT_TRUE(chain[m].isInt()) << m;
    }
    for (const char* m : {"Chain SN", "Power Type", "badchips"}) EXPECT_TRUE(chain[m].isString()) << m;
    // The envelope's Description carries the profile's version text.
    EXPECT_EQ(devs["STATUS"][0]["Description"].asString(), p.version);

    const Json::Value summary = Parsed(Reply(p, s, devlink::ApiRequest("summary")))["SUMMARY"][0];
    for (const char* m : {"Hash Method", "Power Type", "macaddress", "devname"})
        EXPECT_TRUE(summary[m].isString()) << m;
    for (const char* m : {"Temp1", "Temp2", "Temp3", "Temp4", "VOLTAGE", "VOLTAGESET", "MHS av"}) {
        EXPECT_TRUE(summary[m].isNumeric()) << m;
    }
    EXPECT_TRUE(summary["Elapsed"].isInt());
    EXPECT_EQ(summary["devname"].asString(), "QV-J3x00001");
    EXPECT_EQ(summary["macaddress"].asString(), p.mgmt.mac);
    // The 5 s figure agrees with the average, in the summary and on each chain.
    EXPECT_EQ(summary["MHS 5s"].type(), Json::realValue);
    // The equality is exact, compared as doubles.
    EXPECT_EQ(summary["MHS 5s"].asDouble(), summary["MHS av"].asDouble());
    for (const Json::Value& c : devs["DEVS"]) EXPECT_EQ(c["MHS 5s"].asDouble(), c["MHS av"].asDouble());

    // pgawarnstatus answers with a WARN array, and the power figure sits in its last element.
    const Json::Value warn = Parsed(Reply(p, s, devlink::ApiRequest("pgawarnstatus")))["WARN"];
    ASSERT_TRUE(warn.isArray());
    EXPECT_EQ(warn[warn.size() - 1]["powerconsumption"].asInt(), p.powerConsumption);

    // The station's monitor sends no parameter member at all.
    EXPECT_EQ(Parsed(Reply(p, s, std::string(devlink::kMonitorDevsRequest)))["DEVS"].size(), 3u);
}

// Values left unset in the profile produce no member at all. Temp2 and VOLTAGESET drop out of the
// summary, DevOwer is absent on chain 0, and Chain SN is absent on chain 2.
TEST(MinersimEnvelope, LeftOutMembersStayOut) {
    BoardProfile p = ModelProfile("QV-J3", "127.0.0.1");
    p.temps = {70.0, std::nullopt, std::nullopt, std::nullopt};
    p.voltageSet.reset();
    p.owner.reset();
    p.chains[2].serial.reset();
    // A raw override "0" replaces the chain's MHS av, and it comes out as an integer, unlike the
    // real the simulator normally writes.
    p.chains[1].raw = {{"MHS av", "0"}};
    BoardState s = InitialState(p);
    const Json::Value devs = Parsed(Reply(p, s, devlink::ApiRequest("devs")))["DEVS"];
    EXPECT_FALSE(devs[0].isMember("DevOwer"));
    EXPECT_FALSE(devs[2].isMember("Chain SN"));
    EXPECT_EQ(devs[1]["MHS av"].type(), Json::intValue);
    const Json::Value summary = Parsed(Reply(p, s, devlink::ApiRequest("summary")))["SUMMARY"][0];
    EXPECT_TRUE(summary.isMember("Temp1"));
    EXPECT_FALSE(summary.isMember("Temp2"));
    EXPECT_FALSE(summary.isMember("VOLTAGESET"));
}

// Each case builds a fresh profile and state, so the check sees only the effect of that one
// command. A rejected parameter gives E with code 123 and leaves the initial value: voltage 86,
// high warning 85, algorithm Scrypt. "Devs" with a capital D gets E with code 14.
TEST(MinersimCommands, WhatEachCommandAnswersAndChanges) {
    struct Case {
        const char* command;
        const char* parameter;
        const char* status;
        int code;
        std::function<void(const BoardState&)> check;
    };
    const Case cases[] = {
        {"pgasetvoltage", "90", "S", 121, [](const BoardState& s) { EXPECT_EQ(s.voltageSet, 90); }},
        {"pgasetvoltage", "ninety", "E", 123, [](const BoardState& s) { EXPECT_EQ(s.voltageSet, 86); }},
        {"pgasetwarnsafe", "72,72", "S", 124,
         [](const BoardState& s) {
             // Equal low and high limits are accepted. In the next case, 90,80 has the low limit
             // above the high one and is rejected.
             EXPECT_EQ(s.warnLow, 72);
             EXPECT_EQ(s.warnHigh, 72);
         }},
        {"pgasetwarnsafe", "90,80", "E", 123, [](const BoardState& s) { EXPECT_EQ(s.warnHigh, 85); }},
        {"pgaGlobalPllset", "30", "S", 125, [](const BoardState& s) { EXPECT_EQ(s.globalPll, 30); }},
        {"chgAlgorithm", "1", "S", 128, [](const BoardState& s) { EXPECT_EQ(s.algorithm, "Sia"); }},
        {"chgAlgorithm", "", "E", 123, [](const BoardState& s) { EXPECT_EQ(s.algorithm, "Scrypt"); }},
        {"pgasetstaticipparam", "192.168.1.9,255.255.255.0,192.168.1.1", "S", 129,
         [](const BoardState& s) { EXPECT_EQ(s.staticIpParam, "192.168.1.9,255.255.255.0,192.168.1.1"); }},
        {"restart", "", "S", 126, [](const BoardState& s) { EXPECT_EQ(s.restarts, 1); }},
        {"reboot", "", "S", 127, [](const BoardState& s) { EXPECT_EQ(s.reboots, 1); }},
        {"Devs", "", "E", 14, [](const BoardState&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.parameter);
        const BoardProfile p = ModelProfile("QV-J3", "127.0.0.1");
        BoardState s = InitialState(p);
        const Json::Value reply = Parsed(Reply(p, s, devlink::ApiRequest(c.command, c.parameter)));
        EXPECT_EQ(reply["STATUS"][0]["STATUS"].asString(), c.status);
        EXPECT_EQ(reply["STATUS"][0]["Code"].asInt(), c.code);
        c.check(s);
    }
}

// Several commands run on one state, and their effects show in later reads. chgAlgorithm 2 gives
// Hsr, whereas 1 gave Sia in the previous test.
TEST(MinersimCommands, ChangesShowInLaterReplies) {
    const BoardProfile p = ModelProfile("QV-J3", "127.0.0.1");
    BoardState s = InitialState(p);
    Reply(p, s, devlink::ApiRequest("pgasetvoltage", "91"));
    Reply(p, s, devlink::ApiRequest("chgAlgorithm", "2"));
    Reply(p, s, devlink::ApiRequest("pgasetwarnsafe", "60,95"));
    const Json::Value summary = Parsed(Reply(p, s, devlink::ApiRequest("summary")))["SUMMARY"][0];
    EXPECT_EQ(summary["VOLTAGESET"].asInt(), 91);
    EXPECT_EQ(summary["Hash Method"].asString(), "Hsr");
    const Json::Value warn = Parsed(Reply(p, s, devlink::ApiRequest("pgawarnstatus")))["WARN"][0];
    EXPECT_EQ(warn["SafeLow"].asInt(), 60);
    EXPECT_EQ(warn["SafeHigh"].asInt(), 95);
}

// AnswerApi returns the bytes as sent: the reply followed by one NUL. The board records each
// request it answers.
TEST(MinersimFaults, ReplyShapes) {
    Board board("127.0.0.1", ModelProfile("QV-J3", "127.0.0.1"), {});
    const std::string request = devlink::ApiRequest("devs");

    Faults plain;
    std::string reply = board.AnswerApi(request, plain);
    ASSERT_EQ(reply.back(), '\0');
    EXPECT_EQ(reply.find('\0'), reply.size() - 1);  // exactly one NUL, at the end

    Faults sized;
    // With replySize 4096 the JSON text is 4096 bytes and the reply 4097 with the NUL; those 4096
    // bytes must still parse.
    sized.replySize = 4096;
    reply = board.AnswerApi(request, sized);
    EXPECT_EQ(reply.size(), 4097u);
    Parsed(reply.substr(0, 4096));

    Faults noStatus;
    // noStatus drops STATUS but keeps the payload, so the parse reports NoStatus while v still
    // holds the DEVS array.
    noStatus.noStatus = true;
    Json::Value v;
    reply = board.AnswerApi(request, noStatus);
    EXPECT_EQ(devlink::ParseApiReply(reply.substr(0, reply.size() - 1), v), devlink::ApiError::NoStatus);
    EXPECT_TRUE(v["DEVS"].isArray());

    Faults broken;
    broken.invalidJson = true;
    reply = board.AnswerApi(request, broken);
    EXPECT_EQ(devlink::ParseApiReply(reply.substr(0, reply.size() - 1), v), devlink::ApiError::NotJson);

    // All four calls are recorded, and the first entry is the request text exactly as sent.
    EXPECT_EQ(board.received().apiRequests.size(), 4u);
    EXPECT_EQ(board.received().apiRequests[0], request);
}

}  // namespace

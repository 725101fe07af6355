// Status replies read in place from their text: the same replies are JSON, carry their
// envelope and give the same fields as through the jsoncpp tree, however odd the text.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/time_span.h"
#include "farm/core/status_reading.h"
#include "link/json_view.h"
#include "link/miner_api.h"

namespace {

using devlink::ApiError;
using devlink::JsonView;

std::string Nested(int arrays, const std::string& inner) {
    return R"({"STATUS":1,"d":)" + std::string(static_cast<std::size_t>(arrays), '[') + inner +
           std::string(static_cast<std::size_t>(arrays), ']') + "}";
}

TEST(ReplyInPlace, EnvelopeAgreesWithTheTreeForOddTexts) {
    struct Case {
        std::string text;
        ApiError error;
    };
    const Case cases[] = {
        {R"({"STATUS":[{"STATUS":"S"}]})", ApiError::None},
        {"", ApiError::NotJson},
        {"Socket connect failed", ApiError::NotJson},
        {R"({"STATUS":[{"STATUS":"S"}])", ApiError::NotJson},  // cut short
        {R"([{"STATUS":1}])", ApiError::NoStatus},
        {R"({"STATUS":null})", ApiError::NoStatus},
        {R"({"status":1})", ApiError::NoStatus},
        // Duplicate members: the last one counts.
        {R"({"STATUS":1,"STATUS":null})", ApiError::NoStatus},
        {R"({"STATUS":null,"STATUS":1})", ApiError::None},
        {R"({"STA\u0054US":1})", ApiError::None},
        // What the tree's reader lets through: comments, trailing commas, a byte order mark,
        // anything after the root value, a lone minus as zero and a plus sign.
        {"/* miner */ {\"STATUS\":1} // end", ApiError::None},
        {R"({"STATUS":[1,2,],"x":{"a":1,},})", ApiError::None},
        {"\xEF\xBB\xBF{\"STATUS\":1}", ApiError::None},
        {R"({"STATUS":1} trailing garbage {)", ApiError::None},
        {R"({"STATUS":-,"n":+5})", ApiError::None},
        // What it does not: single quotes, bare words, broken numbers and escapes.
        {R"({'STATUS':1})", ApiError::NotJson},
        {R"({"STATUS":1,"n":1e})", ApiError::NotJson},
        {R"({"STATUS":1,"n":+})", ApiError::NotJson},
        {R"({"STATUS":1,"n":NaN})", ApiError::NotJson},
        {R"({"STATUS":1,"s":"\x"})", ApiError::NotJson},
        {R"({"STATUS":1,"s":"\uD800"})", ApiError::NotJson},
        {R"({"STATUS":1,"a":[1,,2]})", ApiError::NotJson},
        {R"({"STATUS":1,,"a":1})", ApiError::NotJson},
        // Nesting: a value 63 levels below the root is read, one more level is not JSON.
        {Nested(62, "1"), ApiError::None},
        {Nested(63, "1"), ApiError::NotJson},
        {Nested(63, ""), ApiError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        Json::Value tree;
        EXPECT_EQ(devlink::ParseApiReply(c.text, tree), c.error) << "the tree";
        EXPECT_EQ(devlink::CheckApiReply(c.text), c.error) << "in place";
    }
}

TEST(ReplyInPlace, ARepliesFirstNulEndsItInBothForms) {
    const std::string bytes = std::string(R"({"STATUS":[{"STATUS":"S"}],"DEVS":[{"Name":"QV-J3"}]})") + '\0' + "{{{{";
    for (const devlink::ReplyForm form : {devlink::ReplyForm::Tree, devlink::ReplyForm::Checked}) {
        devlink::ReadResult read;
        read.bytes = bytes;
        devlink::ApiReply reply;
        devlink::FinishApiReply(std::move(read), reply, form);
        EXPECT_EQ(reply.error, ApiError::None);
        EXPECT_EQ(reply.received, bytes.size());
        EXPECT_EQ(reply.text, bytes.substr(0, bytes.find('\0')));
        EXPECT_EQ(reply.json.isNull(), form == devlink::ReplyForm::Checked) << "a tree only when asked for";
    }
}

farm::StatusReading Read(const std::string& devs, const std::string& summary) {
    farm::StatusReading reading;
    const JsonView devsRoot = JsonView::Root(devs);
    if (const auto elements = devlink::PayloadElements(devsRoot, "DEVS")) {
        farm::ReadDevsReply(devsRoot, *elements, "ALL", true, common::Lang::En, reading);
    }
    if (const auto elements = devlink::PayloadElements(JsonView::Root(summary), "SUMMARY")) {
        farm::ReadSummaryElement(*elements->First(), reading);
    }
    return reading;
}

TEST(ReplyInPlace, FieldsTakeTheLastDuplicateAndOnlyTheirOwnType) {
    // Numbers sent as text, whole numbers where a real belongs and texts sent as numbers are
    // not read; the last of repeated members is, escapes in names included.
    const farm::StatusReading r =
        Read(R"({"STATUS":[{"Description":"first"}],"DEVS":[{"Name":"old"}],)"
             R"("DEVS":[{"Na\u006de":"QV-J3","PGA":"0","MHS av":2,"Chain SN":123,"Asics":9,"Asics":18},)"
             R"({"PGA":1,"MHS av":"1.5"},{"PGA":2,"MHS av":1500.0,"badchips":"3"}],)"
             R"("STATUS":[{"Description":"last"}]})",
             R"({"STATUS":[{}],"SUMMARY":[{"Temp1":"60","MHS 5s":7,"Elapsed":18446744073709551615,)"
             R"("VOLTAGE":800,"VOLTAGESET":"820","macaddress":"aa","macaddress":"bb"},{"Temp1":1}]})");
    const farm::DeviceStatus& d = r.record;
    EXPECT_EQ(d.model, "QV-J3");
    EXPECT_EQ(d.version, "last");
    EXPECT_EQ(r.chainCount, 3);
    EXPECT_EQ(d.chains, "3(2 3)");
    EXPECT_EQ(d.chips, "18 ");
    EXPECT_EQ(d.hashrate, "1.5");
    ASSERT_EQ(d.hashrates.chainAverageMhs.size(), 3u);
    EXPECT_FALSE(d.hashrates.chainAverageMhs[0]);
    EXPECT_FALSE(d.hashrates.chainAverageMhs[1]);
    EXPECT_EQ(d.hashrates.chainAverageMhs[2], 1500.0);
    EXPECT_EQ(d.serials, "Null Null Null [2]");
    EXPECT_EQ(d.badChips, "()()(3)");
    EXPECT_TRUE(r.status & farm::kStatusSerial);
    EXPECT_EQ(d.temperatures, "");
    EXPECT_TRUE(r.status & farm::kStatusTemp) << "a temperature sent as text is no temperature";
    EXPECT_EQ(d.hashrates.fiveSecondMhs, 7.0) << "any number is a hashrate figure";
    EXPECT_EQ(d.runningTime, common::TimeSpanText(std::numeric_limits<long long>::max()));
    EXPECT_EQ(d.voltage, "80.0 ");
    EXPECT_TRUE(r.status & farm::kStatusVoltage);
    EXPECT_EQ(d.mac, "bb");
    EXPECT_TRUE(r.macReplaced);
}

TEST(ReplyInPlace, AReplyThatIsNoJsonGivesNoFieldsEvenWhereItsStartReads) {
    // A view over a text that never passed the check finds nothing past the fault.
    const JsonView root = JsonView::Root(R"({"STATUS":1,"DEVS":[{"Name":"QV-J3"}],"x":})");
    EXPECT_TRUE(root.isObject());
    EXPECT_FALSE(root.Member("DEVS"));
    EXPECT_FALSE(JsonView::Root("").isObject());
}

}  // namespace

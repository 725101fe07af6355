/*
 * Answers the catalogue's questions about a model name by walking fixed rule tables top to bottom,
 * where the first row whose ModelMatch holds decides. Matches joins two name conditions and an
 * optional exact chip count, and Holds evaluates one condition against the model text.
 * ExpectedHardwareOf and ModelWithPowerSuffix read their tables with the model alone. SelectFloor
 * picks a floor key, and HashrateFloor turns that key into GH/s through the configured values.
 * Grade then compares the hashrate with the threshold of that floor, with a configured lowest
 * mark, or with the W3 steps. Nothing is kept between calls: each result depends only on the model
 * text, the chip count and the settings passed in.
 */
#include "farm/core/model_catalogue.h"

#include "common/strings.h"

namespace farm {
namespace {

// Has and Lacks are case-sensitive substring tests; Is compares the whole name without regard to
// case.
constexpr NameCondition Has(const char* text) { return {NameTest::Contains, text}; }
constexpr NameCondition Lacks(const char* text) { return {NameTest::Lacks, text}; }
constexpr NameCondition Is(const char* text) { return {NameTest::Equals, text}; }

// A default NameCondition is Any, so a ModelMatch that sets only its first condition tests only
// that one.
bool Holds(const NameCondition& c, std::string_view model) {
    switch (c.test) {
        case NameTest::Any:
            return true;
        case NameTest::Contains:
            return model.find(c.text) != std::string_view::npos;
        case NameTest::Lacks:
            return model.find(c.text) == std::string_view::npos;
        case NameTest::Equals: {
            return common::EqualsNoCase(model, c.text);
        }
    }
    // Reached only when the test holds a value outside the four enumerators.
    return false;
}

// --- expected hardware ---

struct ValueRule {
    ModelMatch match;
    int value;
};

// Example: "QV-J1" and any Mini need 1 chain, while "QV-J1+" fails the Lacks("+") test and falls
// to the default of 3.
constexpr ValueRule kMinChainRules[] = {
    {{Has("J1"), Lacks("+")}, 1},
    {{Has("Mini")}, 1},
};
constexpr int kDefaultMinChains = 3;

// The family rules come last: a later name (Mini, W1Max, P1Max, F1Max) overrides whatever the
// family gave, so the overriding names are tried first, the last override first of all.
constexpr ValueRule kChipRules[] = {
    {{Has("Mini")}, 24}, {{Has("W1Max")}, 144}, {{Has("P1Max")}, 144}, {{Has("F1Max")}, 108}, {{Has("J1Max")}, 144},
    {{Has("J1")}, 60},   {{Has("E1")}, 60},     {{Has("P1")}, 60},     {{Has("G1")}, 60},
};
constexpr int kDefaultChipsPerChain = 57;

// Chips are passed as 0 here, so a row in these tables matches only while its chipsEqual is left
// at 0.
template <std::size_t N>
int FirstValue(const ValueRule (&rules)[N], std::string_view model, int fallback) {
    for (const auto& rule : rules) {
        if (Matches(rule.match, model, 0)) return rule.value;
    }
    return fallback;
}

// --- power-supply suffix ---

struct SuffixRule {
    // Both fields are case-sensitive substring tests, and both must hold for the suffix to apply.
    const char* powerContains;
    const char* modelContains;
    const char* suffix;
};

// Example: power type "QianBen 3000" with model "QV-J3Max" gives "QV-J3Max-XB"; the first matching
// row supplies the suffix.
constexpr SuffixRule kSuffixRules[] = {
    {"QianBen", "J3", "-XB"},
    {"QianBen", "P3", "-XB"},
    {"HanQiang", "J3", "-HQ"},
    {"HanQiang", "P3", "-HQ"},
};

// --- hashrate floor ---

struct FloorRule {
    // Rows that share a number are alternatives of one rule; matching follows array order only.
    int order;  // rule number; a rule with alternatives has one row per alternative
    ModelMatch match;
    FloorKey key;
    bool scaledAbove57 = false;
};

// Order carries meaning because substring tests overlap. "QV-J1Max" hits rule 1 before rule 7,
// "QV-W3+" hits rule 25 before 26, and "QV-Y3L" hits rule 28 before 29. "QV-W1" with exactly 57
// chips is caught by rule 4 (Qv2dPlus, 6000), while with 60 chips it reaches rule 13 and is
// scaled. The same holds for "QV-W1Max", because it contains "QV-W1": at 57 chips rule 4 takes it,
// and otherwise rule 12 does.
constexpr FloorRule kFloorRules[] = {
    {1, {Has("J1Max")}, FloorKey::QvJ1Max},
    {2, {Is("ZR17")}, FloorKey::Zr17},
    {3, {Is("QV2D+")}, FloorKey::Qv2dPlus},
    {4, {Has("QV-W1"), {}, 57}, FloorKey::Qv2dPlus},
    {5, {Is("QV2D")}, FloorKey::Qv2d},
    {6, {Has("QV-W2"), {}, 57}, FloorKey::Qv2d},
    {7, {Has("J1"), Lacks("+")}, FloorKey::F6401},
    {8, {Has("E1")}, FloorKey::F6402},
    {8, {Is("QV-P1")}, FloorKey::F6402},
    {9, {Has("U1")}, FloorKey::F6433},
    {9, {Is("ZR-F1")}, FloorKey::F6433},
    {10, {Has("G1"), Has("QV-G1Max")}, FloorKey::QvG1Max},
    {10, {Has("G1")}, FloorKey::F6404},
    {11, {Has("J1"), Has("+")}, FloorKey::QvJ1Plus},
    {12, {Has("QV2DPMax")}, FloorKey::QvW1Max},
    {12, {Has("QV-W1Max")}, FloorKey::QvW1Max},
    {13, {Has("QV2DP+")}, FloorKey::Qv2dPP, true},
    {13, {Has("QV-W1")}, FloorKey::Qv2dPP, true},
    {14, {Has("QV2DX+")}, FloorKey::Qv2dXP, true},
    {14, {Has("QV-W2")}, FloorKey::Qv2dXP, true},
    {15, {Has("QV-P1Max")}, FloorKey::QvP1Max},
    {16, {Has("QV-F1Max")}, FloorKey::QvF1Max},
    {17, {Has("QV-Y1")}, FloorKey::QvY1},
    {18, {Has("D1Max")}, FloorKey::D1Max},
    {19, {Has("QV-P3Max")}, FloorKey::QvP3Max},
    {20, {Has("QV-J3Max")}, FloorKey::QvJ3Max},
    {21, {Has("J3Mini")}, FloorKey::QvJ3Mini},
    {21, {Has("J3-Mini")}, FloorKey::QvJ3Mini},
    {22, {Has("P3Mini")}, FloorKey::QvP3Mini},
    {22, {Has("P3-Mini")}, FloorKey::QvP3Mini},
    {23, {Has("QV-J3")}, FloorKey::QvJ3},
    {24, {Has("QV-P3")}, FloorKey::QvP3},
    {25, {Has("QV-W3+")}, FloorKey::QvW3Plus},
    {26, {Has("QV-W3")}, FloorKey::QvW3},
    {27, {Has("QV-JWMax")}, FloorKey::QvJwMax},
    {28, {Has("QV-Y3L")}, FloorKey::QvY3L},
    {29, {Has("QV-Y3")}, FloorKey::QvY3},
    {30, {Has("W3Mini")}, FloorKey::QvW3Mini},
    {30, {Has("W3-Mini")}, FloorKey::QvW3Mini},
    {31, {Has("JWMini")}, FloorKey::QvJwMini},
    {31, {Has("JW-Mini")}, FloorKey::QvJwMini},
};

// --- grade ---

enum class GradeMethod {
    Threshold,    // below the grade threshold of the model's floor: TD-2, else TD-1
    G1MaxLowest,  // below [G1Max] TD-1-Lowest: TD-2, else TD-1
    F1MaxLowest,  // below [F1Max] TD-1-Lowest: TD-2, else TD-1
    W3Steps,      // fixed steps of a 19600 GH/s nominal
};

// The first matching row fixes the grading method; group numbers are not read while matching.
struct GradeRule {
    int group;
    ModelMatch match;
    GradeMethod method;
};

// Example: "QV-G1Max" at 1900 GH/s takes the G1MaxLowest row and is below the default 2000, so it
// grades TD-2. "QV-W3+" is caught by the W3+ row before the W3Steps row.
constexpr GradeRule kGradeRules[] = {
    {1, {Has("J1Max")}, GradeMethod::Threshold},
    {1, {Has("J1"), Lacks("+")}, GradeMethod::Threshold},
    {1, {Has("E1")}, GradeMethod::Threshold},
    {1, {Is("QV-P1")}, GradeMethod::Threshold},
    {1, {Has("U1")}, GradeMethod::Threshold},
    {1, {Is("ZR-F1")}, GradeMethod::Threshold},
    {2, {Has("G1"), Has("G1Max")}, GradeMethod::G1MaxLowest},
    {2, {Has("G1")}, GradeMethod::Threshold},
    {3, {Has("J1"), Has("+")}, GradeMethod::Threshold},
    {3, {Has("QV-W1"), {}, 57}, GradeMethod::Threshold},
    {3, {Has("QV-W2"), {}, 57}, GradeMethod::Threshold},
    {3, {Has("QV2DPMax")}, GradeMethod::Threshold},
    {3, {Has("QV-W1Max")}, GradeMethod::Threshold},
    {3, {Has("QV2DP+")}, GradeMethod::Threshold},
    {3, {Has("QV-W1")}, GradeMethod::Threshold},
    {3, {Has("QV2DX+")}, GradeMethod::Threshold},
    {3, {Has("QV-W2")}, GradeMethod::Threshold},
    {3, {Has("QV-P1Max")}, GradeMethod::Threshold},
    {4, {Has("QV-F1Max")}, GradeMethod::F1MaxLowest},
    {5, {Has("QV-Y1")}, GradeMethod::Threshold},
    {5, {Has("D1Max")}, GradeMethod::Threshold},
    {5, {Has("J3Max")}, GradeMethod::Threshold},
    {5, {Has("P3Max")}, GradeMethod::Threshold},
    {5, {Has("J3Mini")}, GradeMethod::Threshold},
    {5, {Has("J3-Mini")}, GradeMethod::Threshold},
    {5, {Has("P3Mini")}, GradeMethod::Threshold},
    {5, {Has("P3-Mini")}, GradeMethod::Threshold},
    {5, {Has("J3")}, GradeMethod::Threshold},
    {5, {Has("P3")}, GradeMethod::Threshold},
    {5, {Has("JWMax")}, GradeMethod::Threshold},
    {5, {Has("W3+")}, GradeMethod::Threshold},
    // Tested before the W3Mini names of group 7, so those are graded here too.
    {6, {Has("W3")}, GradeMethod::W3Steps},
    {7, {Has("QV-Y3L")}, GradeMethod::Threshold},
    {7, {Has("QV-Y3")}, GradeMethod::Threshold},
    {7, {Has("JWMini")}, GradeMethod::Threshold},
    {7, {Has("JW-Mini")}, GradeMethod::Threshold},
    {7, {Has("W3Mini")}, GradeMethod::Threshold},
    {7, {Has("W3-Mini")}, GradeMethod::Threshold},
};
// A model that no grade row names gets TD-1 whatever its hashrate.
constexpr const char* kUnlistedModelGrade = "TD-1";

struct GradeStep {
    double above;  // strictly above
    const char* grade;
};

// 95 %, 90 %, 85 %, 80 % of 19600 GH/s. The 95 % mark is kept a hair above 18620, so that
// exactly 18620 is still TD-2.
constexpr GradeStep kW3Steps[] = {
    {18620.00036, "TD-1"},
    {17640, "TD-2"},
    {16660, "TD-3"},
    {15680, "TD-4"},
};
// Reached when the hashrate is at or below 15680, for example 15000 GH/s.
constexpr const char* kW3BottomGrade = "TD-5";

// --- model filter ---

struct FilterEntry {
    const char* name;
    // Set: the entry is offered only when the tool type is kFullToolType.
    bool fullVariantOnly;
};

// Order is the order of the filter list, with ALL last.
constexpr FilterEntry kFilterEntries[] = {
    {"UR", false},      {"VRN", false},     {"VRN6T", false},    {"VRN7T", false},    {"ZR17C", false},
    {"ZR17", false},    {"QV2D+", true},    {"QV2D", true},      {"QV-J1", false},    {"QV-J1+", false},
    {"QV-P1", false},   {"ZR-F1", false},   {"QV-G1", false},    {"QV-P1Max", false}, {"QV-W1", false},
    {"QV-W2", false},   {"QV-P3", false},   {"QV-P3Max", false}, {"QV-J3", false},    {"QV-J3Max", false},
    {"QV-F1Max", true}, {"QV-G1Max", true}, {"QV-W1Max", true},  {"QV-Y1", true},     {kModelFilterAll, false},
};

}  // namespace

// Example: {Has("J1"), Lacks("+")} with chipsEqual 0 holds for "QV-J1" at any chip count.
bool Matches(const ModelMatch& match, std::string_view model, int chips) {
    return Holds(match.first, model) && Holds(match.second, model) &&
           (match.chipsEqual == 0 || chips == match.chipsEqual);
}

// Example: "QV-J1" gives {1, 60}, and "QV-J3Max" gives {3, 57}.
ExpectedHardware ExpectedHardwareOf(std::string_view model) {
    return {FirstValue(kMinChainRules, model, kDefaultMinChains), FirstValue(kChipRules, model, kDefaultChipsPerChain)};
}

// Example with expected 57: if chain 0 reports 60, the reference becomes exactly 60, so chain 1 at
// 58 is bad. If chain 0 reports 50 instead, it is bad and no exact reference is set, so later
// chains need only 57 or more.
bool ChainChipCheck::Add(int index, int count) {
    bool bad = false;
    if (count < expected_) {
        bad = true;
    } else if (index == 0) {
        expected_ = count;
        exact_ = true;
    } else if (exact_ && count != expected_) {
        bad = true;
    }
    // Once any chain is bad, abnormal() stays true for the rest of the reply.
    abnormal_ = abnormal_ || bad;
    return bad;
}

// The model is returned unchanged when no row matches both the power type and the model.
std::string ModelWithPowerSuffix(std::string_view model, std::string_view powerType) {
    for (const auto& rule : kSuffixRules) {
        if (powerType.find(rule.powerContains) != std::string_view::npos &&
            model.find(rule.modelContains) != std::string_view::npos) {
            return std::string(model) + rule.suffix;
        }
    }
    return std::string(model);
}

// A default FloorSelection has listed false, so HashrateFloor returns kUnlistedModelFloor for it.
FloorSelection SelectFloor(std::string_view model, int chips) {
    for (const auto& rule : kFloorRules) {
        if (Matches(rule.match, model, chips)) return {true, rule.key, rule.scaledAbove57};
    }
    return {};
}

double HashrateFloor(std::string_view model, int chips, const FloorValues& floors) {
    FloorSelection s = SelectFloor(model, chips);
    if (!s.listed) return kUnlistedModelFloor;
    double floor = floors[static_cast<std::size_t>(s.key)];
    // Example: "QV-W1" with 60 chips gives 5580 * 6.8 / 6.2 = 6120 GH/s.
    if (s.scaledAbove57 && chips > 57) floor = floor * 6.8 / 6.2;
    return floor;
}

// Example: "QV-J1Max" has a floor of 29000, so its threshold is 29000 / 0.9 * 0.95 ≈ 30611; a
// device at 30000 GH/s grades TD-2. A model that a Threshold row names but no floor rule names
// gets the 2^39 floor, so it grades TD-2.
const char* Grade(std::string_view model, int chips, double hashrate, const CatalogueSettings& settings) {
    auto belowGivesTd2 = [&](double mark) { return hashrate < mark ? "TD-2" : "TD-1"; };
    for (const auto& rule : kGradeRules) {
        if (!Matches(rule.match, model, chips)) continue;
        switch (rule.method) {
            case GradeMethod::Threshold:
                return belowGivesTd2(GradeThreshold(HashrateFloor(model, chips, settings.floors)));
            case GradeMethod::G1MaxLowest:
                return belowGivesTd2(settings.g1MaxLowest);
            case GradeMethod::F1MaxLowest:
                return belowGivesTd2(settings.f1MaxLowest);
            case GradeMethod::W3Steps:
                // Example: 18000 GH/s is not above 18620.00036 but is above 17640, so it grades
                // TD-2.
                for (const auto& step : kW3Steps) {
                    if (hashrate > step.above) return step.grade;
                }
                return kW3BottomGrade;
        }
    }
    return kUnlistedModelGrade;
}

// With any tool type other than kFullToolType, the six full-variant entries are dropped, leaving
// 19 of the 25.
std::vector<std::string> ModelFilterEntries(long long toolType) {
    std::vector<std::string> entries;
    for (const auto& e : kFilterEntries) {
        if (e.fullVariantOnly && toolType != kFullToolType) continue;
        entries.emplace_back(e.name);
    }
    return entries;
}

}  // namespace farm

/*
 * Tests the model catalogue: which floor rule a model name and chip count select, the hashrate
 * floor and grade that follow, the chains and chips expected per model, the per-chain chip check,
 * the power-supply suffix and the model filter list. Rules are tried in order and the first match
 * wins, so several cases use names that would also match a later rule to pin that order. Floors
 * feed grades: a grade threshold is derived from the selected floor, and a floor of zero or an
 * unlisted model never grades a board down.
 */
#include "farm/core/model_catalogue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using farm::FloorKey;

// Matching mixes whole-text, case-blind tests (zr17 matches ZR17, ZR17C matches nothing) with
// contains tests (QV-W3Mini reaches the QV-W3 rule). QV-W1 and QV-W2 switch to a scaled key at 63
// chips. QV-W1Max at 57 chips is caught by an earlier rule.
TEST(ModelCatalogue, FloorRulesFirstMatchWins) {
    struct Case {
        const char* model;
        int chips;
        bool listed;
        FloorKey key;
        bool scaled;
    };
    const Case cases[] = {
        {"QV-J1Max", 144, true, FloorKey::QvJ1Max, false},
        {"ZR17", 57, true, FloorKey::Zr17, false},
        {"zr17", 57, true, FloorKey::Zr17, false},  // equals ignores case
        {"ZR17C", 57, false, {}, false},            // ...but is a whole-text test
        {"QV2D+", 57, true, FloorKey::Qv2dPlus, false},
        {"QV-W1", 57, true, FloorKey::Qv2dPlus, false},
        {"QV-W1", 63, true, FloorKey::Qv2dPP, true},
        {"QV2D", 57, true, FloorKey::Qv2d, false},
        {"QV-W2", 57, true, FloorKey::Qv2d, false},
        {"QV-W2", 63, true, FloorKey::Qv2dXP, true},
        {"QV-J1", 60, true, FloorKey::F6401, false},
        {"QV-E1", 60, true, FloorKey::F6402, false},
        {"qv-p1", 60, true, FloorKey::F6402, false},
        {"ZR-F1", 57, true, FloorKey::F6433, false},
        {"QV-U1", 57, true, FloorKey::F6433, false},
        {"QV-G1Max", 60, true, FloorKey::QvG1Max, false},
        {"QV-G1", 60, true, FloorKey::F6404, false},
        {"QV-J1+", 60, true, FloorKey::QvJ1Plus, false},
        {"QV-W1Max", 144, true, FloorKey::QvW1Max, false},
        {"QV-W1Max", 57, true, FloorKey::Qv2dPlus, false},  // rule 4 comes first
        {"QV2DPMax", 144, true, FloorKey::QvW1Max, false},
        {"QV2DP+", 63, true, FloorKey::Qv2dPP, true},
        {"QV2DX+", 57, true, FloorKey::Qv2dXP, true},
        {"QV-P1Max", 144, true, FloorKey::QvP1Max, false},
        {"QV-F1Max", 108, true, FloorKey::QvF1Max, false},
        {"QV-Y1", 57, true, FloorKey::QvY1, false},
        {"QV-D1Max", 57, true, FloorKey::D1Max, false},
        {"QV-P3Max", 57, true, FloorKey::QvP3Max, false},
        {"QV-J3Max", 88, true, FloorKey::QvJ3Max, false},
        {"QV-J3Mini", 24, true, FloorKey::QvJ3Mini, false},
        {"QV-J3-Mini", 24, true, FloorKey::QvJ3Mini, false},
        {"QV-P3Mini", 24, true, FloorKey::QvP3Mini, false},
        {"QV-J3", 76, true, FloorKey::QvJ3, false},
        {"QV-J3-XB", 76, true, FloorKey::QvJ3, false},  // the power-supply suffix disturbs nothing
        {"QV-P3-HQ", 64, true, FloorKey::QvP3, false},
        {"QV-W3+", 110, true, FloorKey::QvW3Plus, false},
        {"QV-W3", 110, true, FloorKey::QvW3, false},
        {"QV-W3Mini", 24, true, FloorKey::QvW3, false},  // contains "QV-W3"
        {"W3Mini", 24, true, FloorKey::QvW3Mini, false},
        {"W3-Mini", 24, true, FloorKey::QvW3Mini, false},
        {"QV-JWMax", 57, true, FloorKey::QvJwMax, false},
        {"QV-Y3L", 24, true, FloorKey::QvY3L, false},
        {"QV-Y3", 24, true, FloorKey::QvY3, false},
        {"QV-JWMini", 24, true, FloorKey::QvJwMini, false},
        {"JW-Mini", 24, true, FloorKey::QvJwMini, false},
        {"UNKOWN", 0, false, {}, false},
        {"", 0, false, {}, false},
    };
    // Keys are compared through their names. Key and scaling are checked only for listed models,
    // whose selection carries a meaningful key.
    for (const auto& c : cases) {
        farm::FloorSelection s = farm::SelectFloor(c.model, c.chips);
        SCOPED_TRACE(std::string(c.model) + " chips " + std::to_string(c.chips));
        EXPECT_EQ(s.listed, c.listed);
        if (c.listed) {
            EXPECT_EQ(farm::FloorKeyOf(s.key).name, farm::FloorKeyOf(c.key).name);
            EXPECT_EQ(s.scaledAbove57, c.scaled);
        }
    }
}

// The QvW3Mini floor is set to 0 to show that a zero floor is returned unchanged.
TEST(ModelCatalogue, FloorValues) {
    farm::FloorValues floors = farm::DefaultFloorValues();
    floors[static_cast<std::size_t>(FloorKey::QvW3Mini)] = 0;
    struct Case {
        const char* model;
        int chips;
        double floor;
    };
    // Scaled floors multiply the base by 6.8 / 6.2. For example, QV-W1 at 63 chips gives 5580 ×
    // 6.8 / 6.2 = 6120, while at 57 chips it takes 6000 unscaled. The QV-Y3 floor is compared with
    // the float 2.88f widened to double.
    const Case cases[] = {
        {"QV-W1", 57, 6000},
        {"QV-W1", 63, 5580 * 6.8 / 6.2},
        {"QV-W2", 63, 3780 * 6.8 / 6.2},
        {"QV2DP+", 57, 5580},  // the scaling needs more than 57 chips
        {"QV-Y3", 24, 2.88f},
        {"W3Mini", 24, 0},
        {"ZR17C", 72, farm::kUnlistedModelFloor},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(farm::HashrateFloor(c.model, c.chips, floors), c.floor) << c.model << " " << c.chips;
    }
    EXPECT_DOUBLE_EQ(farm::kUnlistedModelFloor, 549755813888.0);
}

TEST(ModelCatalogue, Grades) {
    farm::CatalogueSettings settings;
    // The threshold is derived from the floor: 63000 / 0.9 × 0.95 = 66500.
    settings.floors[static_cast<std::size_t>(FloorKey::QvJ3)] = 63000;  // grade threshold 66500
    struct Case {
        const char* model;
        int chips;
        double hashrate;
        const char* grade;
    };
    // On QV-W3 a hashrate exactly on a step boundary falls to the lower grade (18620.0 is TD-2,
    // 18620.1 is TD-1). On QV-J3 and the two Max models, reaching the threshold is enough (66500.0
    // is TD-1). Models with a zero floor, and unlisted ones, always get TD-1.
    const Case cases[] = {
        {"QV-W3", 110, 18620.1, "TD-1"},
        {"QV-W3", 110, 18620.0, "TD-2"},
        {"QV-W3", 110, 17640.1, "TD-2"},
        {"QV-W3", 110, 17640.0, "TD-3"},
        {"QV-W3", 110, 16660.0, "TD-4"},
        {"QV-W3", 110, 15680.1, "TD-4"},
        {"QV-W3", 110, 15680.0, "TD-5"},
        {"QV-W3Mini", 24, 19000, "TD-1"},  // reaches the W3 steps before its own
                                           // group
        {"W3Mini", 24, 100, "TD-5"},
        {"QV-J3", 76, 66499.9, "TD-2"},
        {"QV-J3", 76, 66500.0, "TD-1"},
        {"QV-G1Max", 60, 1999.9, "TD-2"},  // [G1Max] TD-1-Lowest
        {"QV-G1Max", 60, 2000.0, "TD-1"},
        {"QV-F1Max", 108, 57.9, "TD-2"},  // [F1Max] TD-1-Lowest
        {"QV-F1Max", 108, 58.0, "TD-1"},
        {"QV-G1", 60, 1266.0, "TD-2"},  // 1200 / 0.9 * 0.95 = 1266.67
        {"QV-G1", 60, 1267.0, "TD-1"},
        {"QV-Y3L", 24, 0.1, "TD-1"},  // floor 0
        {"ZR17C", 72, 5.0, "TD-1"},   // unlisted models are not graded down
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(farm::Grade(c.model, c.chips, c.hashrate, settings), c.grade) << c.model << " " << c.hashrate;
    }
    // Raising g1MaxLowest to 2500 lifts the G1Max TD-1 threshold, so 2400 now grades TD-2.
    settings.g1MaxLowest = 2500;
    EXPECT_STREQ(farm::Grade("QV-G1Max", 60, 2400, settings), "TD-2");
}

// These per-model expectations are separate from the chip counts used for floor selection; for
// instance, QV-W3 expects 3 chains of 57 chips each.
TEST(ModelCatalogue, ExpectedHardware) {
    struct Case {
        const char* model;
        int minChains;
        int chips;
    };
    const Case cases[] = {
        {"QV-J1", 1, 60},     {"QV-J1+", 3, 60},    {"QV-J1Max", 1, 144}, {"QV-E1", 3, 60},
        {"QV-P1", 3, 60},     {"QV-G1", 3, 60},     {"QV-F1Max", 3, 108}, {"QV-P1Max", 3, 144},
        {"QV-W1Max", 3, 144}, {"QV-J3Mini", 1, 24}, {"QV-G1Mini", 1, 24}, {"QV-W3", 3, 57},
    };
    for (const auto& c : cases) {
        farm::ExpectedHardware hw = farm::ExpectedHardwareOf(c.model);
        EXPECT_EQ(hw.minChains, c.minChains) << c.model;
        EXPECT_EQ(hw.chipsPerChain, c.chips) << c.model;
    }
}

// The first chain added sets the reference. Chain 0 below the expected count is abnormal (56 <
// 57), and a count above it is fine only if every later chain equals chain 0. No chains at all is
// not abnormal.
TEST(ModelCatalogue, ChainChipCheck) {
    struct Case {
        int expected;
        std::vector<int> counts;
        bool abnormal;
    };
    const Case cases[] = {
        {60, {60, 60, 58}, true},                              // chain 0 set the reference to 60
        {60, {60, 60, 60}, false}, {57, {63, 63, 63}, false},  // more than expected is fine when all agree
        {57, {63, 63, 57}, true},                              // ...but every later chain must match chain 0
        {57, {56, 57, 57}, true},  {57, {57, 63}, true},      {24, {}, false},
    };
    for (const auto& c : cases) {
        farm::ChainChipCheck check(c.expected);
        for (std::size_t i = 0; i < c.counts.size(); ++i) check.Add(static_cast<int>(i), c.counts[i]);
        EXPECT_EQ(check.abnormal(), c.abnormal) << ::testing::PrintToString(c.counts);
    }
}

// Only two of the supply texts add a suffix, -XB or -HQ. The others, including a shorter form of
// one of them, and an empty text leave the model unchanged.
TEST(ModelCatalogue, PowerSupplySuffix) {
    struct Case {
        const char* model;
        const char* power;
        const char* shown;
    };
    const Case cases[] = {
        {"QV-J3", "QianBen-3300", "QV-J3-XB"},
        {"QV-P3Max", "HanQiang", "QV-P3Max-HQ"},
        {"QV-W3", "QianBen", "QV-W3"},
        {"QV-J3", "YiGong", "QV-J3"},
        {"QV-J3", "", "QV-J3"},
    };
    for (const auto& c : cases) EXPECT_EQ(farm::ModelWithPowerSuffix(c.model, c.power), c.shown);
}

// With 518000 the full list is returned, ending in ALL. With 100 six models are dropped and the
// rest keep their order.
TEST(ModelCatalogue, ModelFilterHidesSixModelsOutsideTheFullVariant) {
    const std::vector<std::string> full = {
        "UR",     "VRN",      "VRN6T",    "VRN7T",    "ZR17C",    "ZR17",  "QV2D+", "QV2D",  "QV-J1",
        "QV-J1+", "QV-P1",    "ZR-F1",    "QV-G1",    "QV-P1Max", "QV-W1", "QV-W2", "QV-P3", "QV-P3Max",
        "QV-J3",  "QV-J3Max", "QV-F1Max", "QV-G1Max", "QV-W1Max", "QV-Y1", "ALL"};
    EXPECT_EQ(farm::ModelFilterEntries(518000), full);
    std::vector<std::string> reduced;
    for (const auto& e : full) {
        if (e != "QV2D+" && e != "QV2D" && e != "QV-F1Max" && e != "QV-G1Max" && e != "QV-W1Max" && e != "QV-Y1") {
            reduced.push_back(e);
        }
    }
    EXPECT_EQ(farm::ModelFilterEntries(100), reduced);
}

}  // namespace

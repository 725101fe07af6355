#pragma once
// The model catalogue: what a model name reported by a miner means for its expected hardware,
// its hashrate floor and its grade. A model is known only by its name text; every rule is a
// case-sensitive "contains" or a case-insensitive "equals" test, tried in a fixed order where
// the first matching rule wins. The rules are data: adding a model means adding a row in the
// right place of the right table.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "farm/core/floor_keys.h"

namespace farm {

enum class NameTest : std::uint8_t { Any, Contains, Lacks, Equals };

struct NameCondition {
    NameTest test = NameTest::Any;
    const char* text = "";
};

// Every condition must hold. chipsEqual 0 means any chip count.
struct ModelMatch {
    NameCondition first;
    NameCondition second;
    int chipsEqual = 0;
};

bool Matches(const ModelMatch& match, std::string_view model, int chips);

// --- expected hardware, checked while a devs reply is read -----------------------------------

struct ExpectedHardware {
    int minChains;
    int chipsPerChain;
};

ExpectedHardware ExpectedHardwareOf(std::string_view model);

// Checks the ASIC count of each chain in reply order. A chain below the expected count is
// abnormal; when chain 0 reaches the expected count its count becomes the reference that every
// later chain must match exactly.
class ChainChipCheck {
public:
    explicit ChainChipCheck(int expected) : expected_(expected) {}
    // index: the chain's element index in the reply. Returns true when this chain is abnormal.
    bool Add(int index, int count);
    bool abnormal() const { return abnormal_; }

private:
    int expected_;
    bool exact_ = false;
    bool abnormal_ = false;
};

// --- power-supply suffix of the model column --------------------------------------------------

std::string ModelWithPowerSuffix(std::string_view model, std::string_view powerType);

// --- hashrate floor ----------------------------------------------------------------------------

// The floor of a model no rule names: every such device that hashes at all counts as low.
inline constexpr double kUnlistedModelFloor = 549755813888.0;  // 2^39

struct FloorSelection {
    bool listed = false;  // false: kUnlistedModelFloor
    FloorKey key = FloorKey::QvJ1Max;
    bool scaledAbove57 = false;  // the key's value times 6.8 / 6.2 when chips > 57
};

// chips: the largest ASIC count of column 8.
FloorSelection SelectFloor(std::string_view model, int chips);
double HashrateFloor(std::string_view model, int chips, const FloorValues& floors);
// The floor is 90 % of the nominal hashrate; grade TD-1 needs 95 %.
inline double GradeThreshold(double floor) { return floor / 0.9 * 0.95; }

// --- grade -----------------------------------------------------------------------------------

struct CatalogueSettings {
    FloorValues floors = DefaultFloorValues();
    double g1MaxLowest = 2000;  // [G1Max] TD-1-Lowest
    double f1MaxLowest = 58;    // [F1Max] TD-1-Lowest
};

// "TD-1" ... "TD-5".
const char* Grade(std::string_view model, int chips, double hashrate, const CatalogueSettings& settings);

// --- model filter ------------------------------------------------------------------------------

// TOOLTYPE of the full program variant.
inline constexpr long long kFullToolType = 518000;
inline constexpr const char* kModelFilterAll = "ALL";

// Entries of the model filter in order; "ALL" last.
std::vector<std::string> ModelFilterEntries(long long toolType);

}  // namespace farm

#pragma once
// The hashrate floor settings: one key of section COMMON per model family, in GH/s. The order
// of the enum is the order in which the floor rules first name each key; loading and saving
// walk the keys in this order.
#include <array>
#include <cstddef>

namespace farm {

enum class FloorKey : int {
    QvJ1Max,   // HASHRATEQVJ1MAX
    Zr17,      // HASHRATEZR17
    Qv2dPlus,  // HASHRATEQV2DPLUS
    Qv2d,      // HASHRATEQV2D
    F6401,     // HASHRATE6401
    F6402,     // HASHRATE6402
    F6433,     // HASHRATE6433
    QvG1Max,   // HASHRATEQVG1MAX
    F6404,     // HASHRATE6404
    QvJ1Plus,  // HASHRATEQVJ1PLUS
    QvW1Max,   // HASHRATEQVW1MAX
    Qv2dPP,    // HASHRATEQV2DPP
    Qv2dXP,    // HASHRATEQV2DXP
    QvP1Max,   // HASHRATEQVP1MAX
    QvF1Max,   // HASHRATEQVF1MAX
    QvY1,      // HASHRATEQVY1
    D1Max,     // HASHRATED1MAX
    QvP3Max,   // HASHRATEQVP3MAX
    QvJ3Max,   // HASHRATEQVJ3MAX
    QvJ3Mini,  // HASHRATEQVJ3MINI
    QvP3Mini,  // HASHRATEQVP3MINI
    QvJ3,      // HASHRATEQVJ3
    QvP3,      // HASHRATEQVP3
    QvW3Plus,  // HASHRATEQVW3PLUS
    QvW3,      // HASHRATEQVW3
    QvJwMax,   // HASHRATEQVJWMAX
    QvY3L,     // HASHRATEQVY3L
    QvY3,      // HASHRATEQVY3
    QvW3Mini,  // HASHRATEQVW3MINI
    QvJwMini,  // HASHRATEQVJWMINI
};

inline constexpr std::size_t kFloorKeyCount = 30;

struct FloorKeyInfo {
    FloorKey key;
    const char* name;         // the config key
    const char* defaultText;  // read as a real when the key is absent
};

// Indexed by the enum value.
inline constexpr std::array<FloorKeyInfo, kFloorKeyCount> kFloorKeys = {{
    {FloorKey::QvJ1Max, "HASHRATEQVJ1MAX", "29000"},  {FloorKey::Zr17, "HASHRATEZR17", "30000"},
    {FloorKey::Qv2dPlus, "HASHRATEQV2DPLUS", "6000"}, {FloorKey::Qv2d, "HASHRATEQV2D", "4000"},
    {FloorKey::F6401, "HASHRATE6401", "5000"},        {FloorKey::F6402, "HASHRATE6402", "6200"},
    {FloorKey::F6433, "HASHRATE6433", "18"},          {FloorKey::QvG1Max, "HASHRATEQVG1MAX", "1800"},
    {FloorKey::F6404, "HASHRATE6404", "1200"},        {FloorKey::QvJ1Plus, "HASHRATEQVJ1PLUS", "12800"},
    {FloorKey::QvW1Max, "HASHRATEQVW1MAX", "11200"},  {FloorKey::Qv2dPP, "HASHRATEQV2DPP", "5580"},
    {FloorKey::Qv2dXP, "HASHRATEQV2DXP", "3780"},     {FloorKey::QvP1Max, "HASHRATEQVP1MAX", "9100"},
    {FloorKey::QvF1Max, "HASHRATEQVF1MAX", "55"},     {FloorKey::QvY1, "HASHRATEQVY1", "1260"},
    {FloorKey::D1Max, "HASHRATED1MAX", "50"},         {FloorKey::QvP3Max, "HASHRATEQVP3MAX", "26500"},
    {FloorKey::QvJ3Max, "HASHRATEQVJ3MAX", "74000"},  {FloorKey::QvJ3Mini, "HASHRATEQVJ3MINI", "4500"},
    {FloorKey::QvP3Mini, "HASHRATEQVP3MINI", "1800"}, {FloorKey::QvJ3, "HASHRATEQVJ3", "63000"},
    {FloorKey::QvP3, "HASHRATEQVP3", "22500"},        {FloorKey::QvW3Plus, "HASHRATEQVW3PLUS", "22500"},
    {FloorKey::QvW3, "HASHRATEQVW3", "14700"},        {FloorKey::QvJwMax, "HASHRATEQVJWMAX", "9450"},
    {FloorKey::QvY3L, "HASHRATEQVY3L", "0"},          {FloorKey::QvY3, "HASHRATEQVY3", "2.88"},
    {FloorKey::QvW3Mini, "HASHRATEQVW3MINI", "0"},    {FloorKey::QvJwMini, "HASHRATEQVJWMINI", "0"},
}};

constexpr bool FloorKeysInEnumOrder() {
    for (std::size_t i = 0; i < kFloorKeys.size(); ++i) {
        if (static_cast<std::size_t>(kFloorKeys[i].key) != i) return false;
    }
    return true;
}
static_assert(FloorKeysInEnumOrder(), "kFloorKeys is indexed by FloorKey");

inline const FloorKeyInfo& FloorKeyOf(FloorKey key) { return kFloorKeys[static_cast<std::size_t>(key)]; }

// One value per floor key, indexed by the enum value.
using FloorValues = std::array<float, kFloorKeyCount>;

// The defaults of every key, as a reader of an empty config gets them.
FloorValues DefaultFloorValues();

}  // namespace farm

#pragma once
// Compact JSON text with members in the order they are added, numbers formatted as the
// cgminer family prints them (reals with a fixed number of decimals). A JSON library would
// sort the members and print reals its own way; the replies must look like a real miner's.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

// Member name and its value as JSON text.
using JsonMembers = std::vector<std::pair<std::string, std::string>>;

std::string JsonString(std::string_view text);
std::string JsonInt(long long value);
std::string JsonReal(double value, int decimals);
std::string JsonBool(bool value);
std::string JsonObject(const JsonMembers& members);
std::string JsonArray(const std::vector<std::string>& elements);

// Replaces the member's value where it exists, else appends the member.
void SetMember(JsonMembers& members, const std::string& name, std::string value);

}  // namespace sim

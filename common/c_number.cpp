#include "common/c_number.h"

#include <locale.h>

#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>

namespace common {

double ParseRealC(std::string_view text, std::size_t* used) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f')) {
        ++i;
    }
    bool negative = false;
    std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++start;
    }
    // from_chars reads no sign but '-', and no hexadecimal or "inf"/"nan" in the fixed and
    // scientific formats; a leading digit or '.' is required for a number.
    if (start >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[start])) || text[start] == '.')) {
        if (used) *used = 0;
        return 0.0;
    }
    double value = 0.0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (end == first) {
        if (used) *used = 0;
        return 0.0;
    }
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; strtod gives HUGE_VAL on overflow and 0 on
        // underflow, which only a negative exponent causes.
        const std::string_view number(first, static_cast<std::size_t>(end - first));
        const std::size_t e = number.find_first_of("eE");
        value = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-' ? 0.0 : HUGE_VAL;
    }
    if (used) *used = static_cast<std::size_t>(end - text.data());
    return negative ? -value : value;
}

bool IsRealC(std::string_view text) {
    std::size_t used = 0;
    const double v = ParseRealC(text, &used);
    if (used == 0 || !std::isfinite(v)) return false;
    for (std::size_t i = used; i < text.size(); ++i) {
        if (text[i] != ' ' && text[i] != '\t') return false;
    }
    return true;
}

namespace {

locale_t CLocale() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

CNumericScope::CNumericScope() : previous_(CLocale() ? ::uselocale(CLocale()) : nullptr) {}

CNumericScope::~CNumericScope() {
    if (previous_) ::uselocale(static_cast<locale_t>(previous_));
}

void UseCNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace common

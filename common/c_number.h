#pragma once
// Numbers in files, cells and replies are read the same way on every machine: these
// conversions follow the "C" locale whatever LC_NUMERIC the desktop has set.
#include <cstddef>
#include <string_view>

namespace common {

// The longest leading decimal number of `text` (after blanks; an optional sign, digits, an
// optional "." part and exponent; "inf"/"nan" are no numbers). `used` receives the count of
// characters taken (0 when there is no number, which gives 0.0). Out of range gives ±HUGE_VAL
// or 0 as strtod does.
double ParseRealC(std::string_view text, std::size_t* used = nullptr);

// The whole text (blanks around it allowed) is one finite decimal number.
bool IsRealC(std::string_view text);

// While it lives, the calling thread formats and parses numbers in the "C" locale whatever
// the process's locale is (printf-style formatting in the core uses it).
class CNumericScope {
public:
    CNumericScope();
    ~CNumericScope();
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    void* previous_;  // the thread's locale_t before
};

// Sets LC_NUMERIC to "C" for the process: QApplication takes the desktop's locale, and from
// then on printf and strtod would write and read "66000,5".
void UseCNumericLocale();

}  // namespace common

#pragma once
// Every user-visible text exists in Chinese and English; one flag per program picks.
#include <atomic>
#include <string>

namespace common {

enum class Lang { Cn, En };

// A pair of texts, Chinese first, as the programs' texts are written down.
struct BiText {
    const char* cn;
    const char* en;
    const char* in(Lang lang) const { return lang == Lang::En ? en : cn; }
};

// The program's language flag. Workers read it while the window may switch it.
class LanguageFlag {
public:
    Lang get() const { return lang_.load(std::memory_order_relaxed); }
    void set(Lang lang) { lang_.store(lang, std::memory_order_relaxed); }
    bool english() const { return get() == Lang::En; }
    const char* pick(BiText text) const { return text.in(get()); }

private:
    std::atomic<Lang> lang_{Lang::Cn};
};

// "cn" / "en" (any case) from a command line; anything else is refused.
bool ParseLangName(const std::string& name, Lang& out);

}  // namespace common

// Text helpers of the quick-entry parser: the bounded matching copy, the
// last characters of a text, Unicode lower-casing, ASCII number reading,
// and a small PCRE2 wrapper (UTF-8 itself is util/utf8).  Internal to src/quick*.cpp.
//
// Threading: any thread; a Regex is compiled once and only read afterwards.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;

namespace quick::text {

// Matching looks at no more than this many bytes of a text.
inline constexpr std::size_t kMatchLimitBytes = 4096;

// At most the first `limit` bytes of s, cut at a character boundary, made
// well formed: every byte that begins no well-formed character becomes
// U+FFFD, so the matching copy keeps one character per stray byte.
std::string bounded(std::string_view s, std::size_t limit = kMatchLimitBytes);
// The last `n` characters of s, or none when it has fewer.
std::optional<std::string_view> last_chars(std::string_view s, std::size_t n);

// Full Unicode lower-casing (language-neutral) of a well-formed text.
std::string to_lower(std::string_view s);

// A group made of ASCII digits only, read as a number; none otherwise.
std::optional<int> ascii_number(std::string_view digits);
// ASCII digits, or a Chinese numeral up to 99 (一 … 九, 两, 十, 二十三,
// 零五); none for anything else.
std::optional<int> number(std::string_view text);

// A compiled pattern in UTF mode with Unicode properties (\d is any
// decimal digit, \s any white space).  Subjects must be well-formed UTF-8.
class Regex {
public:
    explicit Regex(const char* pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    struct Match {
        // Byte span [first, second) of each group, group 0 the whole match;
        // npos for a group that did not take part.
        std::vector<std::pair<std::size_t, std::size_t>> groups;
        bool has(std::size_t g) const { return g < groups.size() && groups[g].first != std::string_view::npos; }
        std::string_view group(std::string_view subject, std::size_t g) const {
            if (!has(g)) return {};
            return subject.substr(groups[g].first, groups[g].second - groups[g].first);
        }
    };
    // The leftmost match, or none (also when a match or depth limit is hit).
    std::optional<Match> search(std::string_view subject) const;

private:
    pcre2_real_code_8* code_ = nullptr;
};

}  // namespace quick::text

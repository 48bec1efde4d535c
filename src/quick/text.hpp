// Text helpers of the quick-entry parser: UTF-8 checking and cutting,
// Unicode lower-casing and white space, ASCII number reading, and a small
// PCRE2 wrapper.  Internal to src/quick*.cpp.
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

// Decodes the well-formed UTF-8 sequence at s[i]: its length (1-4) and code
// point, or 0 when the bytes there are not well formed (overlong forms,
// surrogates and values above U+10FFFF included).
int decode_at(std::string_view s, std::size_t i, char32_t& cp);
// The text with every byte that does not begin a well-formed sequence
// replaced by U+FFFD.
std::string well_formed(std::string_view s);
// At most the first `limit` bytes of s, cut at a character boundary, made
// well formed.
std::string bounded(std::string_view s, std::size_t limit = kMatchLimitBytes);
// The code points of a well-formed text.
std::u32string code_points(std::string_view s);
// The last `n` characters of s, or none when it has fewer.
std::optional<std::string_view> last_chars(std::string_view s, std::size_t n);

// Full Unicode lower-casing (language-neutral) of a well-formed text.
std::string to_lower(std::string_view s);
// Unicode White_Space.
bool is_white_space(char32_t c);

// A group made of ASCII digits only, read as a number; none otherwise.
std::optional<int> ascii_number(std::string_view digits);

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

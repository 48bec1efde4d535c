// UTF-8 reading on arbitrary bytes: repair always gives valid text and
// leaves valid text alone, reading forwards and backwards agree, cuts and
// trims stay inside the text and never split a character of valid text.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_target.hpp"
#include "util/utf8.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

int run(const std::uint8_t* data, std::size_t size) {
    std::string_view s(reinterpret_cast<const char*>(data), size);
    const bool valid = utf8::is_valid(s);
    for (utf8::Repair repair : {utf8::Repair::maximal_part, utf8::Repair::each_byte}) {
        const std::string fixed = utf8::lossy(s, repair);
        check(utf8::is_valid(fixed));
        check(valid == (fixed == s));
        const std::u32string cps = utf8::code_points(s, repair);
        check(cps.size() == utf8::count(s, repair));
        std::string written;
        for (char32_t cp : cps) utf8::append(written, cp);
        check(written == fixed);
    }
    // Backwards, character by character, to the start; on valid text the
    // same characters as forwards.
    const std::u32string forwards = utf8::code_points(s);
    std::size_t end = s.size(), k = forwards.size();
    while (end > 0) {
        const utf8::Char c = utf8::decode_before(s, end);
        check(c.len >= 1 && c.len <= 4 && c.len <= end);
        if (valid) check(c.valid && k > 0 && c.cp == forwards[--k]);
        end -= c.len;
    }
    for (std::size_t max : {std::size_t{0}, std::size_t{1}, size / 3, size / 2, size - (size > 0)}) {
        const std::string_view cut = utf8::cut(s, max);
        check(cut.size() <= max && s.substr(0, cut.size()) == cut && cut.size() + 3 >= std::min(max, s.size()));
        if (valid) check(utf8::is_valid(cut));
    }
    const std::string_view t = utf8::trim(s);
    check(t.data() >= s.data() && t.data() + t.size() <= s.data() + s.size());
    check(utf8::trim(t) == t);
    if (!t.empty()) {
        const utf8::Char first = utf8::decode(t, 0);
        check(!(first.valid && utf8::is_white_space(first.cp)));
    }
    return 0;
}

const fuzz::Target target("utf8", run);

}  // namespace

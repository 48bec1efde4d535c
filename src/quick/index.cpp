#include "quick/index.hpp"

#include <algorithm>

#include <unicode/uchar.h>

#include "quick/detail.hpp"
#include "quick/text.hpp"
#include "util/utf8.hpp"

namespace quick {

namespace {

char32_t fold(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

std::uint64_t bit_of(char32_t c) {
    return std::uint64_t{1} << ((static_cast<std::uint64_t>(c) * 0x9E3779B1u) >> 7 & 63);
}

// The distinct folded characters of a text, as the scorer reads it.
std::u32string folded_set(std::string_view s) {
    std::u32string cs = utf8::code_points(s, utf8::Repair::each_byte);
    for (auto& c : cs) c = fold(c);
    std::sort(cs.begin(), cs.end());
    cs.erase(std::unique(cs.begin(), cs.end()), cs.end());
    return cs;
}

// The characters of a name as written, for a name that the rules compare
// with case (one with an upper-case letter, not a nickname that must stand
// as a word); 0 for any other.
std::uint64_t cased_signature(std::string_view name) {
    const std::u32string cs = utf8::code_points(name, utf8::Repair::each_byte);
    const bool upper =
        std::any_of(cs.begin(), cs.end(), [](char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); });
    if (!upper || detail::needs_exact_token(name)) return 0;
    std::uint64_t out = 0;
    for (char32_t c : cs) out |= bit_of(c);
    return out;
}

}  // namespace

ContactIndex::ContactIndex(std::vector<Candidate> contacts) : contacts_(std::move(contacts)) {
    struct Pending {
        std::uint32_t contact;
        std::u32string chars;
        std::uint64_t cased;
    };
    std::vector<Pending> pending;
    std::unordered_map<char32_t, std::uint32_t> how_many;  // names holding each character
    for (std::uint32_t i = 0; i < contacts_.size(); ++i) {
        const Candidate& c = contacts_[i];
        for (const std::string* name : {c.name ? &*c.name : nullptr, &c.nickname}) {
            if (name == nullptr || name->empty()) continue;
            auto chars = folded_set(*name);
            for (char32_t ch : chars) ++how_many[ch];
            pending.push_back({i, std::move(chars), cased_signature(*name)});
        }
        if (c.phone) {
            if (auto tail = detail::phone_tail(*c.phone)) phones_by_tail_[std::string(*tail)].push_back(i);
        }
    }
    names_.reserve(pending.size());
    for (const auto& p : pending) {
        std::uint64_t signature = 0;
        char32_t rarest = p.chars.front();
        for (char32_t ch : p.chars) {
            signature |= bit_of(ch);
            if (how_many[ch] < how_many[rarest]) rarest = ch;
        }
        names_by_rarest_[rarest].push_back(static_cast<std::uint32_t>(names_.size()));
        names_.push_back({p.contact, signature, p.cased});
    }
}

std::vector<std::uint32_t> ContactIndex::could_name(std::string_view text) const {
    std::vector<std::uint32_t> out;
    const std::u32string chars = folded_set(text);
    std::uint64_t signature = 0;
    for (char32_t ch : chars) signature |= bit_of(ch);
    std::uint64_t cased = 0;
    for (char32_t ch : utf8::code_points(text, utf8::Repair::each_byte)) cased |= bit_of(ch);
    for (char32_t ch : chars) {
        auto it = names_by_rarest_.find(ch);
        if (it == names_by_rarest_.end()) continue;
        for (std::uint32_t n : it->second)
            if ((names_[n].signature & ~signature) == 0 && (names_[n].cased & ~cased) == 0)
                out.push_back(names_[n].contact);
    }
    if (!phones_by_tail_.empty()) {
        // Every run of four characters of the text, as a phone's tail.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < text.size(); i += utf8::decode(text, i).len) starts.push_back(i);
        starts.push_back(text.size());
        for (std::size_t k = 0; k + 4 < starts.size(); ++k) {
            auto it = phones_by_tail_.find(text.substr(starts[k], starts[k + 4] - starts[k]));
            if (it != phones_by_tail_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace quick

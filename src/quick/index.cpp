#include "quick/index.hpp"

#include <algorithm>
#include <array>
#include <thread>

#include <unicode/uchar.h>

#include "quick/detail.hpp"
#include "quick/text.hpp"
#include "util/utf8.hpp"

namespace quick {

namespace {

char32_t fold(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

// Every character whose folded form differs from it, by that folded form:
// the characters other than itself that fold to a character.
const std::unordered_map<char32_t, std::vector<char32_t>>& folding_to() {
    static const auto table = [] {
        std::unordered_map<char32_t, std::vector<char32_t>> out;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;  // never read from well-formed text
            if (const char32_t f = fold(c); f != c) out[f].push_back(c);
        }
        return out;
    }();
    return table;
}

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
// as a word nor a Latin word, which is found whatever its case); 0 for any
// other.
std::uint64_t cased_signature(std::string_view name) {
    const std::u32string cs = utf8::code_points(name, utf8::Repair::each_byte);
    const bool upper =
        std::any_of(cs.begin(), cs.end(), [](char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); });
    const bool latin_word = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (!upper || latin_word || detail::needs_exact_token(name)) return 0;
    std::uint64_t out = 0;
    for (char32_t c : cs) out |= bit_of(c);
    return out;
}

}  // namespace

namespace {

// Fewer contacts are folded by one thread.
constexpr std::size_t kRowsWorthTwoFolders = 4096;

// The rules' order: created_at, newest first, then id.
bool comes_before(const ContactIndex::Row& a, const ContactIndex::Row& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.candidate.id < b.candidate.id;
}

std::vector<ContactIndex::Row> rows_in_list_order(std::vector<Candidate> contacts) {
    std::vector<ContactIndex::Row> rows;
    rows.reserve(contacts.size());
    const std::size_t n = contacts.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A place in the order that keeps the list's: later in the list, "older".
        std::string place = std::to_string(n - i);
        place.insert(0, 20 - place.size(), '0');
        rows.push_back({static_cast<std::int64_t>(i), std::move(place), std::move(contacts[i])});
    }
    return rows;
}

}  // namespace

ContactIndex::ContactIndex(std::vector<Candidate> contacts) : ContactIndex(rows_in_list_order(std::move(contacts))) {}

ContactIndex::ContactIndex(std::vector<Row> rows) {
    // Each contact's names folded (its name's, then its nickname's; empty
    // for none), a large book in two halves at once: the folding is most of
    // the build, which a proposal asked soon after the start waits for.
    const std::size_t n = rows.size();
    std::vector<std::array<std::u32string, 2>> folded(n);
    const auto fold_rows = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const Candidate& c = rows[i].candidate;
            if (c.name && !c.name->empty()) folded[i][0] = folded_set(*c.name);
            if (!c.nickname.empty()) folded[i][1] = folded_set(c.nickname);
        }
    };
    if (n >= kRowsWorthTwoFolders) {
        std::thread other(fold_rows, n / 2, n);
        fold_rows(0, n / 2);
        other.join();
    } else {
        fold_rows(0, n);
    }
    // Every name's characters counted first, so that each is filed under its rarest.
    std::size_t name_count = 0;
    for (const auto& both : folded)
        for (const auto& chars : both) {
            if (chars.empty()) continue;
            ++name_count;
            for (char32_t ch : chars) ++how_many_[ch];
        }
    // Room for the contacts added after the build, so that the first ones do not move every name.
    names_.reserve(name_count + name_count / 8 + 16);
    by_key_.reserve(n);
    by_id_.reserve(n);
    phones_by_tail_.reserve(n);
    // The rows stay in the caller's array: the first block, never added to.
    built_ = n;
    rows_.push_back(std::move(rows));
    live_.assign(built_, true);
    for (std::uint32_t slot = 0; slot < built_; ++slot) {
        register_slot(slot);
        const Candidate& c = row_at(slot).candidate;
        if (c.name && !c.name->empty()) file_name(slot, *c.name, folded[slot][0]);
        if (!c.nickname.empty()) file_name(slot, c.nickname, folded[slot][1]);
        file_phone(slot);
    }
}

std::uint32_t ContactIndex::add_slot(Row row) {
    const auto slot = static_cast<std::uint32_t>(live_.size());
    if ((slot - built_) % kBlock == 0) {
        rows_.emplace_back();
        rows_.back().reserve(kBlock);
    }
    rows_.back().push_back(std::move(row));
    live_.push_back(true);
    register_slot(slot);
    return slot;
}

void ContactIndex::register_slot(std::uint32_t slot) {
    const Row& filed = row_at(slot);
    by_key_[filed.key] = slot;
    // In place of any entry for the same id: the key text is the new slot's own.
    by_id_.erase(filed.candidate.id);
    by_id_.emplace(filed.candidate.id, filed.key);
}

void ContactIndex::file_name(std::uint32_t slot, std::string_view name, const std::u32string& chars) {
    std::uint64_t signature = 0;
    char32_t rarest = chars.front();
    for (char32_t ch : chars) {
        signature |= bit_of(ch);
        if (how_many_[ch] < how_many_[rarest]) rarest = ch;
    }
    const auto n = static_cast<std::uint32_t>(names_.size());
    names_by_rarest_[rarest].push_back(n);
    names_.push_back({slot, signature, cased_signature(name)});
}

void ContactIndex::file_phone(std::uint32_t slot) {
    const Candidate& c = row_at(slot).candidate;
    if (c.phone) {
        if (auto tail = detail::phone_tail(*c.phone)) phones_by_tail_.emplace(*tail, slot);
    }
}

void ContactIndex::put(Row row) {
    // A contact put again: in place of its old slot, also one under another key.
    erase(row.key);
    if (auto it = by_id_.find(row.candidate.id); it != by_id_.end()) erase(it->second);
    const auto slot = add_slot(std::move(row));
    const Candidate& c = row_at(slot).candidate;
    for (const std::string* name : {c.name ? &*c.name : nullptr, &c.nickname}) {
        if (name == nullptr || name->empty()) continue;
        const auto chars = folded_set(*name);
        for (char32_t ch : chars) ++how_many_[ch];
        file_name(slot, *name, chars);
    }
    file_phone(slot);
}

void ContactIndex::erase(std::int64_t key) {
    auto it = by_key_.find(key);
    if (it == by_key_.end()) return;
    // The slot's filings stay behind, dead; queries pass over them.
    live_[it->second] = false;
    if (auto id = by_id_.find(row_at(it->second).candidate.id); id != by_id_.end() && id->second == key)
        by_id_.erase(id);
    by_key_.erase(it);
}

std::optional<std::vector<std::string>> ContactIndex::name_beginnings(std::string_view text) {
    const std::u32string chars = folded_set(text);
    if (std::binary_search(chars.begin(), chars.end(), utf8::kReplacement)) return std::nullopt;
    const auto& to = folding_to();
    std::vector<std::string> out;
    const auto add = [&](char32_t c) {
        std::string s;
        utf8::append(s, c);
        out.push_back(std::move(s));
    };
    for (char32_t ch : chars) {
        if (fold(ch) == ch) add(ch);
        if (auto it = to.find(ch); it != to.end())
            for (char32_t c : it->second) add(c);
    }
    return out;
}

std::vector<const Candidate*> ContactIndex::could_name(std::string_view text) const {
    std::vector<std::uint32_t> found;
    const std::u32string chars = folded_set(text);
    std::uint64_t signature = 0;
    for (char32_t ch : chars) signature |= bit_of(ch);
    std::uint64_t cased = 0;
    for (char32_t ch : utf8::code_points(text, utf8::Repair::each_byte)) cased |= bit_of(ch);
    for (char32_t ch : chars) {
        auto it = names_by_rarest_.find(ch);
        if (it == names_by_rarest_.end()) continue;
        for (std::uint32_t n : it->second)
            if ((names_[n].signature & ~signature) == 0 && (names_[n].cased & ~cased) == 0 && live_[names_[n].slot])
                found.push_back(names_[n].slot);
    }
    if (!phones_by_tail_.empty()) {
        // Every run of four characters of the text, as a phone's tail.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < text.size(); i += utf8::decode(text, i).len) starts.push_back(i);
        starts.push_back(text.size());
        for (std::size_t k = 0; k + 4 < starts.size(); ++k) {
            auto [it, end] = phones_by_tail_.equal_range(text.substr(starts[k], starts[k + 4] - starts[k]));
            for (; it != end; ++it)
                if (live_[it->second]) found.push_back(it->second);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::sort(found.begin(), found.end(),
              [&](std::uint32_t a, std::uint32_t b) { return comes_before(row_at(a), row_at(b)); });
    std::vector<const Candidate*> out;
    out.reserve(found.size());
    for (std::uint32_t slot : found) out.push_back(&row_at(slot).candidate);
    return out;
}

}  // namespace quick

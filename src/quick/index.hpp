// The whole address book prepared for quick entry: built once from the
// contacts, then asked for each line which contacts could be named in it.
//
// A contact can be named only when every character of one of its names
// occurs in the line (the approximate scorer's condition, which an exact
// name also meets) or when the line holds its phone's last four
// characters.  The index finds those contacts without looking at the
// others: each name is filed under its rarest character, and a line visits
// only the files of its own characters, keeping the names whose characters
// all occur in it (a 64-bit character signature decides most at once; a
// name with an upper-case letter, which is compared with case, needs its
// characters as written).
// Phones are filed under their last four characters.
//
// Threading: immutable once built; any number of threads may query it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quick/quick.hpp"

namespace quick {

class ContactIndex {
public:
    // `contacts` in the order the proposal rules see them.
    explicit ContactIndex(std::vector<Candidate> contacts);

    const std::vector<Candidate>& contacts() const { return contacts_; }
    // The positions in contacts() of every contact that could be named in
    // `text` (a well-formed, bounded text), ascending; a superset of those
    // the rules pick from, never missing one.
    std::vector<std::uint32_t> could_name(std::string_view text) const;

private:
    struct Name {
        std::uint32_t contact;
        std::uint64_t signature;  // the folded characters, one bit each (hashed)
        // For a name with an upper-case letter, which the rules compare with
        // case: its characters as written; 0 for the others.
        std::uint64_t cased;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<Candidate> contacts_;
    std::vector<Name> names_;
    std::unordered_map<char32_t, std::vector<std::uint32_t>> names_by_rarest_;  // into names_
    std::unordered_map<std::string, std::vector<std::uint32_t>, Hash, std::equal_to<>> phones_by_tail_;
};

}  // namespace quick

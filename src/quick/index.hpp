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
// A book read from the database is kept up to date row by row (put,
// erase) as contacts change, instead of being built again: each contact
// has a key (its row) and a place in the order (created_at, newest first,
// then id).  A contact once filed never moves in memory: the rows of the
// build stay where the caller read them, and later ones go into blocks of
// their own, so a put costs the same in a book of fifty thousand as in one
// of fifty (a growing array would move every contact at the first put
// after a build).
//
// Threading: a const index may be queried by any number of threads; put
// and erase need the caller's exclusive hold (the address book keeps its
// index under the Database lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quick/quick.hpp"

namespace quick {

class ContactIndex {
public:
    // One contact of a book read from the database.
    struct Row {
        std::int64_t key = 0;    // its row
        std::string created_at;  // newer first
        Candidate candidate;
    };

    // `contacts` in the order the proposal rules see them.
    explicit ContactIndex(std::vector<Candidate> contacts);
    // Rows in any order; the rules see them by created_at, newest first, then by id.
    explicit ContactIndex(std::vector<Row> rows);
    // Made in place, never copied: its tables point into its own contacts.
    ContactIndex(const ContactIndex&) = delete;
    ContactIndex& operator=(const ContactIndex&) = delete;

    // Every contact that could be named in `text` (a well-formed, bounded
    // text), in the rules' order; a superset of those the rules pick from,
    // never missing one.
    std::vector<const Candidate*> could_name(std::string_view text) const;

    // The characters (each as UTF-8) that a name able to be named in `text`
    // (as could_name takes it) may begin with: every character whose folded
    // form occurs in the text.  None when the text holds U+FFFD, which every
    // ill-formed byte of a name reads as: such a name could begin with
    // anything.  A book of the contacts whose name or nickname begins with
    // one of these, and those whose phone's last four bytes occur in the
    // text, proposes for `text` what the whole book does.
    static std::optional<std::vector<std::string>> name_beginnings(std::string_view text);

    // Puts a contact in, in place of the one with the same key.
    void put(Row row);
    // Takes out the contact with this key (nothing when there is none).
    void erase(std::int64_t key);
    // How many contacts the index holds.
    std::size_t size() const { return by_key_.size(); }
    // Whether it holds the contact with this id.
    bool holds(std::string_view id) const { return by_id_.contains(id); }

private:
    struct Name {
        std::uint32_t slot;
        std::uint64_t signature;  // the folded characters, one bit each (hashed)
        // For a name with an upper-case letter, which the rules compare with
        // case: its characters as written; 0 for the others.
        std::uint64_t cased;
    };
    static constexpr std::size_t kBlock = 1024;  // rows put after the build, per block
    const Row& row_at(std::uint32_t slot) const {
        if (slot < built_) return rows_.front()[slot];
        const std::size_t later = slot - built_;
        return rows_[1 + later / kBlock][later % kBlock];
    }
    std::uint32_t add_slot(Row row);
    void register_slot(std::uint32_t slot);
    void file_name(std::uint32_t slot, std::string_view name, const std::u32string& chars);
    void file_phone(std::uint32_t slot);

    // Every contact ever filed, by slot: the build's rows, then blocks of
    // kBlock, each given its room once (so no row ever moves); an erase
    // only marks the slot.
    std::vector<std::vector<Row>> rows_;
    std::size_t built_ = 0;                                   // slots in the first block
    std::vector<bool> live_;                                  // by slot
    std::unordered_map<std::int64_t, std::uint32_t> by_key_;  // live slots
    // Live keys by contact id; the ids are those of the rows (which never move).
    std::unordered_map<std::string_view, std::int64_t> by_id_;
    std::vector<Name> names_;
    std::unordered_map<char32_t, std::uint32_t> how_many_;                      // names holding each character
    std::unordered_map<char32_t, std::vector<std::uint32_t>> names_by_rarest_;  // into names_
    // Slots by their phone's last four characters (the phones of the rows).
    std::unordered_multimap<std::string_view, std::uint32_t> phones_by_tail_;
};

}  // namespace quick

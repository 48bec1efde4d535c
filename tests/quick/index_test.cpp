// The prepared address book proposes exactly what the plain list does:
// random books and lines over a small alphabet, so that exact, approximate
// and phone matches are all common.
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quick/index.hpp"
#include "quick/quick.hpp"

namespace {

// Random words over a small alphabet, from a fixed seed.
struct Words {
    std::vector<std::string> alphabet;
    std::mt19937 rng;
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    std::string word(int lo, int hi) {
        std::string s;
        for (int n = pick(lo, hi); n > 0; --n) s += alphabet[pick(0, static_cast<int>(alphabet.size()) - 1)];
        return s;
    }
};

TEST(QuickIndex, SameProposalAsThePlainList) {
    // fixed: the same books on every run
    Words g{{"a", "b", "B", "c", " ", "王", "李", "小", "老", "1", "2", "3", "-"}, std::mt19937(35)};
    auto pick = [&](int lo, int hi) { return g.pick(lo, hi); };
    auto word = [&](int lo, int hi) { return g.word(lo, hi); };
    const auto now = timeutil::now();
    for (int book_no = 0; book_no < 20; ++book_no) {
        std::vector<quick::Candidate> book;
        for (int i = 0, n = pick(0, 60); i < n; ++i) {
            std::optional<std::string> name, phone;
            if (pick(0, 1)) name = word(0, 4);
            if (pick(0, 2) == 0) phone = word(2, 7);
            book.push_back({"c" + std::to_string(i), word(0, 3), name, phone});
        }
        const quick::ContactIndex index(book);
        for (int line = 0; line < 100; ++line) {
            const std::string text = word(0, 14);
            auto plain = quick::parse(text, book, now, nullptr);
            auto indexed = quick::parse_with(text, index, now, nullptr);
            ASSERT_EQ(indexed.contact_id, plain.contact_id) << "book " << book_no << " text [" << text << "]";
            ASSERT_EQ(indexed.contact_match_score, plain.contact_match_score) << text;
        }
    }
}

// A book large enough to be folded in two halves at once proposes what
// the plain list does, whichever half holds the contact.
TEST(QuickIndex, LargeBookSameProposalAsThePlainList) {
    Words g{{"a", "b", "B", "c", "王", "李", "小", "老", "张", "1", "2", "3"}, std::mt19937(61)};  // fixed
    std::vector<quick::Candidate> book;
    for (int i = 0; i < 6000; ++i) {
        std::optional<std::string> name, phone;
        if (g.pick(0, 1)) name = g.word(1, 4);
        if (g.pick(0, 2) == 0) phone = "139" + g.word(4, 5);
        book.push_back({"c" + std::to_string(i), g.word(2, 4), name, phone});
    }
    const quick::ContactIndex index(book);
    ASSERT_EQ(index.size(), book.size());
    const auto now = timeutil::now();
    for (int line = 0; line < 60; ++line) {
        const std::string text = g.word(2, 12);
        auto plain = quick::parse(text, book, now, nullptr);
        auto indexed = quick::parse_with(text, index, now, nullptr);
        ASSERT_EQ(indexed.contact_id, plain.contact_id) << "text [" << text << "]";
        ASSERT_EQ(indexed.contact_match_score, plain.contact_match_score) << text;
    }
}

// The characters a name that a line could name may begin with: each of
// the line's characters and every character that folds to it (the Kelvin
// sign to k, İ to i, capital sharp s to ß); none for a line holding
// U+FFFD, which any ill-formed byte of a name reads as.
TEST(QuickIndex, NameBeginningsAreEveryCharacterThatFoldsIntoTheLine) {
    const auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    struct Case {
        std::string line;
        std::optional<std::vector<std::string>> beginnings;
    } cases[] = {
        {"王", std::vector<std::string>{"王"}},
        {"k", std::vector<std::string>{"K", "k", "\xE2\x84\xAA"}},
        {"Ki", std::vector<std::string>{"I", "K", "i", "k", "\xC4\xB0", "\xE2\x84\xAA"}},
        {"\xC3\x9F", std::vector<std::string>{"\xC3\x9F", "\xE1\xBA\x9E"}},
        {"\xCF\x82", std::vector<std::string>{"\xCF\x82"}},
        {"和老王\xEF\xBF\xBD", std::nullopt},
    };
    for (const auto& k : cases) {
        auto got = quick::ContactIndex::name_beginnings(k.line);
        ASSERT_EQ(got.has_value(), k.beginnings.has_value()) << k.line;
        if (got) EXPECT_EQ(sorted(*got), sorted(*k.beginnings)) << k.line;
    }
}

// A book kept up to date row by row (contacts put, changed, taken out,
// one written again under another row) proposes exactly what a book read
// afresh from the same rows does.
TEST(QuickIndex, KeptRowByRowAsABookReadAfresh) {
    Words g{{"a", "b", "王", "李", "小", "老", "1", "2"}, std::mt19937(52)};  // fixed: the same edits on every run
    auto pick = [&](int lo, int hi) { return g.pick(lo, hi); };
    auto word = [&](int lo, int hi) { return g.word(lo, hi); };
    auto row = [&](std::int64_t key, const std::string& id) {
        std::optional<std::string> phone;
        if (pick(0, 2) == 0) phone = "139" + word(4, 4);
        return quick::ContactIndex::Row{
            key, "2026-0" + std::to_string(pick(1, 9)), {id, word(1, 3), std::nullopt, phone}};
    };
    std::map<std::int64_t, quick::ContactIndex::Row> rows;
    for (std::int64_t k = 1; k <= 30; ++k) rows[k] = row(k, "c" + std::to_string(k));
    quick::ContactIndex kept(std::vector<quick::ContactIndex::Row>([&] {
        std::vector<quick::ContactIndex::Row> v;
        for (const auto& [k, r] : rows) v.push_back(r);
        return v;
    }()));
    const auto now = timeutil::now();
    std::int64_t next_key = 31;
    for (int edit = 0; edit < 300; ++edit) {
        const auto it = std::next(rows.begin(), pick(0, static_cast<int>(rows.size()) - 1));
        switch (pick(0, 3)) {
            case 0:  // a new contact
                rows[next_key] = row(next_key, "c" + std::to_string(next_key));
                kept.put(rows[next_key]);
                ++next_key;
                break;
            case 1:  // a contact changed
                it->second = row(it->first, it->second.candidate.id);
                kept.put(it->second);
                break;
            case 2:  // written again under another row
            {
                auto moved = row(next_key, it->second.candidate.id);
                rows.erase(it);
                rows[next_key] = moved;
                kept.put(moved);
                ++next_key;
                break;
            }
            default:  // taken out
                if (rows.size() > 1) {
                    kept.erase(it->first);
                    rows.erase(it);
                }
        }
        std::vector<quick::ContactIndex::Row> now_rows;
        for (const auto& [k, r] : rows) now_rows.push_back(r);
        const quick::ContactIndex afresh(now_rows);
        ASSERT_EQ(kept.size(), afresh.size());
        for (int line = 0; line < 5; ++line) {
            const std::string text = word(0, 10);
            auto a = quick::parse_with(text, kept, now, nullptr);
            auto b = quick::parse_with(text, afresh, now, nullptr);
            ASSERT_EQ(a.contact_id, b.contact_id) << "edit " << edit << " text [" << text << "]";
            ASSERT_EQ(a.contact_match_score, b.contact_match_score) << text;
        }
    }
}

}  // namespace

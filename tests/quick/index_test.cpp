// The prepared address book proposes exactly what the plain list does:
// random books and lines over a small alphabet, so that exact, approximate
// and phone matches are all common.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quick/index.hpp"
#include "quick/quick.hpp"

namespace {

TEST(QuickIndex, SameProposalAsThePlainList) {
    const std::vector<std::string> alphabet = {"a", "b", "B", "c", " ", "王", "李", "小", "老", "1", "2", "3", "-"};
    std::mt19937 rng(35);  // fixed: the same books on every run
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto word = [&](int lo, int hi) {
        std::string s;
        for (int n = pick(lo, hi); n > 0; --n) s += alphabet[pick(0, static_cast<int>(alphabet.size()) - 1)];
        return s;
    };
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

}  // namespace

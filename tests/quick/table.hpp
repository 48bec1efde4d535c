// A table of quick-entry lines at fixed clocks in Shanghai, each with the
// due time, kind and contact it must give, checked through both ways of
// parsing (the plain book and the contact index).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quick/index.hpp"
#include "quick/quick.hpp"
#include "quick/shanghai.hpp"

namespace quicktest {

// Thursday morning, Sunday near midnight, the last afternoon of a year (a Friday).
enum Clock { kThuMorning, kSunNight, kYearEnd };

inline timeutil::TimePoint moment(Clock c) {
    switch (c) {
        case kThuMorning:
            return local(2028, 3, 9, 9, 15);
        case kSunNight:
            return local(2028, 3, 12, 23, 20);
        case kYearEnd:
            return local(2027, 12, 31, 15, 30);
    }
    return {};
}

struct Line {
    Clock at;
    const char* text;
    const char* due;      // local "YYYY-MM-DD HH:MM", "" for none
    const char* kind;     // nullptr: not checked
    const char* contact;  // a nickname; nullptr: not checked; "" for none
};

inline void check_lines(const std::vector<Line>& lines, const std::vector<quick::Candidate>& contacts = {}) {
    const quick::ContactIndex index(contacts);
    for (const Line& line : lines) {
        SCOPED_TRACE(line.text);
        const auto item = quick::parse(line.text, contacts, moment(line.at), shanghai());
        EXPECT_EQ(local_text(item.due), line.due);
        if (line.kind != nullptr) EXPECT_STREQ(quick::kind_name(item.kind), line.kind);
        if (line.contact != nullptr) {
            std::string name;
            for (const auto& c : contacts)
                if (item.contact_id && c.id == *item.contact_id) name = c.nickname;
            EXPECT_EQ(name, line.contact);
        }
        const auto indexed = quick::parse_with(line.text, index, moment(line.at), shanghai());
        EXPECT_EQ(indexed.due, item.due);
        EXPECT_EQ(indexed.contact_id, item.contact_id);
    }
}

// A book of the given nicknames (ids as nicknames), with an optional phone each.
inline std::vector<quick::Candidate> book_of(std::vector<std::pair<std::string, std::string>> people) {
    std::vector<quick::Candidate> out;
    for (auto& [nickname, phone] : people)
        out.push_back(quick::Candidate{nickname, nickname, std::nullopt,
                                       phone.empty() ? std::nullopt : std::optional<std::string>(phone)});
    return out;
}

}  // namespace quicktest

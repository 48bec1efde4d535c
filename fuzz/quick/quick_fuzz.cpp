// Quick-entry parser on arbitrary bytes: any text (invalid UTF-8 included)
// gives a proposal without a crash, a sanitizer report or a runaway search,
// the proposal always writes as JSON, a range's end follows its start, and
// the prepared address book proposes the same contact as the plain list.
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>
#include <nlohmann/json.hpp>

#include "fuzz_target.hpp"
#include "quick/index.hpp"
#include "quick/quick.hpp"
#include "util/json.hpp"

namespace {

const date::time_zone* berlin() {
    static const date::time_zone* z = []() -> const date::time_zone* {
        try {
            return date::locate_zone("Europe/Berlin");
        } catch (...) {
            return nullptr;
        }
    }();
    return z;
}

int run(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line (when there is one) also serves as a contact name.
    std::string_view name = input.substr(0, input.find('\n'));
    std::vector<quick::Candidate> contacts = {
        {"a", "老王", std::string("王五"), std::string("138-0000-1234")},
        {"b", std::string(name.substr(0, 64)), std::nullopt, std::string(name.substr(0, 16))},
    };
    // Saturday 29 March 2025 02:15 UTC: the night before a daylight-saving change.
    timeutil::TimePoint now{std::chrono::milliseconds{1743214500000}};
    quick::QuickItem item = quick::parse(input, contacts, now, berlin());
    if (item.confidence < 0.0f || item.confidence > 1.0f) __builtin_trap();
    if (item.contact_match_score < 0.0f || item.contact_match_score > 1.0f) __builtin_trap();
    if (item.raw != input) __builtin_trap();
    // A range's end comes only with its start, after it, within a day.
    if (item.end && (!item.due || *item.end <= *item.due || *item.end - *item.due > std::chrono::hours{24}))
        __builtin_trap();
    // The prepared address book names the same contact as the plain list.
    const quick::ContactIndex index(contacts);
    quick::QuickItem indexed = quick::parse_with(input, index, now, berlin());
    if (indexed.contact_id != item.contact_id || indexed.contact_match_score != item.contact_match_score)
        __builtin_trap();
    nlohmann::ordered_json j = item;
    (void)jsonutil::dump(j);
    (void)quick::parse_time(input);
    (void)quick::approximate_score(input, name.substr(0, 32));
    return 0;
}

const fuzz::Target target("quick", run);

}  // namespace

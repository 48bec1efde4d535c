// The quick-entry proposal: kind, contact, summary and confidence, put
// together with the due instant of quick_time.cpp.
#include "quick/quick.hpp"

#include "util/json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>

#include <date/date.h>
#include <nlohmann/json.hpp>

#include "quick/detail.hpp"
#include "quick/index.hpp"
#include "quick/text.hpp"
#include "util/utf8.hpp"

namespace quick {

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::event:
            return "event";
        case Kind::action:
            return "action";
        case Kind::interaction:
            return "interaction";
        case Kind::note:
            return "note";
    }
    return "action";
}

namespace {

// Kind words, matched case-sensitively anywhere in the text.  Words that
// contain one another both count ("meeting" also holds "meet").
constexpr std::string_view kEventWords[] = {"开会", "约",      "meeting", "meet",   "conference",
                                            "sync", "standup", "1:1",     "一对一", "碰头"};
constexpr std::string_view kActionWords[] = {"待办",   "记得",      "要",     "todo",  "task",
                                             "remind", "follow up", "别忘了", "记得做"};
constexpr std::string_view kInteractionWords[] = {"吃饭",  "通话", "打电话", "聊",     "call", "dinner",
                                                  "lunch", "chat", "coffee", "喝咖啡", "见面", "联系"};
constexpr std::string_view kNoteWords[] = {"记一下", "记一笔", "想法",    "灵感", "备注", "备忘",
                                           "随手记", "note",   "thought", "idea", "memo", "remember"};

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

template <std::size_t N>
int count_words(std::string_view text, const std::string_view (&words)[N]) {
    return static_cast<int>(
        std::count_if(std::begin(words), std::end(words), [&](auto w) { return contains(text, w); }));
}

struct KindPick {
    Kind kind;
    float score;
};

KindPick pick_kind(std::string_view text, bool has_due, bool due_in_future) {
    int e = count_words(text, kEventWords);
    int a = count_words(text, kActionWords);
    int i = count_words(text, kInteractionWords);
    int n = count_words(text, kNoteWords);
    int most = std::max({e, a, i, n});
    if (most == 0) return {Kind::action, 0.6f};
    if (has_due && e == 0 && i > 0 && due_in_future) return {Kind::event, 0.85f};
    if (n >= e && n >= a && n >= i) return {Kind::note, 0.85f};
    if (e == most) return {Kind::event, 0.9f};
    if (a == most) return {Kind::action, 0.9f};
    return {Kind::interaction, 0.85f};
}

struct ContactPick {
    const Candidate* best = nullptr;
    float score = 0;
};

// The contact a text names, from the candidates in the caller's order.  An
// approximate match replaces only a lower score; an exact name replaces an
// earlier best unless that best is a longer exact name (老王 over 王); a
// phone replaces whatever came before.
template <class Each>
ContactPick pick_contact(std::string_view text, std::size_t count, Each&& each) {
    ContactPick pick;
    if (count == 0) return pick;
    const detail::ScoredText scored(text);
    std::size_t exact_length = 0;  // the length of the best's exact name, 0 when it has none
    for (std::size_t k = 0; k < count; ++k) {
        const Candidate& c = each(k);
        for (const std::string* name : {c.name ? &*c.name : nullptr, &c.nickname}) {
            if (name == nullptr || name->empty()) continue;
            if (auto s = scored.score(*name)) {
                float v = std::clamp(static_cast<float>(*s) / 100.0f, 0.0f, 1.0f);
                if (pick.best == nullptr || v > pick.score) {
                    pick = {&c, v};
                    exact_length = 0;
                }
            }
            if (detail::names_exactly(text, *name)) {
                const std::size_t length = utf8::count(*name);
                if (length >= exact_length) {
                    pick = {&c, 1.0f};
                    exact_length = length;
                }
                break;  // an exact name ends this contact's names
            }
        }
        if (c.phone && detail::names_phone(text, *c.phone)) {
            pick = {&c, 0.95f};
            exact_length = 0;
        }
    }
    return pick;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The text less trailing full stops (., ．, 。), then less surrounding white space.
std::string summary_of(std::string_view s) {
    for (bool again = true; again;) {
        again = false;
        for (std::string_view stop : {".", "\xEF\xBC\x8E", "\xE3\x80\x82"}) {
            if (ends_with(s, stop)) {
                s.remove_suffix(stop.size());
                again = true;
            }
        }
    }
    return std::string(utf8::trim(s));
}

std::string format_instant(Instant t) {
    auto day = std::chrono::floor<date::days>(t);
    date::year_month_day ymd{day};
    auto secs = (t - day).count();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                  static_cast<long long>(secs % 60));
    return buf;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const QuickItem& item) {
    j = nlohmann::ordered_json::object();
    j["kind"] = kind_name(item.kind);
    j["kind_score"] = jsonutil::f32(item.kind_score);
    j["due"] = item.due ? nlohmann::ordered_json(format_instant(*item.due)) : nlohmann::ordered_json(nullptr);
    j["contact_id"] = item.contact_id ? nlohmann::ordered_json(*item.contact_id) : nlohmann::ordered_json(nullptr);
    j["contact_match_score"] = jsonutil::f32(item.contact_match_score);
    j["summary"] = item.summary;
    j["raw"] = item.raw;
    j["confidence"] = jsonutil::f32(item.confidence);
}

namespace {

// The proposal; `pick` chooses the contact from the matching copy of the text.
template <class Pick>
QuickItem proposal(std::string_view raw, timeutil::TimePoint now, const date::time_zone* zone, Pick&& pick) {
    QuickItem item;
    // Matching sees a bounded, well-formed copy; raw and summary keep all.
    const std::string text = text::bounded(raw);
    const std::string lowered = text::to_lower(text);
    const auto clock = detail::find_clock(text);

    item.due = detail::due_of(text, lowered, clock, now, zone);

    // The clock text is a time, not words: "11:15" holds no "1:1".
    std::string kind_text = text;
    if (clock) kind_text.replace(clock->begin, clock->end - clock->begin, 1, '\0');
    bool future = item.due && *item.due > now;
    KindPick kind = pick_kind(kind_text, item.due.has_value(), future);
    item.kind = kind.kind;
    item.kind_score = kind.score;

    ContactPick contact = pick(std::string_view(text));
    if (contact.best != nullptr) {
        item.contact_id = contact.best->id;
        item.contact_match_score = contact.score;
    }

    item.summary = summary_of(raw);
    item.raw = std::string(raw);

    const float due_part = item.due ? 0.4f : 0.0f;
    float confidence = item.kind_score * 0.3f + (due_part + item.contact_match_score * 0.3f);
    item.confidence = std::clamp(confidence, 0.0f, 1.0f);
    return item;
}

}  // namespace

QuickItem parse(std::string_view raw, const std::vector<Candidate>& contacts, timeutil::TimePoint now,
                const date::time_zone* zone) {
    return proposal(raw, now, zone, [&](std::string_view text) {
        return pick_contact(text, contacts.size(), [&](std::size_t k) -> const Candidate& { return contacts[k]; });
    });
}

QuickItem parse_with(std::string_view raw, const ContactIndex& index, timeutil::TimePoint now,
                     const date::time_zone* zone) {
    return proposal(raw, now, zone, [&](std::string_view text) {
        const auto positions = index.could_name(text);
        return pick_contact(text, positions.size(),
                            [&](std::size_t k) -> const Candidate& { return index.contacts()[positions[k]]; });
    });
}

QuickItem parse(std::string_view text, const std::vector<Candidate>& contacts, timeutil::TimePoint now) {
    return parse(text, contacts, now, local_zone());
}

QuickItem parse_with(std::string_view text, const ContactIndex& contacts, timeutil::TimePoint now) {
    return parse_with(text, contacts, now, local_zone());
}

namespace detail {

std::optional<std::string_view> phone_tail(std::string_view phone) {
    auto tail = text::last_chars(phone, 4);
    if (!tail || !utf8::is_valid(*tail)) return std::nullopt;
    return tail;
}

bool names_exactly(std::string_view text, std::string_view name) {
    auto word_char = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const bool open_start = word_char(name.front()), open_end = word_char(name.back());
    for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if (open_start && at > 0 && word_char(text[at - 1])) continue;
        if (open_end && end < text.size() && word_char(text[end])) continue;
        return true;
    }
    return false;
}

bool names_phone(std::string_view text, std::string_view phone) {
    auto tail = phone_tail(phone);
    if (!tail) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const bool digits = std::all_of(tail->begin(), tail->end(), digit);
    for (auto at = text.find(*tail); at != std::string_view::npos; at = text.find(*tail, at + 1)) {
        if (!digits) return true;
        const std::size_t end = at + tail->size();
        if (end < text.size() && digit(text[end])) continue;
        std::size_t start = at;
        while (start > 0 && digit(text[start - 1])) --start;
        if (start == at) {
            // Four digits that count something are no phone: 1203号, 2026年, 1500元.
            static constexpr std::string_view kUnits[] = {"号", "號", "年", "元", "块", "塊", "月", "日",
                                                          "点", "點", "分", "个", "個", "次", "人", "楼",
                                                          "樓", "层", "層", "室", "米", "%",  "％"};
            std::string_view after = utf8::trim(text.substr(end));
            if (std::none_of(std::begin(kUnits), std::end(kUnits), [&](auto u) { return after.starts_with(u); }))
                return true;
            continue;
        }
        std::string number;
        for (char c : phone)
            if (digit(c)) number += c;
        if (std::string_view(number).ends_with(text.substr(start, end - start))) return true;
    }
    return false;
}

}  // namespace detail

}  // namespace quick

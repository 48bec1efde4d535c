// The quick-entry proposal: kind, contact, summary and confidence, put
// together with the time a line names (quick/lexicon.hpp tells how it is read).
#include "quick/quick.hpp"

#include "util/json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>

#include <date/date.h>
#include <nlohmann/json.hpp>

#include "quick/detail.hpp"
#include "quick/grammar.hpp"
#include "quick/index.hpp"
#include "quick/lexicon.hpp"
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

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Kind words count matched case-sensitively anywhere in the text; words
// that contain one another both count ("meeting" also holds "meet").
int count_words(std::string_view text, lexicon::Words words) {
    return static_cast<int>(std::count_if(words.begin(), words.end(), [&](auto w) { return contains(text, w); }));
}

struct KindPick {
    Kind kind;
    float score;
};

// A talk that has taken place: 打了电话, 聊过, 见了, "met".
bool tells_of_a_talk(std::string_view text) {
    for (std::string_view w : lexicon::talks_had)
        for (auto at = text.find(w); at != std::string_view::npos; at = text.find(w, at + 1))
            // 开完会给我回个电话: the talk is a step of a plan
            if (!detail::plan_follows(text.substr(at + w.size()))) return true;
    return text.ends_with("met");
}

// A call still to make: 给老王打电话, 打电话给老王, 要打电话.
bool asks_for_a_call(std::string_view text) {
    for (std::string_view call : lexicon::calls) {
        const auto at = text.find(call);
        if (at == std::string_view::npos) continue;
        const std::string_view before = text.substr(0, at), after = text.substr(at + call.size());
        if (lexicon::ends_with_any(before, lexicon::asking_before_a_call) || after.starts_with("给") ||
            contains(before, "给"))
            return true;
    }
    return contains(text, "打给");
}

KindPick pick_kind(std::string_view text, bool has_due, bool due_in_future, bool past) {
    int e = count_words(text, lexicon::event_words);
    int a = count_words(text, lexicon::action_words);
    int i = count_words(text, lexicon::interaction_words);
    int n = count_words(text, lexicon::note_words);
    int most = std::max({e, a, i, n});
    if (n == 0 && tells_of_a_talk(text)) return {Kind::interaction, 0.9f};
    // A line that tells of the past, dated in the past, is what happened:
    // a call too (昨天打电话给老王了).
    if (n == 0 && past && has_due && !due_in_future) return {Kind::interaction, 0.85f};
    if (n == 0 && asks_for_a_call(text)) return {Kind::action, 0.9f};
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
// phone replaces an approximate best, never an exact name.  A name is never
// found inside a time phrase of the line (a contact called 凌晨 is not in
// 明天凌晨3点).
// The text with every character inside the spans replaced by a control
// character that no name holds.
std::string masked(std::string_view text, const detail::Spans& spans) {
    if (spans.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = utf8::decode(text, i).len;
        const bool hidden =
            std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return s.first <= i && i < s.second; });
        if (hidden)
            out += '\x01';
        else
            out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

// Whether a name may be found with its characters apart.  Not a name of
// one or two Chinese characters: written together it is found exactly, and
// apart they are two characters of other words (张三 in 张罗三件事, 老王 in
// 老同学王明).
bool scattered_may_name(std::string_view name) {
    return utf8::count(name) > 2 ||
           std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

template <class Each>
ContactPick pick_contact(std::string_view text, const detail::Spans& time_phrases, const detail::Spans& time_words,
                         std::size_t count, Each&& each) {
    ContactPick pick;
    if (count == 0) return pick;
    // Neither an approximate match nor a phone ever replaces an exact name,
    // so when the line holds one the pick is among the exact names alone
    // (the longest, the later of equals) and nothing needs scoring.
    std::size_t exact_length = 0;  // the length of the best's exact name, 0 when it has none
    for (std::size_t k = 0; k < count; ++k) {
        const Candidate& c = each(k);
        for (const std::string* name : {c.name ? &*c.name : nullptr, &c.nickname}) {
            if (name == nullptr || name->empty()) continue;
            if (detail::names_exactly(text, *name, time_phrases, detail::needs_exact_token(*name))) {
                const std::size_t length = utf8::count(*name);
                if (length >= exact_length) {
                    pick = {&c, 1.0f};
                    exact_length = length;
                }
                break;
            }
        }
    }
    if (pick.best != nullptr) return pick;
    // No approximate match is built from the characters of a time word.
    const detail::ScoredText scored(masked(text, time_words));
    for (std::size_t k = 0; k < count; ++k) {
        const Candidate& c = each(k);
        for (const std::string* name : {c.name ? &*c.name : nullptr, &c.nickname}) {
            if (name == nullptr || name->empty()) continue;
            const bool token_only = detail::needs_exact_token(*name);
            if (!token_only && scattered_may_name(*name)) {
                if (auto s = scored.score(*name)) {
                    float v = std::clamp(static_cast<float>(*s) / 100.0f, 0.0f, 1.0f);
                    if (pick.best == nullptr || v > pick.score) {
                        pick = {&c, v};
                        exact_length = 0;
                    }
                }
            }
            if (detail::names_exactly(text, *name, time_phrases, token_only)) {
                const std::size_t length = utf8::count(*name);
                if (length >= exact_length) {
                    pick = {&c, 1.0f};
                    exact_length = length;
                }
                break;  // an exact name ends this contact's names
            }
        }
        if (exact_length == 0 && c.phone && detail::names_phone(text, *c.phone)) pick = {&c, 0.95f};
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
    if (item.end) j["end"] = format_instant(*item.end);
    j["contact_id"] = item.contact_id ? nlohmann::ordered_json(*item.contact_id) : nlohmann::ordered_json(nullptr);
    j["contact_match_score"] = jsonutil::f32(item.contact_match_score);
    j["summary"] = item.summary;
    j["raw"] = item.raw;
    j["confidence"] = jsonutil::f32(item.confidence);
}

namespace {

// The byte spans of every name of the candidates found in the text as a
// word of its own (as the exact-name rule finds it, time phrases aside).
// Of two names that overlap, the one that begins later gives way to the
// one that begins first (老王 in 老王五一, not 王五), and a longer name gives
// way to a shorter one at the same place where the text after the shorter
// begins a word of time (李四 and 月底 in 李四月底前, not 李四月): the words
// left are then read as what they are.
template <class Each>
detail::Spans names_in(std::string_view text, std::size_t count, Each&& each) {
    detail::Spans out;
    for (std::size_t k = 0; k < count; ++k) {
        const Candidate& c = each(k);
        for (const std::string* name : {c.name ? &*c.name : nullptr, &c.nickname}) {
            if (name == nullptr || name->empty()) continue;
            for (const auto& span : detail::name_occurrences(text, *name, detail::needs_exact_token(*name)))
                out.push_back(span);
        }
    }
    auto gives_way = [&](const std::pair<std::size_t, std::size_t>& n) {
        return std::any_of(out.begin(), out.end(), [&](const auto& m) {
            if (m == n || m.second <= n.first || n.second <= m.first) return false;
            if (m.first < n.first && m.second < n.second) return true;
            return m.first == n.first && m.second < n.second && detail::begins_time_word(text.substr(m.second));
        });
    };
    detail::Spans kept;
    for (const auto& n : out)
        if (!gives_way(n)) kept.push_back(n);
    return kept;
}

// The proposal over `count` candidates, candidate k being each(k).
template <class Each>
QuickItem proposal(std::string_view raw, timeutil::TimePoint now, const date::time_zone* zone, std::size_t count,
                   Each&& each) {
    QuickItem item;
    // Matching sees a bounded, well-formed copy with full-width forms folded
    // (ｔｏｍ names Tom); raw and summary keep all.
    const std::string text = detail::fold_width(text::bounded(raw));
    const detail::Spans names = names_in(text, count, each);
    const detail::TimeReading time = detail::read_time(text, now, zone, names);
    // A time word the reading could not account for: no time rather than one read from a part.
    if (time.leftovers.empty()) {
        item.due = time.due;
        item.end = time.end;
    }

    // The clock text is a time, not words: "11:15" holds no "1:1".
    std::string kind_text = text;
    for (const auto& [b, e] : time.clocks) std::fill(kind_text.begin() + b, kind_text.begin() + e, '\0');
    bool future = item.due && *item.due > now;
    KindPick kind = pick_kind(kind_text, item.due.has_value(), future, time.past);
    item.kind = kind.kind;
    item.kind_score = kind.score;

    detail::Spans time_words = time.phrases;
    time_words.insert(time_words.end(), time.leftovers.begin(), time.leftovers.end());
    ContactPick contact = pick_contact(text, time.phrases, time_words, count, each);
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
    return proposal(raw, now, zone, contacts.size(), [&](std::size_t k) -> const Candidate& { return contacts[k]; });
}

QuickItem parse_with(std::string_view raw, const ContactIndex& index, timeutil::TimePoint now,
                     const date::time_zone* zone) {
    const auto named = index.could_name(detail::fold_width(text::bounded(raw)));
    return proposal(raw, now, zone, named.size(), [&](std::size_t k) -> const Candidate& { return *named[k]; });
}

QuickItem parse(std::string_view text, const std::vector<Candidate>& contacts, timeutil::TimePoint now) {
    return parse(text, contacts, now, local_zone());
}

QuickItem parse_with(std::string_view text, const ContactIndex& contacts, timeutil::TimePoint now) {
    return parse_with(text, contacts, now, local_zone());
}

}  // namespace quick

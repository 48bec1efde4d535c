#include "sync/merge.hpp"

#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "storage/sync_field_times.hpp"
#include "sync/sent.hpp"
#include "util/json.hpp"
#include "util/text_merge.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"

namespace cloud_sync::merge {

namespace {

using Json = nlohmann::json;

std::string text_of(const Json& row, const char* name) {
    if (!row.is_object()) return {};
    auto it = row.find(name);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// <0, 0, >0 as `a` is earlier, as late or later than `b`; 0 when either
// is missing or no time.
int compare_times(const std::string& a, const std::string& b) {
    auto ta = timeutil::parse_instant(a), tb = timeutil::parse_instant(b);
    if (!ta || !tb) return 0;
    return *ta < *tb ? -1 : (*tb < *ta ? 1 : 0);
}

Json member_or_null(const Json& row, const std::string& name) {
    if (!row.is_object()) return Json();
    auto it = row.find(name);
    return it == row.end() ? Json() : *it;
}

// When a row's field last changed: the time it carries for the field, else
// the row's own.
std::string time_of(const Json& row, const std::string& name, const std::string& row_at) {
    auto carried = row.find(kFieldTimes);
    if (carried == row.end() || !carried->is_object()) return row_at;
    auto it = carried->find(name);
    return it != carried->end() && it->is_string() ? it->get<std::string>() : row_at;
}

// Whether a copy carries its fields' change times (one from a version that
// kept none does not; its fields are then judged by their values).
bool carries_times(const Json& row) {
    auto carried = row.find(kFieldTimes);
    return carried != row.end() && carried->is_object();
}

// The fields of the rows: the members each holds, and those it carries a
// time for (a field empty on every side still has the time it was emptied).
std::set<std::string> field_names(std::initializer_list<const Json*> rows) {
    std::set<std::string> names;
    for (const Json* row : rows) {
        if (!row->is_object()) continue;
        for (auto it = row->begin(); it != row->end(); ++it) names.insert(it.key());
        if (auto carried = row->find(kFieldTimes); carried != row->end() && carried->is_object())
            for (auto it = carried->begin(); it != carried->end(); ++it) names.insert(it.key());
    }
    for (const char* skip : {"updated_at", "user_id", kFieldTimes}) names.erase(skip);
    return names;
}

}  // namespace

bool merges(std::string_view kind) {
    static const std::set<std::string_view> kMerged = {"contact", "project",     "setting",  "note", "event",
                                                       "action",  "interaction", "reminder", "media"};
    return kMerged.count(kind) > 0;
}

namespace {

// The pulled copy's pushed columns as the push reads a row (the owner and
// empty members left out), to be set against the shared copy.
Json as_read(const translate::KindInfo& info, const Json& data) {
    Json out = Json::object();
    for (const char* c : info.columns) {
        if (std::string_view(c) == "user_id") continue;
        auto it = data.find(c);
        if (it != data.end() && !it->is_null()) out[c] = *it;
    }
    return out;
}

// This device's row of the change: the one the caller read, else read now.
Result<std::optional<Json>> local_row(db::Connection& conn, const Plan& out, std::string_view user_id,
                                      const std::optional<Json>* here) {
    if (here) return *here;
    return sent::read_local(conn, *out.info, out.key, user_id);
}

bool live(const Json& row) {
    auto it = row.find("deleted_at");
    return it == row.end() || it->is_null();
}

}  // namespace

bool made_again_after(const Json& copy, const Json& other, const std::string& deleted_at) {
    // A first making keeps the column's default, SQLite's time (date and
    // time joined by a blank); a making again writes the program's own.
    const std::string made = text_of(copy, "created_at");
    return made.size() > 10 && made[10] == 'T' && made != text_of(other, "created_at") &&
           compare_times(made, deleted_at) > 0;
}

namespace {

// A tag changed here since the copy both sides last shared: of it and a
// live pulled copy, the later change holds whole (at the same time, the
// greater copy), and the service sending that shared copy back (this
// device's own, or one sent again) never undoes the change.  Ours then
// stands and goes out.  A copy without a change time (a tag as pulled, or
// seeded) is older than one with.  Deletions: of two, the later stands
// (its time is what a copy made again under the tag's name must come
// after); a tag made again here after its deletion went out or came in
// stands over a deletion earlier than its making again (its own deletion
// coming back, or one made where it had not been heard of), and so does a
// tag made again here (renamed since or not) over a deletion of the tag as
// it was made before, earlier than this making.
Result<Plan> plan_tag(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id,
                      const std::optional<Json>* here) {
    Plan out;
    out.info = translate::find_kind(change.kind);
    out.key = text_of(*change.data, "id");
    if (!out.info || out.key.empty()) return out;
    auto local = local_row(conn, out, user_id, here);
    if (!local) return local.error();
    if (!*local) return out;
    const bool live_here = live(**local), live_pulled = live(*change.data);
    if (!live_here && !live_pulled) {
        if (compare_times(text_of(**local, "deleted_at"), text_of(*change.data, "deleted_at")) > 0) out.way = Way::ours;
        return out;
    }
    if (!live_here) return out;
    auto shared = sent::shared(conn, *out.info, out.key);
    if (!shared) return shared.error();
    // Made again after the pulled deletion, by a making the deleting
    // device had not seen: that deletion was of the tag as it was before,
    // and the live tag stands.  Made here, it goes out again (the devices
    // that hold the deletion take it back); taken as pulled, the service
    // holds it already.  A row that is neither (a starter tag an older
    // version stamped with the time it set the folder up) never went out:
    // the deletion is written, as for any tag.
    if (!live_pulled && made_again_after(**local, *change.data, text_of(*change.data, "deleted_at")) &&
        (!text_of(**local, "updated_at").empty() ||
         (*shared && text_of((*shared)->base, "created_at") == text_of(**local, "created_at")))) {
        out.way = Way::ours;
        return out;
    }
    if (*shared && sent::row_digest(**local) == (*shared)->digest) return out;
    if (!live_pulled) {
        const bool made_again = *shared && (*shared)->base.is_object() && !live((*shared)->base);
        if (made_again && compare_times(text_of(**local, "updated_at"), text_of(*change.data, "deleted_at")) > 0)
            out.way = Way::ours;
        return out;
    }
    const Json pulled = as_read(*out.info, *change.data);
    if (*shared && (*shared)->base.is_object() && pulled == (*shared)->base) {
        out.way = Way::ours;
        return out;
    }
    Json ours = std::move(**local);
    ours.erase("user_id");
    const std::string local_at = text_of(ours, "updated_at"), pulled_at = text_of(pulled, "updated_at");
    if (local_at.empty()) return out;
    const int later = pulled_at.empty() ? 1 : compare_times(local_at, pulled_at);
    if (later > 0 || (later == 0 && jsonutil::dump(ours) > jsonutil::dump(pulled))) out.way = Way::ours;
    return out;
}

// An interaction the program made on this device and on the other under
// the one id every device gives it (a meeting logged at start-up, an
// event or action archived), both live: neither is a copy of the other.
bool made_on_each(std::string_view kind, const Json& local, const Json& pulled) {
    if (kind != "interaction" || !live(local) || !live(pulled)) return false;
    const std::string here = text_of(local, "source"), there = text_of(pulled, "source");
    return !here.empty() && here != "manual" && !there.empty() && there != "manual";
}

// A value no field holds: the field reads as changed on both sides.
const Json& changed_on_both_sides() {
    static const Json kChangedOnBoth = Json::object({{"changed", "on both sides"}});
    return kChangedOnBoth;
}

// The copy two rows stand against when no shared one is known: a field
// they hold alike is unchanged, any other changed on both sides (its later
// change holds).  It has no change time, as no copy both shared.
Json changed_on_both(const Json& local, const Json& pulled) {
    Json base = Json::object();
    for (const auto& name : field_names({&local, &pulled})) {
        const Json l = member_or_null(local, name);
        if (l != member_or_null(pulled, name))
            base[name] = changed_on_both_sides();
        else if (!l.is_null())
            base[name] = l;
    }
    return base;
}

// The copy two rows made apart stand against as the one both shared: a
// field one side changed since it made the row (its change time later than
// the row's making) takes that side's value, one both changed the later
// change's, and one neither changed (where it came from, when it was made)
// the greater value, so every device settles alike.  It has no change
// time, as no copy both shared.
Json as_made(const Json& local, const Json& pulled) {
    const Json& kChangedOnBoth = changed_on_both_sides();
    const std::string local_at = text_of(local, "updated_at"), pulled_at = text_of(pulled, "updated_at");
    const std::string local_made = text_of(local, "created_at"), pulled_made = text_of(pulled, "created_at");
    const std::set<std::string> names = field_names({&local, &pulled});
    Json base = Json::object();
    for (const auto& name : names) {
        const Json l = member_or_null(local, name), p = member_or_null(pulled, name);
        const bool here = compare_times(time_of(local, name, local_at), local_made) > 0;
        const bool there = compare_times(time_of(pulled, name, pulled_at), pulled_made) > 0;
        Json b;
        if (here && there)
            b = kChangedOnBoth;
        else if (here)
            b = p;
        else if (there)
            b = l;
        else
            b = jsonutil::dump(l) < jsonutil::dump(p) ? l : p;
        if (!b.is_null()) base[name] = std::move(b);
    }
    return base;
}

// Whether the pulled copy `data` (not older than this device's row
// `local`) holds a field differently as of a change earlier than the row's
// own: it may then be from before this device's change of that field,
// which the merge judges by the field's own time.  A field without a time
// of its own changed with its row, no earlier than this device's.  Reads
// nothing: most pulled copies are made from the one this device holds, and
// their changes are later than all of it.
bool undoes_an_earlier_change(const translate::KindInfo& info, const Json& local, const Json& data) {
    if (!sync_field_times::find(info.kind) || !carries_times(data)) return false;
    const std::string local_at = text_of(local, "updated_at");
    const Json times = pulled_times(info, data);
    for (auto it = times.begin(); it != times.end(); ++it)
        if (compare_times(it->get<std::string>(), local_at) < 0 &&
            member_or_null(local, it.key()) != member_or_null(data, it.key()))
            return true;
    return false;
}

// Puts this device's field times into its row `row` for a merge against
// `base`.  A row with times kept carries them (an empty set too: every
// field changed with the row), so its fields are judged by their times.  A
// row without any (kept by a version without them, or written whole as a
// restore writes it) is judged by its values, every field at the row's
// time as it goes out.
Result<void> add_local_times(db::Connection& conn, const translate::KindInfo& info, Json& row, const Json& base) {
    const std::string id = text_of(row, "id");
    if (!sync_field_times::find(info.kind) || id.empty()) return success();
    auto kept = sync_field_times::read(conn, info.kind, id);
    if (!kept) return kept.error();
    if (!kept->empty()) {
        // Every field named, those that changed with the row too: a field
        // empty on every side still settles with its own time.
        Json times = local_times(info, row, base, &*kept);
        const std::string row_at = text_of(row, "updated_at");
        for (const auto field : sync_field_times::find(info.kind)->fields)
            if (!times.contains(field) && !row_at.empty()) times[std::string(field)] = row_at;
        row[kFieldTimes] = std::move(times);
    } else if (const std::string at = redated(row, base); !at.empty()) {
        row["updated_at"] = at;
    }
    return success();
}

}  // namespace

Result<Plan> plan(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id,
                  const std::optional<Json>* here) {
    Plan out;
    if ((change.op != "INSERT" && change.op != "UPDATE") || !change.data || !change.data->is_object()) return out;
    if (change.kind == "tag") return plan_tag(conn, change, user_id, here);
    if (!merges(change.kind)) return out;
    out.info = translate::find_kind(change.kind);
    out.key = text_of(*change.data, "id");
    if (!out.info || out.key.empty()) return out;
    auto local = local_row(conn, out, user_id, here);
    if (!local) return local.error();
    if (!*local) return out;
    auto shared = sent::shared(conn, *out.info, out.key);
    if (!shared) return shared.error();
    const std::string pulled_at = text_of(*change.data, "updated_at");
    const std::string local_at = text_of(**local, "updated_at");
    const bool base_known = *shared && (*shared)->base.is_object();
    // A deletion stands whatever its time (a row deleted on one device is
    // deleted on all; sync/apply.hpp): it is never an older copy.
    const auto deleted = change.data->find("deleted_at");
    const bool pulled_deleted = deleted != change.data->end() && deleted->is_string();
    // Older than the copy both sides last shared: a copy the service sent
    // again or out of order, or one pushed by a device that had not seen
    // the later one.  Ours stands and goes out again.
    if (!pulled_deleted && base_known && compare_times(pulled_at, text_of((*shared)->base, "updated_at")) < 0) {
        out.way = Way::ours;
        return out;
    }
    const bool changed_here = !*shared || sent::row_digest(**local) != (*shared)->digest;
    // Nothing changed here since the shared copy: the pulled copy is
    // written, but where a field of it holds a value from before this
    // device's change of it, settled field by field against that copy
    // (below), so that change stands (and goes out).
    if (!changed_here &&
        !(base_known && !pulled_deleted && live(**local) && undoes_an_earlier_change(*out.info, **local, *change.data)))
        return out;
    if (!base_known && !pulled_deleted && made_on_each(change.kind, **local, *change.data)) {
        // One row the program made on each device (a meeting logged on one
        // and archived on the other): field by field against the row as
        // each device made it, so an edit of either stands.
        out.way = Way::fields;
        out.local = std::move(**local);
        out.local.erase("user_id");
        TRY(add_local_times(conn, *out.info, out.local, Json()));
        Json pulled = as_read(*out.info, *change.data);
        add_pulled_times(*out.info, *change.data, pulled);
        out.base = as_made(out.local, pulled);
        return out;
    }
    if (!base_known && !pulled_deleted && live(**local) && carries_times(*change.data)) {
        // Nothing known to be shared, but both copies carry when each field
        // changed (a copy the service took while its answer was lost, say):
        // each field that differs takes its later change.
        Json mine = std::move(**local);
        mine.erase("user_id");
        TRY(add_local_times(conn, *out.info, mine, Json()));
        if (carries_times(mine)) {
            out.way = Way::fields;
            Json pulled = as_read(*out.info, *change.data);
            add_pulled_times(*out.info, *change.data, pulled);
            out.base = changed_on_both(mine, pulled);
            out.local = std::move(mine);
            return out;
        }
        **local = std::move(mine);
    }
    if (!base_known) {
        // Nothing known to be shared: the later copy holds whole.
        if (!pulled_deleted && compare_times(local_at, pulled_at) > 0) out.way = Way::ours;
        return out;
    }
    out.way = Way::fields;
    out.local = std::move(**local);
    out.local.erase("user_id");
    out.base = std::move((*shared)->base);
    TRY(add_local_times(conn, *out.info, out.local, out.base));
    return out;
}

namespace {

// Merges of note bodies made before the pull's write transaction
// (`premerge`), taken ready when the same three texts are merged inside it.
struct Premerged {
    std::string base, first, second;
    textmerge::Merged merged;
};
thread_local std::vector<Premerged> premerged;
thread_local bool premerging = false;

// A body both sides changed, merged by lines with the earlier change's
// lines first (at the same time, the smaller text's), so both devices
// merging these two copies get one text.  Empty when either is no text:
// the field then settles as any other.
std::optional<textmerge::Merged> merged_body(const Json& local, const Json& base, const Json& pulled, int later) {
    if (!local.is_string() || !pulled.is_string() || !(base.is_string() || base.is_null())) return std::nullopt;
    const std::string& l = local.get_ref<const std::string&>();
    const std::string& p = pulled.get_ref<const std::string&>();
    // Both together cannot stand in one note: not merged (the pull keeps
    // the other text apart, sync/pull.cpp).
    if (too_long_to_merge(local, pulled)) return std::nullopt;
    const std::string b = base.is_string() ? base.get<std::string>() : std::string();
    const bool local_first = later != 0 ? later < 0 : l < p;
    const std::string& first = local_first ? l : p;
    const std::string& second = local_first ? p : l;
    for (const auto& ready : premerged)
        if (ready.base == b && ready.first == first && ready.second == second) return ready.merged;
    auto merged = textmerge::merge_lines(b, first, second);
    if (premerging) premerged.push_back({b, first, second, merged});
    return merged;
}

}  // namespace

bool too_long_to_merge(const Json& local, const Json& pulled) {
    // The most characters a note's body holds (the bound of the command
    // inputs and of pulled rows).
    constexpr size_t kMostBodyChars = 5'000'000;
    if (!local.is_string() || !pulled.is_string()) return false;
    return utf8::count(local.get_ref<const std::string&>()) + utf8::count(pulled.get_ref<const std::string&>()) >
           kMostBodyChars;
}

void premerge(const Json& local, const Json& base, const Json& pulled) {
    premerging = true;
    (void)fields(local, base, pulled, "note");
    premerging = false;
}

void forget_premerged() { premerged.clear(); }

std::string kept_both_reason(std::string_view title) {
    return "笔记「" + std::string(title) + "」的正文两台设备都改了同一处：两边的文字都已保留，请检查后删去不要的。";
}

Json fields(const Json& local, const Json& base, const Json& pulled, std::string_view kind, bool* kept_both) {
    const std::string local_at = text_of(local, "updated_at"), pulled_at = text_of(pulled, "updated_at");
    const int later = compare_times(local_at, pulled_at);
    if (kept_both) *kept_both = false;
    const std::set<std::string> names = field_names({&local, &base, &pulled});
    Json out = Json::object();
    std::map<std::string, std::string> times;  // the time of the side each field came from
    const std::string base_at = text_of(base, "updated_at");
    const bool local_timed = carries_times(local), pulled_timed = carries_times(pulled);
    // A copy both sides shared (with its change time), not one two rows
    // stand against when none is known (`changed_on_both`, `as_made`).
    const bool shared_copy = !base_at.empty();
    for (const auto& name : names) {
        const Json l = member_or_null(local, name), b = member_or_null(base, name), p = member_or_null(pulled, name);
        const std::string l_at = time_of(local, name, local_at), p_at = time_of(pulled, name, pulled_at);
        const int later_field = compare_times(l_at, p_at);
        // Changed since the shared copy: by the field's change time where
        // the side carries its fields' times (a value changed and changed
        // back is a change), else by its value.
        const bool here = l != b || (local_timed && compare_times(l_at, base_at) > 0);
        const bool there = p != b || (pulled_timed && compare_times(p_at, base_at) > 0);
        // Not changed here, and the pulled value changed earlier than this
        // device's: that copy was made without the one this device holds
        // (a copy the service took while its answer was lost, sent before
        // its device took in the others' changes), so it changed nothing.
        const bool unseen =
            shared_copy && !here && local_timed && pulled_timed && p != l && compare_times(p_at, l_at) < 0;
        Json v;
        std::string at;
        if (unseen) {
            v = l;
            at = l_at;
        } else if (!here) {
            v = p;  // changed there only, or nowhere
            at = p_at;
        } else if (!there || l == p) {
            v = l;  // changed here only, or alike on both sides
            at = !there || later_field >= 0 ? l_at : p_at;
        } else if (auto text = kind == "note" && name == "body" ? merged_body(l, b, p, later_field) : std::nullopt) {
            // Both changed the note's text: both sides' changes stand, as
            // of the later change.
            v = std::move(text->text);
            at = later_field >= 0 ? l_at : p_at;
            if (kept_both && text->kept_both) *kept_both = true;
        } else if (later_field != 0) {
            // Both changed it: the later change of the field holds.
            v = later_field > 0 ? l : p;
            at = later_field > 0 ? l_at : p_at;
        } else {
            const bool ours = jsonutil::dump(l) > jsonutil::dump(p);
            v = ours ? l : p;
            at = ours ? l_at : p_at;
        }
        if (!v.is_null()) out[name] = std::move(v);
        times[name] = std::move(at);
    }
    std::string at = later > 0 ? local_at : pulled_at;
    if (at.empty()) at = local_at;
    // The row changed no earlier than any of its fields.
    for (const auto& [name, field_at] : times)
        if (compare_times(field_at, at) > 0) at = field_at;
    if (!at.empty()) out["updated_at"] = at;
    Json carried = Json::object();
    for (const auto& [name, field_at] : times)
        if (!field_at.empty() && compare_times(field_at, at) < 0) carried[name] = field_at;
    if (!carried.empty()) out[kFieldTimes] = std::move(carried);
    return out;
}

bool same_content(const Json& a, const Json& b) {
    Json x = a, y = b;
    for (Json* row : {&x, &y}) {
        row->erase("updated_at");
        row->erase("user_id");
        row->erase(kFieldTimes);
    }
    return x == y;
}

bool same_changes(const Json& a, const Json& b) {
    if (!same_content(a, b)) return false;
    const std::string a_at = text_of(a, "updated_at"), b_at = text_of(b, "updated_at");
    for (const auto& name : field_names({&a, &b})) {
        const std::string at = time_of(a, name, a_at), bt = time_of(b, name, b_at);
        if (at != bt && (compare_times(at, bt) != 0 || at.empty() || bt.empty())) return false;
    }
    return true;
}

namespace {

// The fields of a kind that keep change times, or null.
const sync_field_times::Tracked* tracked(const translate::KindInfo& info) { return sync_field_times::find(info.kind); }

// The instant a member names, or none when it is no time (or a text far
// longer than any time).
std::optional<timeutil::TimePoint> instant_of(const Json& v) {
    // Far longer than any time: not read.
    constexpr size_t kLongestTime = 64;
    if (!v.is_string() || v.get_ref<const std::string&>().size() > kLongestTime) return std::nullopt;
    return timeutil::parse_instant(v.get_ref<const std::string&>());
}

}  // namespace

Json pulled_times(const translate::KindInfo& info, const Json& data) {
    Json out = Json::object();
    const auto* fields = tracked(info);
    if (!fields || !data.is_object()) return out;
    const auto carried = data.find(kFieldTimes);
    const auto row_at = data.find("updated_at");
    if (carried == data.end() || !carried->is_object() || row_at == data.end()) return out;
    const auto row_time = instant_of(*row_at);
    if (!row_time) return out;
    for (const auto field : fields->fields) {
        const auto it = carried->find(std::string(field));
        if (it == carried->end()) continue;
        const auto t = instant_of(*it);
        if (t && *t < *row_time) out[std::string(field)] = timeutil::format_utc(*t);
    }
    return out;
}

void add_pulled_times(const translate::KindInfo& info, const Json& data, Json& row) {
    Json times = pulled_times(info, data);
    if (!times.empty() || carries_times(data)) row[kFieldTimes] = std::move(times);
}

Result<Json> local_times(db::Connection& conn, const translate::KindInfo& info, const Json& row, const Json& base) {
    const std::string id = text_of(row, "id");
    if (!tracked(info) || id.empty()) return Json::object();
    auto kept = sync_field_times::read(conn, info.kind, id);
    if (!kept) return kept.error();
    return local_times(info, row, base, &*kept);
}

Json local_times(const translate::KindInfo& info, const Json& row, const Json& base,
                 const sync_field_times::Times* kept_entries) {
    Json out = Json::object();
    const auto* fields = tracked(info);
    if (!fields) return out;
    // No entry and no shared copy: every field changed with the row.
    if ((!kept_entries || kept_entries->empty()) && !base.is_object()) return out;
    const auto row_time = timeutil::parse_instant(text_of(row, "updated_at"));
    if (!row_time) return out;
    static const sync_field_times::Times kNone;
    const sync_field_times::Times* kept = kept_entries ? kept_entries : &kNone;
    const auto shared_time = timeutil::parse_instant(text_of(base, "updated_at"));
    // The row's time as it goes out: dated after the shared copy if need be.
    const auto going_out = timeutil::parse_instant(redated(row, base));
    const timeutil::TimePoint latest = going_out ? *going_out : *row_time;
    // The time of the fields without an entry of their own.
    timeutil::TimePoint unchanged = latest;
    for (const auto& kept_time : *kept)
        if (kept_time.field.empty())
            if (auto parsed = timeutil::parse_instant(kept_time.at); parsed && *parsed < unchanged) unchanged = *parsed;
    for (const auto field : fields->fields) {
        const std::string name(field);
        timeutil::TimePoint t = unchanged;
        bool settled = false;
        for (const auto& kept_time : *kept)
            if (kept_time.field == name) {
                settled = kept_time.settled;
                t = latest;
                if (auto parsed = timeutil::parse_instant(kept_time.at); parsed && *parsed < t) t = *parsed;
            }
        // Changed here since the copy both sides last shared: after it,
        // whatever this device's clock said.  (A value a merge here kept
        // from an earlier change keeps that change's time.)
        if (!settled && shared_time && t < *shared_time && member_or_null(row, name) != member_or_null(base, name))
            t = *shared_time + std::chrono::milliseconds(1);
        if (t != *row_time) out[name] = timeutil::format_utc(t);
    }
    return out;
}

Result<void> keep_times(db::Connection& conn, const translate::KindInfo& info, const Json& data, const Json* shared,
                        bool fresh) {
    const auto* fields = tracked(info);
    if (!fields) return success();
    const std::string id = text_of(data, "id");
    if (id.empty()) return success();
    sync_field_times::Times times;
    const Json carried = pulled_times(info, data);
    const std::string row_at = text_of(data, "updated_at");
    for (const auto field : fields->fields) {
        const std::string name(field);
        auto it = carried.find(name);
        if (it != carried.end())
            times.push_back({name, it->get<std::string>(), true});
        else if (shared && member_or_null(data, name) != member_or_null(*shared, name) && !row_at.empty())
            times.push_back({name, row_at, true});  // kept apart from the row's time that edits move
    }
    if (fresh && times.empty()) return success();
    return sync_field_times::replace(conn, info.kind, id, times);
}

std::string redated(const Json& row, const Json& base) {
    const std::string at = text_of(row, "updated_at"), shared_at = text_of(base, "updated_at");
    // At the same time it settles as a change of the same moment.
    if (at.empty() || shared_at.empty() || compare_times(at, shared_at) >= 0) return {};
    auto shared = timeutil::parse_instant(shared_at);
    if (!shared) return {};
    return timeutil::format_utc(*shared + std::chrono::milliseconds(1));
}

}  // namespace cloud_sync::merge

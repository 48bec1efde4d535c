#include "business/reminder.hpp"

#include <algorithm>
#include <stdexcept>

#include "business/deleted_record.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::reminder {

namespace {

const char* const kSelect =
    "SELECT Reminder.id, Reminder.user_id, Reminder.contact_id, Reminder.event_id, Reminder.trigger_at, "
    "Reminder.kind, Reminder.dispatched, Reminder.dismissed, Reminder.invitation_token, Reminder.created_at, "
    "Reminder.updated_at, Reminder.deleted_at, c.nickname AS contact_nickname FROM Reminder LEFT JOIN \"Contact\" c ON "
    "c.id = "
    "Reminder.contact_id AND c.user_id = Reminder.user_id";

// The kinds a Reminder record can hold; keep-in-touch rows stay out.  A
// reminder of a deleted contact (one pulled or restored after the contact
// went) is skipped everywhere: never listed, never pending, never fired.
// The deleted contacts are a list made once per statement (few, by the
// index on deleted_at), not a contact looked up per reminder; with the
// pending reminders' own index, which holds each one's contact, the
// start-up catch-up reads no reminder row.
const char* const kReadableKinds =
    " AND Reminder.kind IN ('time', 'cadence') AND (Reminder.contact_id IS NULL OR Reminder.contact_id NOT IN "
    "(SELECT gone.id FROM \"Contact\" gone WHERE gone.deleted_at IS NOT NULL AND gone.id IS NOT NULL))";

Result<std::vector<models::Reminder>> read_all(db::Statement& st) {
    return db::collect_rows<models::Reminder>(st, row_to_reminder);
}

Result<models::Reminder> read_back(db::Connection& conn, const std::string& id) {
    auto st = conn.prepare(std::string(kSelect) + " WHERE Reminder.id = ?1");
    if (!st) return st.error();
    TRY(st->bind(1, id));
    return db::first_row(*st, row_to_reminder);
}

const char* kind_text(models::ReminderKind k) { return k == models::ReminderKind::cadence ? "cadence" : "time"; }

}  // namespace

Result<models::Reminder> row_to_reminder(const db::Statement& row) {
    models::Reminder r;
    auto kind = row.text("kind");
    if (!kind) return kind.error();
    if (*kind == "time")
        r.kind = models::ReminderKind::time;
    else if (*kind == "cadence")
        r.kind = models::ReminderKind::cadence;
    else
        return Error::sqlite_text("invalid ReminderKind: " + *kind);
    db::RowReader read(row);
    read.text("id", r.id)
        .text("user_id", r.user_id)
        .opt_text("contact_id", r.contact_id)
        .opt_text("event_id", r.event_id)
        .text("trigger_at", r.trigger_at)
        .boolean("dispatched", r.dispatched)
        .boolean("dismissed", r.dismissed)
        .opt_text("invitation_token", r.invitation_token)
        .text("created_at", r.created_at)
        .lenient_text("updated_at", r.updated_at)
        .lenient_text("deleted_at", r.deleted_at)
        .opt_text("contact_nickname", r.contact_nickname);
    return read.finish(std::move(r));
}

Result<std::vector<models::Reminder>> list(db::Connection& conn, const std::string& user_id,
                                           const std::optional<std::string>& contact_id,
                                           const std::optional<std::string>& event_id, bool include_dismissed,
                                           std::optional<int64_t> limit) {
    std::vector<models::Reminder> out;
    TRY(each_listed(conn, user_id, contact_id, event_id, include_dismissed, limit,
                    [&](models::Reminder&& r) { out.push_back(std::move(r)); }));
    return out;
}

Result<void> each_listed(db::Connection& conn, const std::string& user_id, const std::optional<std::string>& contact_id,
                         const std::optional<std::string>& event_id, bool include_dismissed,
                         std::optional<int64_t> limit, const std::function<void(models::Reminder&&)>& fn) {
    std::string sql = std::string(kSelect) + " WHERE Reminder.user_id = ?1";
    // Each filter's condition has its own fixed parameter: ?2 the contact,
    // ?3 the event, ?4 the limit.
    if (contact_id) sql += " AND contact_id = ?2";
    if (event_id) sql += " AND event_id = ?3";
    if (!include_dismissed) sql += " AND dismissed = 0";
    sql += kReadableKinds;
    sql += " AND Reminder.deleted_at IS NULL ORDER BY trigger_at ASC LIMIT ?4";
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all({user_id, contact_id, event_id, limit.value_or(100)}));
    return db::each_row<models::Reminder>(*st, row_to_reminder, fn);
}

Result<std::vector<models::Reminder>> list_pending(db::Connection& conn) {
    auto st = conn.prepare(std::string(kSelect) +
                           " WHERE Reminder.dismissed = 0 AND Reminder.dispatched = 0 AND Reminder.deleted_at IS "
                           "NULL" +
                           kReadableKinds + " ORDER BY Reminder.trigger_at ASC");
    if (!st) return st.error();
    return read_all(*st);
}

Result<std::vector<std::string>> pending_triggers(db::Connection& conn) {
    // Named: with the table's statistics the planner would rather walk the
    // index of every pending reminder, keep-in-touch rows and all, and read
    // each row for its kind and contact.
    auto st = conn.prepare(std::string("SELECT Reminder.trigger_at FROM Reminder INDEXED BY "
                                       "perf_reminder_pending_readable WHERE Reminder.dismissed = 0 AND "
                                       "Reminder.dispatched = 0 AND Reminder.deleted_at IS NULL") +
                           kReadableKinds + " ORDER BY Reminder.trigger_at ASC");
    if (!st) return st.error();
    std::vector<std::string> out;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        auto t = row.opt_text("trigger_at");
        if (t && *t) out.push_back(std::move(**t));
    }));
    return out;
}

Result<models::Reminder> create(db::Connection& conn, const models::CreateReminderInput& in) {
    std::string id = uuid::v4();
    std::string now = timeutil::now_text();
    const char* kind = in.kind ? kind_text(*in.kind) : "time";
    TRY(deleted_record::check_parent(conn, deleted_record::Kind::contact, in.contact_id));
    TRY(deleted_record::check_parent(conn, deleted_record::Kind::event, in.event_id));
    TRY(conn.execute(
        "INSERT INTO Reminder (id, user_id, contact_id, event_id, trigger_at, kind, dispatched, dismissed, "
        "invitation_token, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, ?7, ?8, ?8)",
        {id, in.user_id, in.contact_id, in.event_id, in.trigger_at, kind, in.invitation_token, now}));
    return read_back(conn, id);
}

Result<models::Reminder> update(db::Connection& conn, const models::UpdateReminderInput& in) {
    // Every column here is required: a value replaces it, null keeps it.
    const std::string now = timeutil::now_text();
    db::SetClause set;
    set.required("trigger_at", in.trigger_at);
    if (in.kind) set.set("kind", kind_text(*in.kind));
    set.required("dispatched", in.dispatched).required("dismissed", in.dismissed);
    // When it changed, for the sync; an update naming nothing stays the
    // syntax error it is.
    if (!set.empty()) set.set("updated_at", now);
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(deleted_record::check_live(conn, deleted_record::Kind::reminder, in.id));
    TRY(set.update_by_id(conn, "Reminder", in.id));
    auto r = read_back(conn, in.id);
    if (!r) return r.error();
    TRY(tx->commit());
    return r;
}

Result<void> remove(db::Connection& conn, const std::string& id) {
    std::string now = timeutil::now_text();
    // A deletion by the user is one not dismissed: an event's lead reminder
    // taken away by the event is both, and only that one is made again when
    // the event wants it (`sync_event_reminder`).  Dismissed when it rang
    // says nothing once the row is deleted.
    TRY(conn.execute(
        "UPDATE Reminder SET deleted_at = ?1, dismissed = 0, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
        {now, id}));
    return success();
}

Result<void> dismiss(db::Connection& conn, const std::string& id) {
    const std::string now = timeutil::now_text();
    TRY(conn.execute("UPDATE Reminder SET dismissed = 1, updated_at = ?2 WHERE id = ?1 AND dismissed IS NOT 1",
                     {id, now}));
    return success();
}

Result<std::vector<models::Reminder>> claim_due_reminders(db::Connection& conn, timeutil::TimePoint now) {
    std::string now_text = timeutil::format_utc(now);
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    std::vector<models::Reminder> due;
    {
        auto st =
            conn.prepare(std::string(kSelect) +
                         " WHERE Reminder.dismissed = 0 AND Reminder.dispatched = 0 AND Reminder.deleted_at IS NULL" +
                         kReadableKinds +
                         " AND (CASE WHEN julianday(Reminder.trigger_at) IS NULL THEN Reminder.trigger_at <= ?1 "
                         "ELSE julianday(Reminder.trigger_at) <= julianday(?1) END)");
        if (!st) return st.error();
        TRY(st->bind(1, now_text));
        auto rows = read_all(*st);
        if (!rows) return rows.error();
        due = std::move(*rows);
    }
    auto mark = conn.prepare("UPDATE Reminder SET dispatched = 1, updated_at = ?2 WHERE id = ?1");
    if (!mark) return mark.error();
    for (const auto& r : due) {
        mark->reset();
        TRY(mark->bind_all({r.id, now_text}));
        TRY(mark->run());
    }
    mark->reset();
    TRY(tx->commit());
    return due;
}

namespace {

// An event's lead-time reminders: "auto-rem-{event id}", and the ones made
// after it was taken away ("auto-rem-{event id}~2", "~3", …).  The newest
// is the one in force; the others stay deleted.
struct LeadRow {
    std::string id;
    std::string trigger_at, kind;
    bool deleted = false, dismissed = false;
    int64_t generation = 0;
};

Result<std::optional<LeadRow>> newest_lead(db::Connection& conn, const std::string& event_id, const std::string& base) {
    auto st = conn.prepare(
        "SELECT id, trigger_at, kind, deleted_at IS NOT NULL AS deleted, dismissed FROM Reminder "
        "WHERE event_id = ?1 AND (id = ?2 OR substr(id, 1, length(?2) + 1) = ?2 || '~')");
    if (!st) return st.error();
    TRY(st->bind_all({event_id, base}));
    std::optional<LeadRow> newest;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        LeadRow r;
        r.id = row.text_at(0).value_or("");
        r.trigger_at = row.text_at(1).value_or("");
        r.kind = row.text_at(2).value_or("");
        r.deleted = row.integer_at(3).value_or(0) != 0;
        r.dismissed = row.integer_at(4).value_or(0) != 0;
        if (r.id.size() > base.size() + 1) {
            try {
                r.generation = std::stoll(r.id.substr(base.size() + 1));
            } catch (const std::exception&) {
                r.generation = 1;
            }
        }
        if (!newest || r.generation > newest->generation) newest = std::move(r);
        return true;
    }));
    return newest;
}

// The id a new lead reminder takes after `newest`.
std::string next_lead_id(const std::string& base, const std::optional<LeadRow>& newest) {
    if (!newest) return base;
    return base + "~" + std::to_string(std::max<int64_t>(newest->generation, 1) + 1);
}

}  // namespace

Result<std::string> lead_reminder_id(db::Connection& conn, const std::string& event_id) {
    const std::string base = "auto-rem-" + event_id;
    TRY_ASSIGN(auto newest, newest_lead(conn, event_id, base));
    if (newest && !newest->deleted) return newest->id;
    return base;
}

Result<std::optional<models::Reminder>> sync_event_reminder(db::Connection& conn, const models::Event& event,
                                                            bool time_moved) {
    const std::string base = "auto-rem-" + event.id;
    using Out = std::optional<models::Reminder>;
    const std::string now = timeutil::now_text();
    // Taken away, it is marked deleted (and dismissed: the derivation took
    // it, not the user), so the removal reaches every device.
    auto drop = [&](bool keep_dispatched) -> Result<void> {
        TRY(conn.execute(
            std::string("UPDATE Reminder SET deleted_at = ?1, dismissed = 1, updated_at = ?1 WHERE event_id = ?2 AND "
                        "(id = ?3 OR substr(id, 1, length(?3) + 1) = ?3 || '~') AND deleted_at IS NULL") +
                (keep_dispatched ? " AND dispatched = 0" : ""),
            {now, event.id, base}));
        return success();
    };
    // A finished or removed event reminds no more; one already announced stays as history.
    if (event.archived_at || event.deleted_at) {
        TRY(drop(true));
        return Out();
    }
    // A lead of 0 reminds at the start itself; no lead or a negative one reminds never.
    if (!event.reminder_lead_minutes || *event.reminder_lead_minutes < 0) {
        TRY(drop(false));
        return Out();
    }
    const int64_t lead = *event.reminder_lead_minutes;
    std::string parse_error;
    auto start = timeutil::parse_rfc3339_offset(event.start_at, &parse_error);
    if (!start) {
        TRY(drop(false));
        return Error::sqlite_text(parse_error);
    }
    auto due = timeutil::add_checked(start->instant, -lead, 60000, start->offset_minutes);
    if (!due) {
        TRY(drop(false));
        return Error::message("reminder lead of " + std::to_string(lead) + " minutes before " + event.start_at +
                              " is out of range");
    }
    std::string trigger = timeutil::format_rfc3339(*due, start->offset_minutes);

    TRY_ASSIGN(auto newest, newest_lead(conn, event.id, base));
    // Unchanged trigger, or a time that did not move: the row and its flags
    // stay as they are; one the user deleted stays deleted.
    if (newest && newest->kind == "time" && (newest->trigger_at == trigger || !time_moved)) {
        if (newest->deleted && !newest->dismissed) return Out();
        if (!newest->deleted) {
            auto r = read_back(conn, newest->id);
            if (!r) return r.error();
            return Out(std::move(*r));
        }
    }
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    std::string id = base;
    if (newest && !newest->deleted) {
        // Moved: the same row, announced afresh.
        id = newest->id;
        TRY(conn.execute(
            "UPDATE Reminder SET trigger_at = ?1, kind = 'time', dispatched = 0, dismissed = 0, created_at = ?2, "
            "updated_at = ?2 WHERE id = ?3",
            {trigger, now, id}));
    } else {
        // Wanted again after it was taken away: a row of its own, since a
        // deleted row is never brought back (the other devices keep its
        // deletion).
        id = next_lead_id(base, newest);
        TRY(conn.execute(
            "INSERT INTO Reminder (id, user_id, event_id, trigger_at, kind, dispatched, dismissed, created_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, 'time', 0, 0, ?5, ?5)",
            {id, event.user_id, event.id, trigger, now}));
    }
    auto r = read_back(conn, id);
    if (!r) return r.error();
    TRY(tx->commit());
    return Out(std::move(*r));
}

}  // namespace business::reminder

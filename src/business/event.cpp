#include "business/event.hpp"

#include <sqlite3.h>

#include "business/reminder.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::event {

namespace {

const char* const kSelect =
    "SELECT Event.id, Event.user_id, Event.title, Event.event_type, Event.start_at, Event.end_at, "
    "Event.location, Event.contact_id, Event.project_id, Event.reminder_lead_minutes, Event.archived_at, "
    "Event.created_at, Event.updated_at, Event.deleted_at, c.nickname AS contact_nickname, p.title AS "
    "project_title FROM Event LEFT JOIN \"Contact\" c ON c.id = Event.contact_id AND c.user_id = Event.user_id "
    "LEFT JOIN \"Project\" p ON p.id = Event.project_id AND p.user_id = Event.user_id";

Result<models::Event> read_one(db::Connection& conn, const char* condition, const std::string& id) {
    auto st = conn.prepare(std::string(kSelect) + condition);
    if (!st) return st.error();
    TRY(st->bind(1, id));
    auto has = st->step();
    if (!has) return has.error();
    if (!*has) return Error::not_found();
    return row_to_event(*st);
}

std::vector<models::Event> read_all(db::Statement& st) {
    std::vector<models::Event> out;
    for (;;) {
        auto has = st.step();
        if (!has || !*has) break;
        auto e = row_to_event(st);
        if (e) out.push_back(std::move(*e));
    }
    return out;
}

// The lead-time reminder follows every create and update, inside the
// caller's transaction: when it cannot be derived (a start without a zone,
// a lead out of range) the whole change is refused and rolled back.
Result<void> derive_reminder(db::Connection& conn, const models::Event& e) {
    auto r = reminder::sync_event_reminder(conn, e);
    if (!r) return r.error();
    return success();
}

}  // namespace

#define READ(field, reader, column)   \
    do {                              \
        auto v_ = row.reader(column); \
        if (!v_) return v_.error();   \
        r.field = std::move(*v_);     \
    } while (0)

Result<models::Event> row_to_event(const db::Statement& row) {
    models::Event r;
    READ(id, text, "id");
    READ(user_id, text, "user_id");
    READ(title, text, "title");
    READ(event_type, text, "event_type");
    READ(start_at, text, "start_at");
    READ(end_at, opt_text, "end_at");
    READ(location, opt_text, "location");
    READ(contact_id, opt_text, "contact_id");
    READ(project_id, opt_text, "project_id");
    READ(reminder_lead_minutes, opt_integer, "reminder_lead_minutes");
    READ(archived_at, opt_text, "archived_at");
    READ(created_at, text, "created_at");
    READ(updated_at, text, "updated_at");
    int i = row.column_index("deleted_at");
    if (i >= 0 && row.column_type(i) == SQLITE_TEXT) r.deleted_at = row.text_at(i);
    READ(contact_nickname, opt_text, "contact_nickname");
    READ(project_title, opt_text, "project_title");
    return r;
}
#undef READ

Result<models::Event> get(db::Connection& conn, const std::string& id) {
    return read_one(conn, " WHERE Event.id = ?1 AND Event.deleted_at IS NULL", id);
}

Result<std::vector<models::Event>> get_upcoming(db::Connection& conn, const std::string& user_id,
                                                std::optional<int64_t> limit) {
    std::string now = timeutil::now_text();
    auto st = conn.prepare(std::string(kSelect) +
                           " WHERE Event.user_id = ?1 AND Event.start_at >= ?2 AND Event.archived_at IS NULL AND "
                           "Event.deleted_at IS NULL ORDER BY Event.start_at ASC LIMIT ?3");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, now, limit.value_or(5)}));
    return read_all(*st);
}

Result<std::vector<models::Event>> list(db::Connection& conn, const std::string& user_id, const ListFilter& f) {
    std::string sql = std::string(kSelect) + " WHERE Event.user_id = ?1";
    std::vector<db::Value> params{db::Value(user_id)};
    auto filter = [&](const char* text, const std::optional<std::string>& v) {
        if (!v) return;
        sql += text + std::to_string(params.size() + 1);
        params.emplace_back(*v);
    };
    filter(" AND Event.contact_id = ?", f.contact_id);
    filter(" AND Event.project_id = ?", f.project_id);
    filter(" AND Event.start_at >= ?", f.start_after);
    filter(" AND Event.start_at <= ?", f.start_before);
    if (f.archived && *f.archived == "all") {
    } else if (f.archived && (*f.archived == "true" || *f.archived == "1")) {
        sql += " AND Event.archived_at IS NOT NULL";
    } else {
        sql += " AND Event.archived_at IS NULL";
    }
    sql += " AND Event.deleted_at IS NULL ORDER BY Event.start_at ASC LIMIT ?" + std::to_string(params.size() + 1);
    params.emplace_back(f.limit.value_or(100));
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    return read_all(*st);
}

Result<models::Event> create(db::Connection& conn, const models::CreateEventInput& in) {
    std::string id = uuid::v4();
    std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(conn.execute(
        "INSERT INTO Event (id, user_id, title, event_type, start_at, end_at, location, contact_id, project_id, "
        "reminder_lead_minutes, archived_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, ?11, ?12, ?13)",
        {id, in.user_id, in.title, in.event_type, in.start_at, in.end_at, in.location, in.contact_id, in.project_id,
         in.reminder_lead_minutes, nullptr, now, now}));
    auto e = read_one(conn, " WHERE Event.id = ?1", id);
    if (!e) return e.error();
    TRY(derive_reminder(conn, *e));
    TRY(tx->commit());
    return e;
}

Result<models::Event> update(db::Connection& conn, const models::UpdateEventInput& in) {
    std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();

    std::optional<std::string> previous_mark;
    {
        auto st = conn.prepare("SELECT archived_at FROM Event WHERE id = ?1");
        if (st && st->bind(1, in.id)) {
            auto has = st->step();
            if (has && *has) {
                auto v = st->opt_text("archived_at");
                if (v) previous_mark = std::move(*v);
            }
        }
    }

    std::string sql = "UPDATE Event SET ";
    std::vector<db::Value> params;
    auto piece = [&](const char* column, db::Value v) {
        if (!params.empty()) sql += ", ";
        sql += column;
        sql += " = ?" + std::to_string(params.size() + 1);
        params.push_back(v);
    };
    auto required = [&](const char* column, const std::optional<std::string>& f) {
        if (f) piece(column, db::Value(*f));
    };
    auto clearable = [&](const char* column, const models::Field<std::string>& f) {
        if (f.has_value())
            piece(column, db::Value(f.value()));
        else if (f.is_null())
            piece(column, db::Value());
    };
    required("title", in.title);
    required("event_type", in.event_type);
    required("start_at", in.start_at);
    clearable("end_at", in.end_at);
    clearable("location", in.location);
    clearable("contact_id", in.contact_id);
    clearable("project_id", in.project_id);
    if (in.reminder_lead_minutes.has_value())
        piece("reminder_lead_minutes", db::Value(in.reminder_lead_minutes.value()));
    else if (in.reminder_lead_minutes.is_null())
        piece("reminder_lead_minutes", db::Value());
    clearable("archived_at", in.archived_at);
    piece("updated_at", db::Value(now));
    sql += " WHERE id = ?" + std::to_string(params.size() + 1);
    params.emplace_back(in.id);
    {
        auto st = conn.prepare(sql);
        if (!st) return st.error();
        TRY(st->bind_all(params));
        TRY(st->run());
    }
    auto e = read_one(conn, " WHERE Event.id = ?1", in.id);
    if (!e) return e.error();

    // First archiving: log the event as an 'archive' interaction and carry its notes over.
    bool archived_now = e->archived_at && !e->archived_at->empty();
    bool was_archived = previous_mark && !previous_mark->empty();
    if (archived_now && !was_archived) {
        const std::string& occurred = (e->end_at && !e->end_at->empty()) ? *e->end_at : *e->archived_at;
        std::string interaction_id = uuid::v4();
        std::string created = timeutil::now_text();
        std::optional<std::string> contact;
        if (e->contact_id && !e->contact_id->empty()) contact = e->contact_id;
        // Archiving again after an un-archive finds the first interaction in place.
        auto inserted = conn.execute(
            "INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, channel, summary, "
            "source, source_ref, created_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, NULL, ?6, 'archive', ?4, ?7) "
            "ON CONFLICT DO NOTHING",
            {interaction_id, e->user_id, contact, in.id, occurred, e->title, created});
        if (!inserted) return inserted.error();
        if (*inserted > 0) {
            TRY(conn.execute(
                "INSERT OR IGNORE INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, created_at) SELECT "
                "lower(hex(randomblob(16))), ne.note_id, ne.user_id, 'interaction', ?1, ?2 FROM NoteEntity ne "
                "WHERE ne.user_id = ?3 AND ne.entity_type = 'event' AND ne.entity_id = ?4",
                {interaction_id, created, e->user_id, in.id}));
        }
    }
    TRY(derive_reminder(conn, *e));
    TRY(tx->commit());
    return e;
}

Result<void> remove(db::Connection& conn, const std::string& id) {
    std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(conn.execute("UPDATE Event SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                     {now, id}));
    TRY(conn.execute("UPDATE Reminder SET deleted_at = ?1 WHERE event_id = ?2 AND deleted_at IS NULL", {now, id}));
    return tx->commit();
}

}  // namespace business::event

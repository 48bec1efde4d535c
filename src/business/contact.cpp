#include "business/contact.hpp"

#include <sqlite3.h>

#include <deque>

#include "business/keep_in_touch.hpp"
#include "util/log.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::contact {

namespace {

// Columns that never make the row unreadable: text when they hold text,
// an integer when they hold an integer, null otherwise (missing included).
std::optional<std::string> lenient_text(const db::Statement& row, const char* name) {
    int i = row.column_index(name);
    if (i < 0 || row.column_type(i) != SQLITE_TEXT) return std::nullopt;
    return row.text_at(i);
}
std::optional<int64_t> lenient_integer(const db::Statement& row, const char* name) {
    int i = row.column_index(name);
    if (i < 0 || row.column_type(i) != SQLITE_INTEGER) return std::nullopt;
    return row.integer_at(i);
}

#define READ(field, reader, column)   \
    do {                              \
        auto v_ = row.reader(column); \
        if (!v_) return v_.error();   \
        c.field = std::move(*v_);     \
    } while (0)

Result<models::Contact> read_back(db::Connection& conn, const std::string& id) {
    auto st = conn.prepare("SELECT * FROM Contact WHERE id = ?1");
    if (!st) return st.error();
    TRY(st->bind(1, id));
    auto has = st->step();
    if (!has) return has.error();
    if (!*has) return Error::not_found();
    auto c = row_to_contact(*st);
    if (!c) return c.error();
    auto tags = load_tags_for_contact(conn, c->id);
    if (!tags) return tags.error();
    c->tags = std::move(*tags);
    return c;
}

Result<void> insert_tag_links(db::Connection& conn, const std::string& user_id, const std::string& contact_id,
                              const std::vector<std::string>& tag_ids) {
    auto st = conn.prepare("INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES (?1, ?2, ?3)");
    if (!st) return st.error();
    for (const auto& tag_id : tag_ids) {
        st->reset();
        TRY(st->bind_all({user_id, contact_id, tag_id}));
        TRY(st->run());
    }
    return success();
}

}  // namespace

Result<models::Contact> row_to_contact(const db::Statement& row) {
    models::Contact c;
    READ(id, text, "id");
    READ(user_id, text, "user_id");
    READ(nickname, text, "nickname");
    READ(name, opt_text, "name");
    READ(company, opt_text, "company");
    READ(title, opt_text, "title");
    READ(address, opt_text, "address");
    READ(email, opt_text, "email");
    READ(phone, opt_text, "phone");
    READ(wechat, opt_text, "wechat");
    READ(importance, text, "importance");
    READ(last_interaction_at, text, "last_interaction_at");
    READ(keep_in_touch_cadence_days, opt_integer, "keep_in_touch_cadence_days");
    READ(created_at, text, "created_at");
    READ(updated_at, text, "updated_at");
    c.deleted_at = lenient_text(row, "deleted_at");
    c.avatar_storage_key = lenient_text(row, "avatar_storage_key");
    c.avatar_mime = lenient_text(row, "avatar_mime");
    c.avatar_width = lenient_integer(row, "avatar_width");
    c.avatar_height = lenient_integer(row, "avatar_height");
    c.avatar_alt_text = lenient_text(row, "avatar_alt_text");
    return c;
}
#undef READ

namespace {

// Soft-deleted tags are no longer the contact's tags, even while a link remains.
const char* const kTagsOfContact =
    "SELECT t.id, t.user_id, t.name, t.color, t.created_at FROM Tag t INNER JOIN ContactTag ct ON ct.tag_id = "
    "t.id WHERE ct.contact_id = ?1 AND t.deleted_at IS NULL ORDER BY t.name ASC";

Result<std::vector<models::Tag>> read_tags(db::Statement& st, const std::string& contact_id) {
    st.reset();
    TRY(st.bind(1, contact_id));
    std::vector<models::Tag> tags;
    for (;;) {
        auto has = st.step();
        if (!has) return has.error();
        if (!*has) break;
        models::Tag t;
        auto id = st.text("id");
        if (!id) return id.error();
        auto user = st.text("user_id");
        if (!user) return user.error();
        auto name = st.text("name");
        if (!name) return name.error();
        auto color = st.opt_text("color");
        if (!color) return color.error();
        auto created = st.text("created_at");
        if (!created) return created.error();
        t.id = std::move(*id);
        t.user_id = std::move(*user);
        t.name = std::move(*name);
        t.color = std::move(*color);
        t.created_at = std::move(*created);
        tags.push_back(std::move(t));
    }
    st.reset();
    return tags;
}

}  // namespace

Result<std::vector<models::Tag>> load_tags_for_contact(db::Connection& conn, const std::string& contact_id) {
    auto st = conn.prepare(kTagsOfContact);
    if (!st) return st.error();
    return read_tags(*st, contact_id);
}

Result<void> hydrate_tags(db::Connection& conn, std::vector<models::Contact>& contacts) {
    if (contacts.empty()) return success();
    // One query per contact, prepared once.
    auto st = conn.prepare(kTagsOfContact);
    if (!st) return st.error();
    for (auto& c : contacts) {
        auto tags = read_tags(*st, c.id);
        if (!tags) return tags.error();
        c.tags = std::move(*tags);
    }
    return success();
}

Result<models::Contact> get(db::Connection& conn, const std::string& id) {
    auto st = conn.prepare("SELECT * FROM Contact WHERE id = ?1 AND deleted_at IS NULL");
    if (!st) return st.error();
    TRY(st->bind(1, id));
    auto has = st->step();
    if (!has) return has.error();
    if (!*has) return Error::not_found();
    auto c = row_to_contact(*st);
    if (!c) return c.error();
    auto tags = load_tags_for_contact(conn, c->id);
    if (!tags) return tags.error();
    c->tags = std::move(*tags);
    return c;
}

namespace {

enum class Order { nickname, created_at, last_interaction_at, updated_at };

Order order_of(const std::string& sort_by) {
    if (sort_by == "nickname") return Order::nickname;
    if (sort_by == "created_at") return Order::created_at;
    if (sort_by == "last_interaction_at") return Order::last_interaction_at;
    return Order::updated_at;
}

const char* order_clause(Order o) {
    switch (o) {
        case Order::nickname:
            return " ORDER BY nickname COLLATE NOCASE ASC, id ASC";
        case Order::created_at:
            return " ORDER BY created_at DESC, id ASC";
        case Order::last_interaction_at:
            return " ORDER BY last_interaction_at DESC NULLS LAST, created_at DESC, id ASC";
        case Order::updated_at:
            break;
    }
    return " ORDER BY updated_at DESC, id ASC";
}

// The sort keys of the row a cursor names, for continuing after it in an
// order other than updated_at.
struct CursorRow {
    std::optional<std::string> nickname, created_at, last_interaction_at;
};
std::optional<CursorRow> cursor_row(db::Connection& conn, const std::string& id) {
    auto st = conn.prepare("SELECT nickname, created_at, last_interaction_at FROM Contact WHERE id = ?1");
    if (!st || !st->bind(1, id)) return std::nullopt;
    auto has = st->step();
    if (!has || !*has) return std::nullopt;
    CursorRow r;
    auto n = st->opt_text("nickname");
    auto c = st->opt_text("created_at");
    auto l = st->opt_text("last_interaction_at");
    if (!n || !c || !l) return std::nullopt;
    r.nickname = std::move(*n);
    r.created_at = std::move(*c);
    r.last_interaction_at = std::move(*l);
    return r;
}

}  // namespace

Result<Page> list(db::Connection& conn, const models::ListContactsParams& p) {
    std::string sql = "SELECT * FROM Contact WHERE user_id = ?1 AND deleted_at IS NULL";
    std::deque<std::string> held;  // texts the bound values point into
    std::vector<db::Value> params{db::Value(p.user_id)};
    auto next = [&] { return std::to_string(params.size() + 1); };
    auto add = [&](std::string text) {
        held.push_back(std::move(text));
        params.emplace_back(held.back());
    };

    if (p.search && !p.search->empty()) {
        std::string n = next();
        sql += " AND (nickname LIKE ?" + n + " OR name LIKE ?" + n + " OR company LIKE ?" + n + ")";
        add("%" + *p.search + "%");
    }
    if (p.importance) {
        sql += " AND importance = ?" + next();
        add(*p.importance);
    }
    if (p.tag_id) {
        // The same rows as "id IN (SELECT contact_id FROM ContactTag WHERE tag_id = ?)", written so
        // that the page's order index is walked and each row probes the link's key.
        sql +=
            " AND EXISTS (SELECT 1 FROM ContactTag WHERE ContactTag.contact_id = Contact.id AND "
            "ContactTag.tag_id = ?" +
            next() + ")";
        add(*p.tag_id);
    }
    Order order = order_of(p.sort_by);
    if (p.cursor) {
        const std::string& cur = *p.cursor;
        size_t comma = cur.find(',');
        if (comma != std::string::npos) {
            std::string time = cur.substr(0, comma);
            size_t comma2 = cur.find(',', comma + 1);
            std::string id =
                cur.substr(comma + 1, comma2 == std::string::npos ? std::string::npos : comma2 - comma - 1);
            // The cursor carries updated_at and id whatever the order; under the
            // other orders continue after the cursor's own row in that order.
            std::optional<CursorRow> row;
            if (order != Order::updated_at) row = cursor_row(conn, id);
            std::string a = next();
            std::string b = std::to_string(params.size() + 2);
            std::string c = std::to_string(params.size() + 3);
            if (row && order == Order::nickname && row->nickname) {
                sql += " AND (nickname COLLATE NOCASE > ?" + a + " OR (nickname COLLATE NOCASE = ?" + a +
                       " AND id > ?" + b + "))";
                add(*row->nickname);
                add(id);
            } else if (row && order == Order::created_at && row->created_at) {
                sql += " AND (created_at < ?" + a + " OR (created_at = ?" + a + " AND id > ?" + b + "))";
                add(*row->created_at);
                add(id);
            } else if (row && order == Order::last_interaction_at && row->last_interaction_at && row->created_at) {
                sql += " AND (last_interaction_at < ?" + a +
                       " OR last_interaction_at IS NULL OR (last_interaction_at = ?" + a + " AND (created_at < ?" + b +
                       " OR (created_at = ?" + b + " AND id > ?" + c + "))))";
                add(*row->last_interaction_at);
                add(*row->created_at);
                add(id);
            } else if (row && order == Order::last_interaction_at && !row->last_interaction_at && row->created_at) {
                // The cursor's row is in the tail of rows without an interaction
                // time (synced rows until the next start): continue inside it.
                sql += " AND last_interaction_at IS NULL AND (created_at < ?" + a + " OR (created_at = ?" + a +
                       " AND id > ?" + b + "))";
                add(*row->created_at);
                add(id);
            } else {
                sql += " AND (updated_at < ?" + a + " OR (updated_at = ?" + a + " AND id > ?" + b + "))";
                add(time);
                add(id);
            }
        }
    }
    sql += order_clause(order);
    int64_t size = p.limit < 1 ? 20 : (p.limit > 200 ? 200 : p.limit);
    sql += " LIMIT ?";
    params.emplace_back(size + 1);

    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    Page page;
    for (;;) {
        auto has = st->step();
        if (!has || !*has) break;
        auto c = row_to_contact(*st);
        if (c) page.items.push_back(std::move(*c));
    }
    TRY(hydrate_tags(conn, page.items));
    if (static_cast<int64_t>(page.items.size()) > size) {
        page.has_more = true;
        page.items.resize(static_cast<size_t>(size));
    }
    return page;
}

Result<models::Contact> create(db::Connection& conn, const models::CreateContactInput& in) {
    std::string id = uuid::v4();
    std::string now = timeutil::now_text();
    std::string importance = in.importance.value_or("low");
    std::optional<int64_t> cadence;
    if (in.keep_in_touch_cadence_days && *in.keep_in_touch_cadence_days >= 1) cadence = in.keep_in_touch_cadence_days;

    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    auto inserted = conn.execute(
        "INSERT INTO Contact (id, user_id, nickname, name, company, title, address, email, phone, wechat, "
        "importance, keep_in_touch_cadence_days, last_interaction_at, created_at, updated_at) VALUES (?1, ?2, "
        "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
        {id, in.user_id, in.nickname, in.name, in.company, in.title, in.address, in.email, in.phone, in.wechat,
         importance, cadence, now, now, now});
    if (!inserted) return inserted.error();
    if (in.tag_ids) TRY(insert_tag_links(conn, in.user_id, id, *in.tag_ids));
    auto c = read_back(conn, id);
    if (!c) return c.error();
    TRY(tx->commit());
    return c;
}

Result<models::Contact> update(db::Connection& conn, const models::UpdateContactInput& in) {
    std::string now = timeutil::now_text();
    // The contact must exist before anything is written.
    auto owner_st = conn.prepare("SELECT user_id FROM Contact WHERE id = ?1");
    if (!owner_st) return owner_st.error();
    TRY(owner_st->bind(1, in.id));
    auto has = owner_st->step();
    if (!has) return has.error();
    if (!*has) return Error::not_found();
    auto owner = owner_st->text("user_id");
    if (!owner) return owner.error();

    std::string sql = "UPDATE Contact SET ";
    std::vector<db::Value> params;
    std::deque<std::string> held;
    bool first = true;
    auto assign = [&](const char* column, db::Value v) {
        if (!first) sql += ", ";
        first = false;
        sql += column;
        sql += " = ?" + std::to_string(params.size() + 1);
        params.push_back(v);
    };
    // Required texts: a value replaces, null keeps.
    auto required = [&](const char* column, const std::optional<std::string>& f) {
        if (f) assign(column, db::Value(*f));
    };
    // Optional texts: a value replaces, null clears.
    auto optional = [&](const char* column, const models::Field<std::string>& f) {
        if (f.has_value())
            assign(column, db::Value(f.value()));
        else if (f.is_null())
            assign(column, db::Value());
    };
    required("nickname", in.nickname);
    optional("name", in.name);
    optional("company", in.company);
    optional("title", in.title);
    optional("address", in.address);
    optional("email", in.email);
    optional("phone", in.phone);
    optional("wechat", in.wechat);
    required("importance", in.importance);
    if (in.keep_in_touch_cadence_days.has_value() && in.keep_in_touch_cadence_days.value() >= 1)
        assign("keep_in_touch_cadence_days", db::Value(in.keep_in_touch_cadence_days.value()));
    else if (in.keep_in_touch_cadence_days.given())
        assign("keep_in_touch_cadence_days", db::Value());
    assign("updated_at", db::Value(now));
    sql += " WHERE id = ?" + std::to_string(params.size() + 1);
    params.emplace_back(in.id);

    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    TRY(st->run());
    if (in.tag_ids) {
        TRY(conn.execute("DELETE FROM ContactTag WHERE contact_id = ?1", {in.id}));
        TRY(insert_tag_links(conn, *owner, in.id, *in.tag_ids));
    }
    auto planned = keep_in_touch::schedule_for_contact(conn, in.id);
    if (!planned) applog::line("contact", std::string("keep_in_touch reschedule failed: ") + planned.error().to_text());
    auto c = read_back(conn, in.id);
    if (!c) return c.error();
    TRY(tx->commit());
    return c;
}

Result<void> remove(db::Connection& conn, const std::string& id) {
    std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(conn.execute("UPDATE Contact SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                     {now, id}));
    TRY(conn.execute("DELETE FROM ContactTag WHERE contact_id = ?1", {id}));
    return tx->commit();
}

}  // namespace business::contact

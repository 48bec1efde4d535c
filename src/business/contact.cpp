#include "business/contact.hpp"

#include "business/link_times.hpp"

#include <map>
#include <set>

#include "business/deleted_record.hpp"
#include "business/keep_in_touch.hpp"
#include "business/tag.hpp"
#include "util/log.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::contact {

namespace {

Result<models::Contact> read_back(db::Connection& conn, const std::string& id) {
    auto st = conn.prepare("SELECT * FROM Contact WHERE id = ?1");
    if (!st) return st.error();
    TRY(st->bind(1, id));
    TRY_ASSIGN(auto c, db::first_row(*st, row_to_contact));
    TRY_ASSIGN(c.tags, load_tags_for_contact(conn, c.id));
    return c;
}

// Makes the contact's tags exactly `tag_ids`.  A tag it keeps keeps its
// row untouched; one it loses stays as a row marked deleted, so the removal
// travels with the sync; one it lost before comes back in its row, added
// now.  A tag new to the contact is inserted (a tag that does not exist,
// or a new one listed twice, fails on the table's keys).
Result<void> set_tag_links(db::Connection& conn, const std::string& user_id, const std::string& contact_id,
                           const std::vector<std::string>& tag_ids, const std::string& now) {
    std::map<std::string, bool> held;  // tag id -> still on the contact
    {
        auto st = conn.prepare("SELECT tag_id, deleted_at IS NULL FROM ContactTag WHERE contact_id = ?1");
        if (!st) return st.error();
        TRY(st->bind(1, contact_id));
        TRY(db::for_each_row(*st, [&](const db::Statement& row) {
            if (auto tag = row.text_at(0)) held.emplace(std::move(*tag), row.integer_at(1).value_or(0) != 0);
        }));
    }
    const std::set<std::string> wanted(tag_ids.begin(), tag_ids.end());
    for (const auto& [tag_id, live] : held) {
        if (live == (wanted.count(tag_id) > 0)) continue;
        static const std::string put_back =
            "UPDATE ContactTag SET deleted_at = NULL, added_at = " + link_times::put_on_again("added_at", "?1") +
            " WHERE contact_id = ?2 AND tag_id = ?3";
        TRY(conn.execute(
            live ? "UPDATE ContactTag SET deleted_at = ?1 WHERE contact_id = ?2 AND tag_id = ?3" : put_back,
            {now, contact_id, tag_id}));
    }
    auto put = conn.prepare("INSERT INTO ContactTag (user_id, contact_id, tag_id, added_at) VALUES (?1, ?2, ?3, ?4)");
    if (!put) return put.error();
    for (const auto& tag_id : tag_ids) {
        if (held.count(tag_id)) continue;
        put->reset();
        TRY(put->bind_all({user_id, contact_id, tag_id, now}));
        TRY(put->run());
    }
    return success();
}

// A tag deleted (here, or elsewhere while the page's picker still showed
// it) is put on no contact; one the contact still has stays on it.
Result<void> check_new_tags(db::Connection& conn, const std::string& contact_id,
                            const std::vector<std::string>& tag_ids) {
    for (const auto& tag_id : tag_ids) {
        TRY_ASSIGN(int64_t kept,
                   conn.query_int("SELECT COUNT(*) FROM ContactTag WHERE contact_id = ?1 AND tag_id = ?2 AND "
                                  "deleted_at IS NULL",
                                  {contact_id, tag_id}));
        if (kept == 0) TRY(deleted_record::check_parent(conn, deleted_record::Kind::tag, tag_id));
    }
    return success();
}

}  // namespace

Result<models::Contact> row_to_contact(const db::Statement& row) {
    models::Contact c;
    std::optional<std::string> last;
    db::RowReader r(row);
    r.text("id", c.id)
        .text("user_id", c.user_id)
        .text("nickname", c.nickname)
        .opt_text("name", c.name)
        .opt_text("company", c.company)
        .opt_text("title", c.title)
        .opt_text("address", c.address)
        .opt_text("email", c.email)
        .opt_text("phone", c.phone)
        .opt_text("wechat", c.wechat)
        .text("importance", c.importance)
        .opt_text("last_interaction_at", last)
        .opt_integer("keep_in_touch_cadence_days", c.keep_in_touch_cadence_days)
        .text("created_at", c.created_at)
        .text("updated_at", c.updated_at)
        // Columns that never make the row unreadable.
        .lenient_text("deleted_at", c.deleted_at)
        .lenient_text("avatar_storage_key", c.avatar_storage_key)
        .lenient_text("avatar_mime", c.avatar_mime)
        .lenient_integer("avatar_width", c.avatar_width)
        .lenient_integer("avatar_height", c.avatar_height)
        .lenient_text("avatar_alt_text", c.avatar_alt_text);
    if (r.ok()) c.last_interaction_at = last ? std::move(*last) : c.created_at;
    return r.finish(std::move(c));
}

Result<models::Contact> row_to_listed_contact(const db::Statement& row) {
    auto c = row_to_contact(row);
    if (!c) {
        int at = row.column_index("id");
        auto id = at >= 0 ? row.text_at(at) : std::nullopt;
        applog::line("contact", "contact " + id.value_or("(no id)") + " cannot be read: " + c.error().to_text());
    }
    return c;
}

namespace {

// Soft-deleted tags are no longer the contact's tags, even while a link
// remains; nor are the tags taken off the contact (links marked deleted).
const char* const kTagsOfContact =
    "SELECT t.id, t.user_id, t.name, t.color, t.created_at FROM Tag t INNER JOIN ContactTag ct ON ct.tag_id = "
    "t.id WHERE ct.contact_id = ?1 AND ct.deleted_at IS NULL AND t.deleted_at IS NULL ORDER BY t.name ASC";

Result<std::vector<models::Tag>> read_tags(db::Statement& st, const std::string& contact_id) {
    st.reset();
    TRY(st.bind(1, contact_id));
    TRY_ASSIGN(auto tags, db::collect_rows_strict<models::Tag>(st, tag::row_to_tag));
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

Result<void> set_tags(db::Connection& conn, const std::string& user_id, const std::string& contact_id,
                      const std::vector<std::string>& tag_ids) {
    return set_tag_links(conn, user_id, contact_id, tag_ids, timeutil::now_text());
}

Result<models::Contact> get(db::Connection& conn, const std::string& id) {
    auto st = conn.prepare("SELECT * FROM Contact WHERE id = ?1 AND deleted_at IS NULL");
    if (!st) return st.error();
    TRY(st->bind(1, id));
    TRY_ASSIGN(auto c, db::first_row(*st, row_to_contact));
    TRY_ASSIGN(c.tags, load_tags_for_contact(conn, c.id));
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
            // By the instant, whatever offset the time carries ("…Z" or
            // "…+08:00" from an import or a sync); a time that names none
            // after the rest.
            return " ORDER BY last_interaction_instant DESC NULLS LAST, created_at DESC, id ASC";
        case Order::updated_at:
            break;
    }
    return " ORDER BY updated_at DESC, id ASC";
}

// The sort keys of the row a cursor names, for continuing after it in an
// order other than updated_at.
struct CursorRow {
    std::optional<std::string> nickname, created_at, last_interaction_at;
    bool interaction_instant = false;  // whether last_interaction_at names an instant
};
// No row, or a row whose keys cannot be read, gives none (the cursor then
// continues by updated_at); a failing statement fails the list.
Result<std::optional<CursorRow>> cursor_row(db::Connection& conn, const std::string& id) {
    auto st = conn.prepare(
        "SELECT nickname, created_at, last_interaction_at, julianday(last_interaction_at) IS NOT NULL AS instant FROM "
        "Contact WHERE id = ?1");
    if (!st) return st.error();
    TRY(st->bind(1, id));
    std::optional<CursorRow> out;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        CursorRow r;
        db::RowReader read(row);
        read.opt_text("nickname", r.nickname)
            .opt_text("created_at", r.created_at)
            .opt_text("last_interaction_at", r.last_interaction_at);
        r.interaction_instant = row.integer_at(3).value_or(0) != 0;
        if (read.ok()) out = std::move(r);
        return false;  // the first row is the one
    }));
    return out;
}

}  // namespace

// The list's statement is its head, one fixed condition per filter given,
// the cursor's condition and the order.  Every parameter has its own fixed
// number whether or not its condition is used: ?1 the owner, ?2 the search
// pattern, ?3 the importance, ?4 the tag, ?5 to ?7 the cursor's keys, ?8
// the limit.  Each cursor condition leads with a plain bound on the first
// key (implied by the rest), so the order's index is entered at the cursor
// instead of walked from the user's first row.
enum class After { none, updated_at, nickname, created_at, last_interaction_at, no_interaction_tail };

const char* after_condition(After a) {
    switch (a) {
        case After::none:
        case After::last_interaction_at:  // see last_interaction_after
            return "";
        case After::updated_at:
            return " AND updated_at <= ?5 AND (updated_at < ?5 OR (updated_at = ?5 AND id > ?6))";
        case After::nickname:
            return " AND nickname COLLATE NOCASE >= ?5 AND (nickname COLLATE NOCASE > ?5 OR (nickname COLLATE "
                   "NOCASE = ?5 AND id > ?6))";
        case After::created_at:
            return " AND created_at <= ?5 AND (created_at < ?5 OR (created_at = ?5 AND id > ?6))";
        case After::no_interaction_tail:
            // The cursor's row is in the tail of rows without an interaction
            // time (synced rows until the next start): continue inside it.
            return " AND julianday(last_interaction_at) IS NULL AND created_at <= ?5 AND (created_at < ?5 OR "
                   "(created_at = ?5 AND id > ?6))";
    }
    return "";
}

// After a row with an interaction time come, in the order, the rest of its
// time's rows, the earlier times, then the tail without one.  One condition
// joining the three with OR is walked from the user's first row; as three
// parts merged in the order each enters the index at its own start.
std::string last_interaction_after(const std::string& head) {
    return head +
           " AND julianday(last_interaction_at) = julianday(?5) AND created_at <= ?6 AND (created_at < ?6 OR "
           "(created_at = ?6 AND id > ?7)) UNION ALL " +
           head + " AND julianday(last_interaction_at) < julianday(?5) UNION ALL " + head +
           " AND julianday(last_interaction_at) IS NULL";
}

Result<Page> list(db::Connection& conn, const models::ListContactsParams& p) {
    std::string sql =
        "SELECT *, julianday(last_interaction_at) AS last_interaction_instant FROM Contact WHERE user_id = ?1 AND "
        "deleted_at IS NULL";
    std::optional<std::string> pattern;
    if (p.search && !p.search->empty()) {
        sql += " AND (nickname LIKE ?2 OR name LIKE ?2 OR company LIKE ?2)";
        pattern = "%" + *p.search + "%";
    }
    if (p.importance) sql += " AND importance = ?3";
    // The same rows as "id IN (SELECT contact_id FROM ContactTag WHERE tag_id = ?)", written so
    // that the page's order index is walked and each row probes the link's key.
    if (p.tag_id)
        sql +=
            " AND EXISTS (SELECT 1 FROM ContactTag WHERE ContactTag.contact_id = Contact.id AND "
            "ContactTag.tag_id = ?4 AND ContactTag.deleted_at IS NULL)";

    Order order = order_of(p.sort_by);
    After after = After::none;
    std::optional<std::string> key1, key2, key3;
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
            if (order != Order::updated_at) {
                TRY_ASSIGN(row, cursor_row(conn, id));
            }
            if (row && order == Order::nickname && row->nickname) {
                after = After::nickname;
                key1 = row->nickname;
                key2 = id;
            } else if (row && order == Order::created_at && row->created_at) {
                after = After::created_at;
                key1 = row->created_at;
                key2 = id;
            } else if (row && order == Order::last_interaction_at && row->interaction_instant && row->created_at) {
                after = After::last_interaction_at;
                key1 = row->last_interaction_at;
                key2 = row->created_at;
                key3 = id;
            } else if (row && order == Order::last_interaction_at && !row->interaction_instant && row->created_at) {
                after = After::no_interaction_tail;
                key1 = row->created_at;
                key2 = id;
            } else {
                after = After::updated_at;
                key1 = time;
                key2 = id;
            }
        }
    }
    if (after == After::last_interaction_at)
        sql = last_interaction_after(sql);
    else
        sql += after_condition(after);
    sql += order_clause(order);
    sql += " LIMIT ?8";
    int64_t size = p.limit < 1 ? 20 : (p.limit > 200 ? 200 : p.limit);

    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all({p.user_id, pattern, p.importance, p.tag_id, key1, key2, key3, size + 1}));
    Page page;
    TRY_ASSIGN(page.items, db::collect_rows<models::Contact>(*st, row_to_listed_contact));
    TRY(hydrate_tags(conn, page.items));
    if (static_cast<int64_t>(page.items.size()) > size) {
        page.has_more = true;
        page.items.resize(static_cast<size_t>(size));
    }
    return page;
}

namespace {

// The list's filters as conditions on "Contact": ?1 the owner, ?2 the
// search pattern, ?3 the importance, ?4 the tag (the list's numbers).
constexpr const char* kSearchCondition = " AND (nickname LIKE ?2 OR name LIKE ?2 OR company LIKE ?2)";
constexpr const char* kImportanceCondition = " AND importance = ?3";
constexpr const char* kTagCondition =
    " AND EXISTS (SELECT 1 FROM ContactTag WHERE ContactTag.contact_id = Contact.id AND ContactTag.tag_id = ?4 AND "
    "ContactTag.deleted_at IS NULL)";

}  // namespace

Result<ListCounts> list_counts(db::Connection& conn, const models::ListContactsParams& p) {
    std::optional<std::string> pattern;
    if (p.search && !p.search->empty()) pattern = "%" + *p.search + "%";
    // Each statement binds the parameters of the conditions it holds.
    auto prepare = [&](const std::string& head, bool search, bool importance, bool tag,
                       const char* tail) -> Result<db::Statement> {
        std::string sql = head;
        if (search) sql += kSearchCondition;
        if (importance) sql += kImportanceCondition;
        if (tag) sql += kTagCondition;
        auto st = conn.prepare(sql + tail);
        if (!st) return st.error();
        TRY(st->bind(1, p.user_id));
        if (search) TRY(st->bind(2, *pattern));
        if (importance) TRY(st->bind(3, *p.importance));
        if (tag) TRY(st->bind(4, *p.tag_id));
        return st;
    };
    const bool search = pattern.has_value(), importance = p.importance.has_value(), tag = p.tag_id.has_value();
    ListCounts out;

    auto st = prepare("SELECT importance, COUNT(*) AS n FROM Contact WHERE user_id = ?1 AND deleted_at IS NULL", search,
                      false, tag, " GROUP BY importance");
    if (!st) return st.error();
    for (;;) {
        TRY_ASSIGN(bool has, st->step());
        if (!has) break;
        TRY_ASSIGN(int64_t n, st->integer("n"));
        out.importance_all += n;
        const auto level = st->text_at(0);
        if (!level) continue;
        if (*level == "high") out.high = n;
        if (*level == "medium") out.medium = n;
        if (*level == "low") out.low = n;
        if (!importance || *level == *p.importance) out.total += n;
    }

    st = prepare(
        "SELECT ContactTag.tag_id AS tag_id, COUNT(*) AS n FROM ContactTag JOIN Contact ON Contact.id = "
        "ContactTag.contact_id WHERE Contact.user_id = ?1 AND Contact.deleted_at IS NULL AND ContactTag.deleted_at "
        "IS NULL",
        search, importance, false, " GROUP BY ContactTag.tag_id ORDER BY ContactTag.tag_id");
    if (!st) return st.error();
    for (;;) {
        TRY_ASSIGN(bool has, st->step());
        if (!has) break;
        TRY_ASSIGN(std::string id, st->text("tag_id"));
        TRY_ASSIGN(int64_t n, st->integer("n"));
        out.by_tag.emplace_back(std::move(id), n);
    }

    // One figure over the contacts passing the search and the importance.
    auto count = [&](const char* head) -> Result<int64_t> {
        auto one = prepare(head, search, importance, false, "");
        if (!one) return one.error();
        TRY_ASSIGN(bool has, one->step());
        if (!has) return int64_t{0};
        return one->integer("n");
    };
    TRY_ASSIGN(out.tags_all, count("SELECT COUNT(*) AS n FROM Contact WHERE user_id = ?1 AND deleted_at IS NULL"));
    TRY_ASSIGN(out.untagged,
               count("SELECT COUNT(*) AS n FROM Contact WHERE user_id = ?1 AND deleted_at IS NULL AND NOT EXISTS "
                     "(SELECT 1 FROM ContactTag JOIN \"Tag\" ON \"Tag\".id = ContactTag.tag_id WHERE "
                     "ContactTag.contact_id = Contact.id AND ContactTag.deleted_at IS NULL AND \"Tag\".deleted_at IS "
                     "NULL)"));
    return out;
}

Result<DueContacts> keep_in_touch_due(db::Connection& conn, const std::string& user_id, const std::string& before,
                                      int64_t limit) {
    // ?1 the owner, ?2 the instant the reminder falls due before.
    constexpr const char* kDue =
        " FROM Reminder r JOIN Contact ON Contact.id = r.contact_id AND Contact.user_id = r.user_id"
        " WHERE r.user_id = ?1 AND r.kind = 'keep_in_touch' AND r.deleted_at IS NULL"
        " AND julianday(r.trigger_at) < julianday(?2) AND Contact.deleted_at IS NULL"
        " AND (Contact.keep_in_touch_cadence_days >= 1 OR Contact.importance IN ('high', 'medium'))";
    DueContacts out;
    auto st = conn.prepare(std::string("SELECT Contact.*") + kDue +
                           " ORDER BY julianday(r.trigger_at) ASC, Contact.id ASC LIMIT ?3");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, before, limit}));
    TRY_ASSIGN(out.items, db::collect_rows<models::Contact>(*st, row_to_contact));
    TRY(hydrate_tags(conn, out.items));
    TRY_ASSIGN(out.total, conn.query_int(std::string("SELECT COUNT(*)") + kDue, {user_id, before}));
    return out;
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
    if (in.tag_ids) {
        TRY(check_new_tags(conn, id, *in.tag_ids));
        TRY(set_tag_links(conn, in.user_id, id, *in.tag_ids, now));
    }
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
    TRY_ASSIGN(std::string owner,
               db::first_row(*owner_st, [](const db::Statement& row) { return row.text("user_id"); }));

    db::SetClause set;
    set.required("nickname", in.nickname)
        .clearable("name", in.name)
        .clearable("company", in.company)
        .clearable("title", in.title)
        .clearable("address", in.address)
        .clearable("email", in.email)
        .clearable("phone", in.phone)
        .clearable("wechat", in.wechat)
        .required("importance", in.importance);
    // A cadence below one day clears it like null.
    if (in.keep_in_touch_cadence_days.has_value() && in.keep_in_touch_cadence_days.value() >= 1)
        set.set("keep_in_touch_cadence_days", in.keep_in_touch_cadence_days.value());
    else if (in.keep_in_touch_cadence_days.given())
        set.set("keep_in_touch_cadence_days", nullptr);
    set.set("updated_at", now);

    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(deleted_record::check_live(conn, deleted_record::Kind::contact, in.id));
    TRY(set.update_by_id(conn, "Contact", in.id));
    if (in.tag_ids) {
        TRY(check_new_tags(conn, in.id, *in.tag_ids));
        TRY(set_tag_links(conn, owner, in.id, *in.tag_ids, now));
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
    // Its tags come off as any tag does, so the other devices take them off too.
    TRY(conn.execute("UPDATE ContactTag SET deleted_at = ?1 WHERE contact_id = ?2 AND deleted_at IS NULL", {now, id}));
    // Its reminders go with it: none is listed or rings for a contact that is gone.
    TRY(conn.execute(
        "UPDATE Reminder SET deleted_at = ?1, updated_at = ?1 WHERE contact_id = ?2 AND deleted_at IS NULL",
        {now, id}));
    return tx->commit();
}

void to_json(jsonutil::OJson& j, const ListCounts& c) {
    using jsonutil::OJson;
    OJson counts = OJson::array();
    for (const auto& [tag_id, n] : c.by_tag) counts.push_back({{"tag_id", tag_id}, {"count", n}});
    j = OJson::object();
    j["total"] = c.total;
    j["importance"] = {{"all", c.importance_all}, {"high", c.high}, {"medium", c.medium}, {"low", c.low}};
    j["tags"] = {{"all", c.tags_all}, {"untagged", c.untagged}, {"counts", std::move(counts)}};
}

void to_json(jsonutil::OJson& j, const DueContacts& d) {
    j = jsonutil::OJson::object();
    j["items"] = d.items;
    j["total"] = d.total;
}

}  // namespace business::contact

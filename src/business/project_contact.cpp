/*
 * Manages project membership rows. add checks that the project and contact may take a member,
 * finds the project's owner, then upserts the (project, contact) row and reads it back. The list
 * joins live rows to their contacts and fills in tags, and remove stamps deleted_at. None of these
 * opens a transaction of its own, so add's checks and its write run as separate statements on the
 * caller's connection.
 */
#include "business/project_contact.hpp"
#include "business/link_times.hpp"

#include "business/contact.hpp"
#include "business/deleted_record.hpp"
#include "util/time.hpp"

namespace business::project_contact {

Result<models::ProjectContact> row_to_project_contact(const db::Statement& row) {
    models::ProjectContact pc;
    db::RowReader r(row);
    r.text("user_id", pc.user_id)
        .text("project_id", pc.project_id)
        .text("contact_id", pc.contact_id)
        .text("added_at", pc.added_at)
        .opt_text("role", pc.role);
    return r.finish(std::move(pc));
}

Result<models::ProjectContact> add(db::Connection& conn, const std::string& project_id, const std::string& contact_id,
                                   const std::optional<std::string>& role) {
    // A deleted project takes no member, and a deleted contact joins none
    // (a member it is already keeps its role changes).
    TRY(deleted_record::check_parent(conn, deleted_record::Kind::project, project_id));
    // Only a live row of this pair counts, so a removed member is treated as new. A count of 1
    // skips the deleted-contact check, and a count of 0 runs it.
    TRY_ASSIGN(int64_t member, conn.query_int("SELECT COUNT(*) FROM ProjectContact WHERE project_id = ?1 AND "
                                              "contact_id = ?2 AND deleted_at IS NULL",
                                              {project_id, contact_id}));
    if (member == 0) TRY(deleted_record::check_parent(conn, deleted_record::Kind::contact, contact_id));
    std::string user_id;
    {
        // There is no deleted_at filter, so a deleted project's row still yields its user_id here;
        // check_parent above has already ruled on it.
        auto st = conn.prepare("SELECT user_id FROM Project WHERE id = ?1");
        // This starts as not_found, so a query that finds no row gives the same "project {id} not
        // found: " message as a failed one, followed by that error's text.
        Result<std::string> found = Error::not_found();
        if (!st) {
            found = st.error();
        } else if (auto b = st->bind_all({project_id}); !b) {
            found = b.error();
        } else if (auto row = st->step(); !row) {
            found = row.error();
        } else if (*row) {
            found = st->text("user_id");
        }
        if (!found) return Error::invalid_param("project " + project_id + " not found: " + found.error().to_text());
        user_id = std::move(*found);
    }
    {
        // Every failure of this lookup is reported as an invalid parameter carrying the database
        // error's text.
        auto lookup_failed = [](const Error& e) {
            return Error::invalid_param("contact lookup failed: " + e.to_text());
        };
        // Only existence matters and deleted contacts still match, which lets an existing member
        // whose contact was deleted still change its role.
        auto st = conn.prepare("SELECT 1 FROM Contact WHERE id = ?1");
        if (!st) return lookup_failed(st.error());
        if (auto b = st->bind_all({contact_id}); !b) return lookup_failed(b.error());
        auto row = st->step();
        if (!row) return lookup_failed(row.error());
        if (!*row) return Error::invalid_param("contact " + contact_id + " not found");
    }
    TRY(
        // A member removed before comes back in its row, as newly added.
        // Its time (a new member's too) to the millisecond of the program's
        // clock, as the removal's: the sync tells which came later.
        // The role takes the same time: the sync settles a role by when it
        // was last set.
        conn.execute("INSERT INTO ProjectContact (user_id, project_id, contact_id, role, role_at, added_at) VALUES "
                     "(?1, ?2, ?3, ?4, ?5, ?5) "
                     "ON CONFLICT(project_id, contact_id) DO UPDATE SET role = excluded.role, role_at = " +
                         link_times::set_again("role_at", "excluded.role_at") +
                         ", added_at = CASE WHEN "
                         "deleted_at IS NULL THEN added_at ELSE " +
                         link_times::put_on_again("added_at", "?5") + " END, deleted_at = NULL",
                     {user_id, project_id, contact_id, role, timeutil::now_text()}));
    // This reads back by the pair without a deleted_at filter; the upsert has just cleared
    // deleted_at, so this is the live row.
    auto st = conn.prepare(
        "SELECT user_id, project_id, contact_id, role, added_at FROM ProjectContact "
        "WHERE project_id = ?1 AND contact_id = ?2");
    if (!st) return st.error();
    TRY(st->bind_all({project_id, contact_id}));
    return db::first_row(*st, row_to_project_contact);
}

Result<std::vector<models::ProjectContactWithContact>> list_contacts_for_project(db::Connection& conn,
                                                                                 const std::string& project_id) {
    auto st = conn.prepare(
        "SELECT c.*, pc.role, pc.added_at FROM Contact c INNER JOIN ProjectContact pc ON pc.contact_id = c.id "
        "WHERE pc.project_id = ?1 AND pc.deleted_at IS NULL ORDER BY pc.added_at DESC");
    if (!st) return st.error();
    TRY(st->bind_all({project_id}));
    // Two parallel vectors are built: contacts, so hydrate_tags can take them as one batch, and
    // members, holding a placeholder contact at the same index. A skipped row goes into neither,
    // which keeps the indices aligned.
    std::vector<models::Contact> contacts;
    std::vector<models::ProjectContactWithContact> members;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        auto c = contact::row_to_listed_contact(row);
        auto role = row.opt_text("role");
        auto added_at = row.text("added_at");
        if (!c || !role || !added_at) return;  // an unreadable row is skipped
        contacts.push_back(std::move(*c));
        members.push_back(models::ProjectContactWithContact{models::Contact{}, std::move(*role), std::move(*added_at)});
    }));
    // Tags are filled before the contacts are moved into members, and one unreadable tag fails the
    // whole list.
    TRY(contact::hydrate_tags(conn, contacts));
    // contacts[i] pairs with members[i] because every row pushed to both or to neither.
    for (size_t i = 0; i < members.size(); ++i) members[i].contact = std::move(contacts[i]);
    return members;
}

// Only a live row is stamped, so removing twice keeps the first removal's time, and a pair with no
// row changes nothing.
Result<void> remove(db::Connection& conn, const std::string& project_id, const std::string& contact_id) {
    // Kept as a row marked deleted, so the removal reaches the other devices.
    TRY(conn.execute(
        "UPDATE ProjectContact SET deleted_at = ?1 WHERE project_id = ?2 AND contact_id = ?3 AND deleted_at IS NULL",
        {timeutil::now_text(), project_id, contact_id}));
    return success();
}

}  // namespace business::project_contact

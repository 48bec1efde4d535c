// Contacts: reading a contact row, its tags, and the contact operations
// (get, the paged list, create, update, delete).
//
// This module is the one place that turns a "Contact" row into a Contact
// record and attaches its tags; the project member list, the text search
// and the quick entry reuse row_to_contact, hydrate_tags and list.
//
// Threading: every function takes the shared connection; the caller holds
// the Database lock for the whole call.  Writes that span statements run in
// one transaction (a savepoint when the caller already has one open).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "storage/db.hpp"
#include "storage/input_records.hpp"
#include "storage/models.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace business::contact {

// One row of any query that returns the "Contact" columns by name.  The
// tags start empty.  A row without a last-interaction time (a pulled row
// before its time is derived) reads with its creation time in its place.
Result<models::Contact> row_to_contact(const db::Statement& row);
// row_to_contact for the lists, which leave an unreadable row out: its
// failure is also logged under "contact" with the row's id, so a contact
// never goes missing from a list without a word.
Result<models::Contact> row_to_listed_contact(const db::Statement& row);
// The contact's live tags, by name (byte order).  One unreadable tag row
// fails the call.
Result<std::vector<models::Tag>> load_tags_for_contact(db::Connection& conn, const std::string& contact_id);
// Replaces every contact's tags with its stored tags, one query per contact.
Result<void> hydrate_tags(db::Connection& conn, std::vector<models::Contact>& contacts);

Result<models::Contact> get(db::Connection& conn, const std::string& id);

using Page = models::Page<models::Contact>;
// One page of the user's live contacts with their tags, and whether more follow.
Result<Page> list(db::Connection& conn, const models::ListContactsParams& params);

// The true figures of the contacts list under its filters (search, tag,
// importance of params; sort, limit and cursor are not read): the number
// of contacts passing all of them; per importance ("high", "medium",
// "low") and in all, those passing the search and the tag; per tag and in
// all, those passing the search and the importance.
struct ListCounts {
    int64_t total = 0;
    int64_t importance_all = 0;
    int64_t high = 0, medium = 0, low = 0;
    int64_t tags_all = 0;
    int64_t untagged = 0;                                 // of tags_all, those without a live tag
    std::vector<std::pair<std::string, int64_t>> by_tag;  // tag id, count; by tag id
};
// {"total", "importance": {"all", "high", "medium", "low"},
//  "tags": {"all", "untagged", "counts": [{"tag_id", "count"}]}}.
void to_json(jsonutil::OJson& j, const ListCounts& c);
Result<ListCounts> list_counts(db::Connection& conn, const models::ListContactsParams& params);

// The contacts whose keep-in-touch reminder falls due before `before` (an
// instant; overdue ones included), most overdue first, the first `limit`
// of them with their tags, and the number of all such contacts.  Read from
// the keep-in-touch reminders, which hold each contact's next due time;
// only live contacts that still have a cadence count.
struct DueContacts {
    std::vector<models::Contact> items;
    int64_t total = 0;
};
// {"items": [Contact], "total"}.
void to_json(jsonutil::OJson& j, const DueContacts& d);
Result<DueContacts> keep_in_touch_due(db::Connection& conn, const std::string& user_id, const std::string& before,
                                      int64_t limit);

// A contact's tags (tag_ids) are one "ContactTag" row per tag.  Saving the
// tags keeps the rows of the tags kept; a tag taken off stays as a row
// marked deleted (deleted_at), so the removal travels with the sync, and
// every read leaves it out; putting it on again brings its row back, added
// then (added_at).
Result<models::Contact> create(db::Connection& conn, const models::CreateContactInput& input);
// Makes the contact's tags exactly `tag_ids`, as a save with tag_ids does
// (a tag listed twice that the contact did not have fails on the keys).
Result<void> set_tags(db::Connection& conn, const std::string& user_id, const std::string& contact_id,
                      const std::vector<std::string>& tag_ids);
Result<models::Contact> update(db::Connection& conn, const models::UpdateContactInput& input);
// Soft deletion; the tag links go.  Succeeds whether or not a row matched.
Result<void> remove(db::Connection& conn, const std::string& id);

}  // namespace business::contact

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

#include <string>
#include <vector>

#include "storage/db.hpp"
#include "storage/input_records.hpp"
#include "storage/models.hpp"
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

Result<models::Contact> create(db::Connection& conn, const models::CreateContactInput& input);
Result<models::Contact> update(db::Connection& conn, const models::UpdateContactInput& input);
// Soft deletion; the tag links go.  Succeeds whether or not a row matched.
Result<void> remove(db::Connection& conn, const std::string& id);

}  // namespace business::contact

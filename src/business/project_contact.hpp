// Project members: contacts attached to a project with an optional
// free-text role, one "ProjectContact" row per (project, contact).  The
// member list returns each member's whole contact with its tags.  A removed
// member stays as a row marked deleted (deleted_at), so the removal travels
// with the sync; lists leave it out, and adding the contact again brings the
// row back.  Removing every member of a deleted project is the project
// module's.
//
// Operations take the shared connection; the caller holds the Database lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "storage/models.hpp"

namespace business::project_contact {

// Reads user_id, project_id, contact_id, role (text or NULL), added_at.
Result<models::ProjectContact> row_to_project_contact(const db::Statement& row);

// Adds the contact to the project, or changes the role of an existing
// member (no role stores NULL).  The project and the contact must have rows
// (deleted ones count); the member takes the project's user_id.
Result<models::ProjectContact> add(db::Connection& conn, const std::string& project_id, const std::string& contact_id,
                                   const std::optional<std::string>& role);

// The members of a project, newest first, each with its contact and tags.
// A member whose row cannot be read is left out; a tag that cannot be read
// fails the whole list.
Result<std::vector<models::ProjectContactWithContact>> list_contacts_for_project(db::Connection& conn,
                                                                                 const std::string& project_id);

// Marks one member removed; a pair that is not a member is no failure.
Result<void> remove(db::Connection& conn, const std::string& project_id, const std::string& contact_id);

}  // namespace business::project_contact

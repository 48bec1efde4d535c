// Interactions: logged contacts with a person, tied to a contact, an
// action, an event or any mix of them.  Reading rows, lookup, the filtered
// list, create, partial update and soft delete.  Every write derives the
// last-interaction time of the contacts it touches again (see
// storage/last_interaction.hpp) and re-plans their keep-in-touch reminder
// when it moved, in the write's own transaction.
//
// Threading: every function takes the shared connection; the caller holds
// the Database lock for the whole call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "storage/input_records.hpp"
#include "storage/models.hpp"
#include "util/result.hpp"

namespace business::interaction {

// "SELECT <columns> FROM Interaction LEFT JOIN Contact ...": every read
// appends its condition to this text.
extern const char* const kSelect;

Result<models::Interaction> row_to_interaction(const db::Statement& row);
Result<models::Interaction> get(db::Connection& conn, const std::string& id);
Result<std::vector<models::Interaction>> list(db::Connection& conn, const std::string& user_id,
                                              const std::optional<std::string>& contact_id,
                                              const std::optional<std::string>& action_id,
                                              const std::optional<std::string>& event_id, std::optional<int64_t> limit);
// The records list() gives, in its order, handed over one at a time.
Result<void> each_listed(db::Connection& conn, const std::string& user_id, const std::optional<std::string>& contact_id,
                         const std::optional<std::string>& action_id, const std::optional<std::string>& event_id,
                         std::optional<int64_t> limit, const std::function<void(models::Interaction&&)>& fn);
Result<models::Interaction> create(db::Connection& conn, const models::CreateInteractionInput& input);
Result<models::Interaction> update(db::Connection& conn, const models::UpdateInteractionInput& input);
// Soft deletion; succeeds whether or not a row changed.
Result<void> remove(db::Connection& conn, const std::string& id);

// After an interaction of the contact was written (here, and by archiving
// and the start-up bookkeeping): derives the contact's last-interaction
// time again and re-plans its keep-in-touch reminder when it moved.  None
// does nothing.
Result<void> settle_contact(db::Connection& conn, const std::optional<std::string>& contact);

// The id of the interaction that logs an event as a meeting with a contact
// (the start-up bookkeeping's and the archiving's): the same on every
// device, so two devices that log one meeting make one row.
std::string meeting_id(const std::string& event_id, const std::optional<std::string>& contact);

}  // namespace business::interaction

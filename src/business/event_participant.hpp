// Event participants: links of "EntityLink" from an event to a contact
// with the relation "participated" and a role ("organizer", "participant",
// "mentioned" or "referred").  Every add and remove sets the event's main
// contact (Event.contact_id) to the earliest participant, or clears it.
// A removed participant stays as a link marked deleted (deleted_at), so the
// removal travels with the sync; every read leaves it out, and adding the
// contact again brings the link back as the newest.
//
// Threading: every function takes the shared connection; the caller holds
// the Database lock for the whole call.  Add and remove each run in one
// transaction.
#pragma once

#include <string>
#include <vector>

#include "storage/db.hpp"
#include "storage/models.hpp"
#include "util/result.hpp"

namespace business::event_participant {

Result<models::EntityLink> row_to_entity_link(const db::Statement& row);
Result<models::EntityLink> add(db::Connection& conn, const std::string& event_id, const std::string& contact_id,
                               const std::string& role);
Result<std::vector<models::EntityLink>> list(db::Connection& conn, const std::string& event_id,
                                             const std::string& user_id);
// Marks the participant link deleted and re-picks the main contact; no link is
// "Query returned no rows".
Result<void> remove(db::Connection& conn, const std::string& event_id, const std::string& contact_id,
                    const std::string& user_id);
Result<void> set_role(db::Connection& conn, const std::string& event_id, const std::string& contact_id,
                      const std::string& role, const std::string& user_id);
Result<void> sync_main_participant(db::Connection& conn, const std::string& event_id, const std::string& user_id);

// The most participants one event takes.
inline constexpr size_t kMaxParticipants = 1'000;

// Makes the event's live participants the chosen contacts, in their order,
// inside the caller's transaction: the stored links that already begin the
// list stay, every other live link goes, and the rest are added in order.
// Links to deleted contacts are left as they are and never made again; a
// contact that is not the owner's fails the whole change.  The main contact
// becomes the first live chosen contact, or none.
Result<void> replace_all(db::Connection& conn, const std::string& event_id, const std::string& owner,
                         const std::vector<std::string>& chosen);

// The event's participants in order with their names, in one query: the
// links, or the main contact alone when the event has none.
Result<std::vector<models::EventParticipant>> named(db::Connection& conn, const std::string& event_id,
                                                    const std::string& owner);

}  // namespace business::event_participant

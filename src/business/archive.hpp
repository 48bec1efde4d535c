// Figures and restores over the archive: how many actions, events and
// projects a user has archived (in all and within the last 30 days), and
// the undo of the last 30 days' archiving for one kind.
//
// An archived row is the user's own, not soft-deleted, with a non-empty
// archived_at.  It counts as archived within the last 30 days when
// archived_at names an instant at or after now − 30 days; an archived_at
// that names no instant counts in the totals only.
//
// Threading: the caller holds the Database lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace business::archive {

enum class Entity { action, event, project };

struct KindFigures {
    int64_t total = 0;
    int64_t recent = 0;  // within the last 30 days
};

struct Summary {
    KindFigures action, event, project;
};
// {"action_count", "event_count", "project_count", "action_30d", "event_30d", "project_30d"}.
void to_json(jsonutil::OJson& j, const Summary& s);

// The totals alone, as the archive page's tabs count them.
struct Totals {
    int64_t action = 0, event = 0, project = 0;
};
// {"action", "event", "project"}.
void to_json(jsonutil::OJson& j, const Totals& t);

// "action", "event" or "project"; anything else fails with
// "unknown archive entity: {entity}" as an invalid parameter.
Result<Entity> parse_entity(const std::string& entity);

Result<Summary> summary(db::Connection& conn, const std::string& user_id, timeutil::TimePoint now);

// One archived row as the archive page lists it.
struct Item {
    std::string id;
    std::string title;
    std::string archived_at;
};
// {"id", "title", "archived_at"}.
void to_json(jsonutil::OJson& j, const Item& item);

// The user's archived rows of one kind (the rows the figures count), most
// recently archived first (by instant; an archived_at that names none
// last), `limit` of them after skipping `offset`.
Result<std::vector<Item>> list(db::Connection& conn, const std::string& user_id, Entity entity, int64_t limit,
                               int64_t offset);

// Clears archived_at on exactly the rows counted in the entity's 30-day
// figure, stamps updated_at, and lets every restored event derive its
// lead-time reminder again.  One transaction: all or nothing.  Answers the
// number of rows restored.
Result<int64_t> bulk_unarchive(db::Connection& conn, const std::string& user_id, Entity entity,
                               timeutil::TimePoint now);

}  // namespace business::archive

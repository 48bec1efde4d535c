#include "business/search.hpp"

#include "business/action.hpp"
#include "business/contact.hpp"
#include "business/event.hpp"
#include "business/interaction.hpp"
#include "business/note.hpp"
#include "business/project.hpp"

namespace business::search {

namespace {

// Each kind in two fixed forms: with archived rows, and without them.
struct KindSql {
    const char* all;
    const char* current;
};

constexpr KindSql kContacts = {
    "SELECT * FROM Contact WHERE user_id = ?1 AND (nickname LIKE ?2 OR name LIKE ?2 OR company LIKE ?2 OR email "
    "LIKE ?2 OR phone LIKE ?2) AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3",
    // Contacts are never filtered by archived state.
    "SELECT * FROM Contact WHERE user_id = ?1 AND (nickname LIKE ?2 OR name LIKE ?2 OR company LIKE ?2 OR email "
    "LIKE ?2 OR phone LIKE ?2) AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3",
};

#define TANDREL_INTERACTION_SEARCH                                                                                  \
    "SELECT Interaction.id, Interaction.user_id, Interaction.contact_id, Interaction.action_id, "                   \
    "Interaction.event_id, Interaction.occurred_at, Interaction.channel, Interaction.summary, Interaction.source, " \
    "Interaction.source_ref, Interaction.created_at, Interaction.deleted_at, c.nickname AS contact_nickname FROM "  \
    "Interaction LEFT JOIN \"Contact\" c ON c.id = Interaction.contact_id AND c.user_id = Interaction.user_id "     \
    "WHERE Interaction.user_id = ?1 AND Interaction.summary LIKE ?2 AND Interaction.deleted_at IS NULL ORDER BY "  \
    "Interaction.occurred_at DESC LIMIT ?3"
constexpr KindSql kInteractions = {TANDREL_INTERACTION_SEARCH, TANDREL_INTERACTION_SEARCH};
#undef TANDREL_INTERACTION_SEARCH

#define TANDREL_EVENT_SEARCH_HEAD                                                                                   \
    "SELECT Event.id, Event.user_id, Event.title, Event.event_type, Event.start_at, Event.end_at, Event.location, " \
    "Event.contact_id, Event.project_id, Event.reminder_lead_minutes, Event.archived_at, Event.created_at, "        \
    "Event.updated_at, Event.deleted_at, c.nickname AS contact_nickname, p.title AS project_title FROM Event LEFT " \
    "JOIN \"Contact\" c ON c.id = Event.contact_id AND c.user_id = Event.user_id LEFT JOIN \"Project\" p ON p.id " \
    "= Event.project_id AND p.user_id = Event.user_id WHERE Event.user_id = ?1 AND (Event.title LIKE ?2 OR "       \
    "Event.location LIKE ?2)"
#define TANDREL_EVENT_SEARCH_TAIL " AND Event.deleted_at IS NULL ORDER BY Event.start_at ASC LIMIT ?3"
constexpr KindSql kEvents = {
    TANDREL_EVENT_SEARCH_HEAD TANDREL_EVENT_SEARCH_TAIL,
    TANDREL_EVENT_SEARCH_HEAD " AND Event.archived_at IS NULL" TANDREL_EVENT_SEARCH_TAIL,
};
#undef TANDREL_EVENT_SEARCH_HEAD
#undef TANDREL_EVENT_SEARCH_TAIL

#define TANDREL_ACTION_SEARCH_HEAD                                                                                   \
    "SELECT Action.id, Action.user_id, Action.title, Action.status, Action.priority, Action.category, "             \
    "Action.due_at, Action.contact_id, Action.project_id, Action.completed_at, Action.archived_at, "                \
    "Action.created_at, Action.updated_at, Action.deleted_at, c.nickname AS contact_nickname, p.title AS "          \
    "project_title FROM Action LEFT JOIN \"Contact\" c ON c.id = Action.contact_id AND c.user_id = Action.user_id " \
    "LEFT JOIN \"Project\" p ON p.id = Action.project_id AND p.user_id = Action.user_id WHERE Action.user_id = ?1 " \
    "AND (Action.title LIKE ?2 OR Action.category LIKE ?2)"
#define TANDREL_ACTION_SEARCH_TAIL " AND Action.deleted_at IS NULL ORDER BY Action.due_at ASC LIMIT ?3"
constexpr KindSql kActions = {
    TANDREL_ACTION_SEARCH_HEAD TANDREL_ACTION_SEARCH_TAIL,
    TANDREL_ACTION_SEARCH_HEAD " AND Action.archived_at IS NULL" TANDREL_ACTION_SEARCH_TAIL,
};
#undef TANDREL_ACTION_SEARCH_HEAD
#undef TANDREL_ACTION_SEARCH_TAIL

#define TANDREL_PROJECT_SEARCH_HEAD                                                                               \
    "SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "      \
    "updated_at, deleted_at FROM \"Project\" WHERE user_id = ?1 AND (title LIKE ?2)"
#define TANDREL_SEARCH_TAIL " AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3"
constexpr KindSql kProjects = {
    TANDREL_PROJECT_SEARCH_HEAD TANDREL_SEARCH_TAIL,
    TANDREL_PROJECT_SEARCH_HEAD " AND archived_at IS NULL" TANDREL_SEARCH_TAIL,
};
#undef TANDREL_PROJECT_SEARCH_HEAD

#define TANDREL_NOTE_SEARCH_HEAD                                                                                     \
    "SELECT id, user_id, title, substr(body, 1, 200) AS body, archived_at, created_at, updated_at, imported_from, " \
    "imported_at, deleted_at FROM Note WHERE user_id = ?1 AND (title LIKE ?2 OR body LIKE ?2)"
constexpr KindSql kNotes = {
    TANDREL_NOTE_SEARCH_HEAD TANDREL_SEARCH_TAIL,
    TANDREL_NOTE_SEARCH_HEAD " AND archived_at IS NULL" TANDREL_SEARCH_TAIL,
};
#undef TANDREL_NOTE_SEARCH_HEAD
#undef TANDREL_SEARCH_TAIL

template <class T, class Reader>
Result<void> run_kind(db::Connection& conn, const KindSql& sql, bool include_archived, const std::string& user_id,
                      const std::string& pattern, int64_t limit, Reader read, std::vector<T>& out) {
    auto st = conn.prepare(include_archived ? sql.all : sql.current);
    if (!st) return st.error();
    TRY(st->bind_all({user_id, pattern, limit}));
    for (;;) {
        auto more = st->step();
        if (!more) return more.error();
        if (!*more) break;
        auto item = read(*st);
        if (item) out.push_back(std::move(*item));  // an unreadable row is skipped
    }
    return success();
}

}  // namespace

Result<models::SearchResults> search(db::Connection& conn, const std::string& user_id, const std::string& query,
                                     std::optional<int64_t> limit, bool include_archived) {
    const std::string pattern = "%" + query + "%";
    const int64_t n = limit.value_or(DEFAULT_LIMIT);
    models::SearchResults r;
    TRY(run_kind(conn, kContacts, include_archived, user_id, pattern, n, contact::row_to_contact, r.contacts));
    TRY(run_kind(conn, kInteractions, include_archived, user_id, pattern, n, interaction::row_to_interaction,
                 r.interactions));
    TRY(run_kind(conn, kEvents, include_archived, user_id, pattern, n, event::row_to_event, r.events));
    TRY(run_kind(conn, kActions, include_archived, user_id, pattern, n, action::row_to_action, r.actions));
    TRY(run_kind(conn, kProjects, include_archived, user_id, pattern, n, project::row_to_project, r.projects));
    TRY(run_kind(conn, kNotes, include_archived, user_id, pattern, n, note::row_to_note, r.notes));
    return r;
}

}  // namespace business::search

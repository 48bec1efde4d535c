// The note commands; each takes its one argument under "input" and holds
// the Database lock for its whole run.
#include "business/note.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::note {

Result<models::Page<models::Note>> list_notes(db::Database& database, const models::ListNotesInput& input) {
    return under_lock(database, business::note::list, input.user_id, input.cursor, input.query);
}

Result<std::optional<models::Note>> get_note(db::Database& database, const models::GetNoteInput& input) {
    return under_lock(database, business::note::get, input.user_id, input.id);
}

Result<models::Note> create_note(db::Database& database, const models::CreateNoteInput& input) {
    return under_lock(database, business::note::create, input.user_id, input);
}

Result<std::optional<models::Note>> update_note(db::Database& database, const models::UpdateNoteInput& input) {
    return under_lock(database, business::note::update, input.user_id, input.id, input);
}

Result<bool> delete_note(db::Database& database, const models::DeleteNoteInput& input) {
    return under_lock(database, business::note::remove, input.user_id, input.id);
}

Result<std::vector<models::NoteEntityLink>> list_note_entities(db::Database& database,
                                                               const models::ListNoteEntitiesInput& input) {
    return under_lock(database, business::note::list_note_entities, input.user_id, input.note_id);
}

Result<std::vector<models::NoteBacklink>> list_note_backlinks(db::Database& database,
                                                              const models::ListNoteBacklinksInput& input) {
    return under_lock(database, business::note::list_backlinks, input.user_id, input.entity_type, input.entity_id);
}

Result<int64_t> count_notes(db::Database& database, const models::ListNotesInput& input) {
    return under_lock(database, business::note::count, input.user_id, input.query);
}

// {"items": [{"id", "label", "at", "detail", "archived"}], "total"}.
Result<dispatch::OJson> note_link_candidates(db::Database& database, const std::string& user_id,
                                             const std::string& entity_type, const std::string& query, int64_t limit) {
    auto found = under_lock(database, business::note::link_candidates, user_id, entity_type, query, limit);
    if (!found) return found.error();
    dispatch::OJson items = dispatch::OJson::array();
    for (const auto& c : found->items) {
        dispatch::OJson j = dispatch::OJson::object();
        j["id"] = c.id;
        j["label"] = c.label;
        j["at"] = c.at ? dispatch::OJson(*c.at) : dispatch::OJson(nullptr);
        j["detail"] = c.detail ? dispatch::OJson(*c.detail) : dispatch::OJson(nullptr);
        j["archived"] = c.archived;
        items.push_back(std::move(j));
    }
    dispatch::OJson j = dispatch::OJson::object();
    j["items"] = std::move(items);
    j["total"] = found->total;
    return j;
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

template <class Input, class Fn>
Outcome with_input(platform::App& app, Args& a, Fn fn) {
    Input input;
    if (!a.input("input", input)) return a.failure();
    return dispatch::reply(fn(app.db(), input));
}

const dispatch::Registrar kRows{
    {"list_notes", Runs::call,
     [](platform::App& app, Args& a) { return with_input<models::ListNotesInput>(app, a, list_notes); }},
    {"count_notes", Runs::call,
     [](platform::App& app, Args& a) { return with_input<models::ListNotesInput>(app, a, count_notes); }},
    {"note_link_candidates", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, entity_type;
         std::optional<std::string> query;
         std::optional<int64_t> limit;
         if (!a.text("user_id", user_id) || !a.text("entity_type", entity_type) || !a.opt_text("query", query) ||
             !a.opt_int("limit", limit))
             return a.failure();
         return dispatch::reply(
             note_link_candidates(app.db(), user_id, entity_type, query.value_or(""), limit.value_or(50)));
     }},
    {"get_note", Runs::call,
     [](platform::App& app, Args& a) { return with_input<models::GetNoteInput>(app, a, get_note); }},
    {"create_note", Runs::call,
     [](platform::App& app, Args& a) { return with_input<models::CreateNoteInput>(app, a, create_note); }},
    {"update_note", Runs::call,
     [](platform::App& app, Args& a) { return with_input<models::UpdateNoteInput>(app, a, update_note); }},
    {"delete_note", Runs::call,
     [](platform::App& app, Args& a) { return with_input<models::DeleteNoteInput>(app, a, delete_note); }},
    {"list_note_entities", Runs::call,
     [](platform::App& app, Args& a) { return with_input<models::ListNoteEntitiesInput>(app, a, list_note_entities); }},
    {"list_note_backlinks", Runs::call,
     [](platform::App& app, Args& a) {
         return with_input<models::ListNoteBacklinksInput>(app, a, list_note_backlinks);
     }},
};
}  // namespace

}  // namespace commands::note

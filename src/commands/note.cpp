// The note commands; each holds the Database lock for its whole run (but
// "list_gone_note_copies", which reads the kept copies without it), and all
// but "note_link_candidates" and that one take their one argument under
// "input".
#include "business/note.hpp"
#include "commands/dispatch.hpp"
#include "storage/data_dir.hpp"
#include "storage/inputs.hpp"

namespace commands::note {

namespace {
using models::ListNotesInput;

// The first 50 matching the query (all when there is none) unless the page
// asks for another number.
Result<business::note::LinkCandidates> note_link_candidates(db::Connection& conn, const std::string& user_id,
                                                            const std::string& entity_type,
                                                            const std::optional<std::string>& query,
                                                            std::optional<int64_t> limit) {
    return business::note::link_candidates(conn, user_id, entity_type, query.value_or(""), limit.value_or(50));
}

// The note as saved; with "text_merge": "both_kept" when the save was
// merged with text stored meanwhile and both versions of some place were
// kept, and "text_kept_apart" ({id, title}) when the stored text could not
// stand with the save in one note and was kept as a note of its own.
Result<std::optional<jsonutil::OJson>> update_note(db::Connection& conn, const models::UpdateNoteInput& input) {
    business::note::SaveMerge merge;
    auto note = business::note::update(conn, input.user_id, input.id, input, &merge);
    if (!note) return note.error();
    if (!*note) return std::optional<jsonutil::OJson>();
    jsonutil::OJson out = **note;
    if (merge.kept_both) out["text_merge"] = "both_kept";
    if (merge.kept_apart)
        out["text_kept_apart"] = jsonutil::OJson{{"id", merge.kept_apart->id}, {"title", merge.kept_apart->title}};
    return std::optional<jsonutil::OJson>(std::move(out));
}

using dispatch::locked;
using Conn = db::Connection;

const dispatch::Registrar kRows{
    locked(
        "list_notes",
        [](Conn& c, const ListNotesInput& input) {
            return business::note::list(c, input.user_id, input.cursor, input.query);
        },
        "input"),
    // The list page's rows: the notes of list_notes with the start of their body.
    locked(
        "list_note_rows",
        [](Conn& c, const ListNotesInput& input) {
            return business::note::list_rows(c, input.user_id, input.cursor, input.query);
        },
        "input"),
    dispatch::call(
        "list_gone_note_copies",
        [](db::Database& database, const std::string& user_id) -> Result<std::vector<business::note::GoneNoteCopy>> {
            auto dir = db::data_dir();
            if (!dir) return dir.error();
            return business::note::gone_copies(database, user_id, *dir);
        },
        "user_id"),
    locked(
        "count_notes",
        [](Conn& c, const ListNotesInput& input) { return business::note::count(c, input.user_id, input.query); },
        "input"),
    locked("note_link_candidates", note_link_candidates, "user_id", "entity_type", "query", "limit"),
    locked(
        "get_note",
        [](Conn& c, const models::GetNoteInput& input) { return business::note::get(c, input.user_id, input.id); },
        "input"),
    locked(
        "create_note",
        [](Conn& c, const models::CreateNoteInput& input) { return business::note::create(c, input.user_id, input); },
        "input"),
    locked("update_note", update_note, "input"),
    locked(
        "delete_note",
        [](Conn& c, const models::DeleteNoteInput& input) {
            return business::note::remove(c, input.user_id, input.id);
        },
        "input"),
    locked(
        "list_note_entities",
        [](Conn& c, const models::ListNoteEntitiesInput& input) {
            return business::note::list_note_entities(c, input.user_id, input.note_id);
        },
        "input"),
    locked(
        "list_note_backlinks",
        [](Conn& c, const models::ListNoteBacklinksInput& input) {
            return business::note::list_backlinks(c, input.user_id, input.entity_type, input.entity_id);
        },
        "input"),
};
}  // namespace

}  // namespace commands::note

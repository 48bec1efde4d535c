// Notes: the user's Markdown texts, each linked to any number of contacts,
// projects, actions, events and interactions ("NoteEntity" rows).  The
// links give every such record its back-links: the notes that mention it,
// with a snippet.  Markdown import and export, and the archiving of actions
// and events, touch these tables with SQL of their own.
//
// Operations take the shared connection; the caller holds the Database lock.
// Creates and updates run in one transaction: a rejected link type or a
// failing link insert leaves the note exactly as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/db.hpp"
#include "storage/input_records.hpp"
#include "storage/models.hpp"
#include "util/json.hpp"

namespace business::note {

// Notes per page of the note list.
inline constexpr int kPageSize = 30;

// The current UTC time as the note tables store it.
std::string now_str();

// Reads id, user_id, title, body, archived_at, created_at, updated_at,
// imported_from, imported_at, deleted_at; the four optional columns are
// taken only when they hold text.
Result<models::Note> row_to_note(const db::Statement& row);

// One page of the user's live, unarchived notes, newest update first, then
// by id.  cursor: "{updated_at},{id}" of the previous page's last note; no
// cursor, or one without a comma, gives the first page.  query: only the
// notes whose title or body contains it (ASCII letters without regard to
// case; none or empty: every note).
Result<models::Page<models::Note>> list(db::Connection& conn, const std::string& user_id,
                                        const std::optional<std::string>& cursor,
                                        const std::optional<std::string>& query = std::nullopt);

// Characters of a body a list row carries: enough for the row's one line
// of plain text, whatever the body's length.
inline constexpr size_t kExcerptChars = 300;

// The start of a text as a list row carries it: at most kExcerptChars
// characters, never cut inside one; `cut` when the text goes on.
struct Excerpt {
    std::string text;
    bool cut = false;
};
Excerpt excerpt_of(std::string_view text);

// A note as the note list shows it: its title, the start of its body and
// its times (the whole body is read when the note opens).
struct NoteRow {
    std::string id;
    std::string title;
    Excerpt excerpt;
    std::string created_at;
    std::string updated_at;
};
// {"id", "title", "excerpt", "excerpt_cut", "created_at", "updated_at"}.
void to_json(jsonutil::OJson& j, const NoteRow& r);

// The page list() gives, each note as its row: the same notes, cursor and
// query, no body read past its start into the answer.
Result<models::Page<NoteRow>> list_rows(db::Connection& conn, const std::string& user_id,
                                        const std::optional<std::string>& cursor,
                                        const std::optional<std::string>& query = std::nullopt);

// A kept copy of a note's unsaved text (its recovery copy, key "note:{id}")
// whose note this user no longer has: deleted (here, or elsewhere and
// brought by a sync pass) or never theirs.  As the notes page lists it:
// the copy's key and time, the kept title (cut like an excerpt) and the
// start of the kept body; the whole text is found by the key.
struct GoneNoteCopy {
    std::string key;
    std::string saved_at;
    Excerpt title;
    Excerpt body;
};
// {"key", "saved_at", "title", "title_cut", "excerpt", "excerpt_cut"}.
void to_json(jsonutil::OJson& j, const GoneNoteCopy& c);

// The kept note copies in `data_dir` whose note the user has no live
// (archived or not) note for, the latest kept first.  A copy whose text is
// not a note's (title and body) is passed over.  Takes the Database lock
// only to look the notes up: the copies are read without it, each only as
// far as its title's and body's starts when they come first in its text
// (as the page writes them); otherwise its whole text decides.
Result<std::vector<GoneNoteCopy>> gone_copies(db::Database& database, const std::string& user_id,
                                              const std::filesystem::path& data_dir);

// How many of the user's live, unarchived notes list() gives over every
// page for this query.
Result<int64_t> count(db::Connection& conn, const std::string& user_id, const std::optional<std::string>& query);

// A record a note can link to, as the link picker offers it.
struct LinkCandidate {
    std::string id;
    std::string label;                  // nickname (else name), title or summary
    std::optional<std::string> at;      // an event's start, an action's due time, an interaction's time
    std::optional<std::string> detail;  // company, stage, location, status, or channel
    bool archived = false;
};
struct LinkCandidates {
    std::vector<LinkCandidate> items;
    int64_t total = 0;  // every match, not only the first `limit`
};
// {"id", "label", "at", "detail", "archived"}; an absent time or detail is null.
void to_json(jsonutil::OJson& j, const LinkCandidate& c);
// {"items": [LinkCandidate], "total"}.
void to_json(jsonutil::OJson& j, const LinkCandidates& c);
// The user's live records of a link type (archived ones included) whose
// searched texts contain `query` (ASCII letters without regard to case; the
// empty text matches every record): the first `limit` in the type's order
// (events by start and interactions by time, latest first; the others by
// latest update), and the number of all matches.  Searched: a contact's
// nickname, name, company, e-mail and phone; a project's title; an event's
// title and location; an action's title and category; an interaction's
// summary, channel and contact nickname.  Another type fails with the
// link-type message.
Result<LinkCandidates> link_candidates(db::Connection& conn, const std::string& user_id, const std::string& entity_type,
                                       const std::string& query, int64_t limit);

// The user's live note (archived ones included), or none.
Result<std::optional<models::Note>> get(db::Connection& conn, const std::string& user_id, const std::string& id);

// A new note with its links.  A link type outside the five fails with
// "不支持的关联实体类型: {type}" and writes nothing.
Result<models::Note> create(db::Connection& conn, const std::string& user_id, const models::CreateNoteInput& input);

// Changes the title and body (null or left out keeps them) of the user's
// note and, when a link list is given, replaces its links.  None when no
// note of that user has the id, or when the note is deleted.
//
// A save that names the body its edit began from (`base_body`) while the
// stored body has changed since is merged with it (util/text_merge.hpp,
// the stored text's lines first), before the write and written only when
// the stored text is still the one merged with.  `told`, when given, says
// how: both versions of some place kept, or, when both texts together
// would pass what a note holds, the save written and the stored text kept
// whole as a note of its own.
struct KeptApart {
    std::string id;
    std::string title;
};
struct SaveMerge {
    bool kept_both = false;
    std::optional<KeptApart> kept_apart;
};
Result<std::optional<models::Note>> update(db::Connection& conn, const std::string& user_id, const std::string& id,
                                           const models::UpdateNoteInput& input, SaveMerge* told = nullptr);

// Soft delete of the note and of its links; true when a live note was deleted.
Result<bool> remove(db::Connection& conn, const std::string& user_id, const std::string& id);

// The note's links ordered by entity type, then entity id.
Result<std::vector<models::NoteEntityLink>> list_note_entities(db::Connection& conn, const std::string& user_id,
                                                               const std::string& note_id);

// The live, unarchived notes linking to an entity, newest update first,
// each with the first 200 characters of its body.
Result<std::vector<models::NoteBacklink>> list_backlinks(db::Connection& conn, const std::string& user_id,
                                                         const std::string& entity_type, const std::string& entity_id);

// Makes the note's live links exactly these: a link kept keeps its row, a
// removed one stays as a row marked deleted (so the removal travels with
// the sync), a repeated (type, id) counts once.
Result<void> sync_note_entities(db::Connection& conn, const std::string& note_id, const std::string& user_id,
                                const std::vector<models::NoteEntityLink>& links);

// The first link whose type is not one of the five fails with its message.
Result<void> validate_link_types(const std::vector<models::NoteEntityLink>& links);

}  // namespace business::note

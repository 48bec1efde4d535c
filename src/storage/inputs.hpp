// How each command input (storage/input_records.hpp) is read from its JSON
// value.
//
// read_record reads one JSON value as the record: an object by its keys
// (members taken in ascending byte order of their keys, unknown keys
// skipped), an array by position, anything else fails.  The failure texts
// are the page's texts; dispatch::Args::input wraps them in "invalid args
// `{key}` for command `{name}`: {text}".  Decoding checks the JSON shape,
// the bounds of each text and number (below) and the words a field holds
// (an importance is one of its three, a time is not a bare number); the
// rules that weigh one field against another or against stored rows (an
// end before its start, a stage of another template) belong to the
// operation that consumes the record.
//
// Pure functions: no lock, no shared state, any thread.
#pragma once

#include "storage/decode.hpp"
#include "storage/input_records.hpp"

namespace models {

// ---- reading -----------------------------------------------------------
// Each reads one JSON value; on failure `out` is left unchanged.

decode::Failure read_reminder_kind(const decode::Json& v, ReminderKind& out);

decode::Failure read_record(const decode::Json& v, ListContactsParams& out);
decode::Failure read_record(const decode::Json& v, CreateContactInput& out);
decode::Failure read_record(const decode::Json& v, UpdateContactInput& out);
decode::Failure read_record(const decode::Json& v, CreateInteractionInput& out);
decode::Failure read_record(const decode::Json& v, UpdateInteractionInput& out);
decode::Failure read_record(const decode::Json& v, CreateEventInput& out);
decode::Failure read_record(const decode::Json& v, UpdateEventInput& out);
decode::Failure read_record(const decode::Json& v, CreateReminderInput& out);
decode::Failure read_record(const decode::Json& v, UpdateReminderInput& out);
decode::Failure read_record(const decode::Json& v, ScheduleArgs& out);
decode::Failure read_record(const decode::Json& v, CreateActionInput& out);
decode::Failure read_record(const decode::Json& v, UpdateActionInput& out);
decode::Failure read_record(const decode::Json& v, ListProjectsParams& out);
decode::Failure read_record(const decode::Json& v, CreateProjectInput& out);
decode::Failure read_record(const decode::Json& v, UpdateProjectInput& out);
decode::Failure read_record(const decode::Json& v, AddProjectContactInput& out);
decode::Failure read_record(const decode::Json& v, CreateTagInput& out);
decode::Failure read_record(const decode::Json& v, UpdateTagInput& out);
decode::Failure read_record(const decode::Json& v, CreateNoteInput& out);
decode::Failure read_record(const decode::Json& v, UpdateNoteInput& out);
decode::Failure read_record(const decode::Json& v, GetNoteInput& out);
decode::Failure read_record(const decode::Json& v, DeleteNoteInput& out);
decode::Failure read_record(const decode::Json& v, ListNotesInput& out);
decode::Failure read_record(const decode::Json& v, ListNoteEntitiesInput& out);
decode::Failure read_record(const decode::Json& v, ListNoteBacklinksInput& out);
decode::Failure read_record(const decode::Json& v, EntityGraphInput& out);
decode::Failure read_record(const decode::Json& v, NoteEntityLink& out);
decode::Failure read_record(const decode::Json& v, ImportInput& out);

// ---- bounds -------------------------------------------------------------

// The bound the inputs put on a text member `key` of the record named
// `record` ("CreateContactInput"; "Setting" for a setting's value): nothing
// when the text keeps it, else the failure text ("「昵称」过长：最多 200 个字符
// （收到 …）").  Rows pulled from the service are held to the same bounds.
decode::Failure check_text_bound(const char* record, const std::string& key, const std::string& text);

// The words older versions of the program wrote, read as the program reads
// them everywhere else: a contact's importance "normal" is "medium" (so
// every record reader takes it as that); a project of the retired template
// "event_prep" is a "general" one with its stage moved, as is the general
// template's retired stage "计划".  Rewrites them in place in `row`, the
// JSON form of a record of `kind` ("contact", "project"): a backup's record
// or a row pulled from a device running an older version.
void read_older_words(std::string_view kind, decode::Json& row);

// How a column of a row from outside (a pulled change) is read.
enum class ValueKind { text, integer, boolean };

// Holds a value a row from outside brings for the member `key` of the
// record named `record` (or of any record: "") to the rules the command
// inputs keep: read by the same decoder as its kind (a number where a text
// belongs fails "invalid type: integer `5`, expected a string"), then held
// to the bounds and the words of the field.  Null is no value.  Nothing, or
// the decoder's words.
decode::Failure check_outside_value(const char* record, const std::string& key, ValueKind kind, const decode::Json& v);

}  // namespace models

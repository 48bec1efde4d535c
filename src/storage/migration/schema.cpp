// The schema's DDL texts: the base tables, the index batch and the tables
// and indexes that later start-up steps create.  Only texts live here; the
// steps that run them are in migration.cpp.
#include "storage/migration/internal.hpp"

namespace migration::schema {

// Nineteen tables, created when missing.  The column order is the one a
// fresh file gets (Contact is read with SELECT * by position in places).
const char* const kBaseTables = R"SQL(
CREATE TABLE IF NOT EXISTS "User" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "name" TEXT,
    "email" TEXT,
    "email_verified" DATETIME,
    "image" TEXT,
    "wechat_union_id" TEXT,
    "openid_web" TEXT,
    "openid_mini" TEXT,
    "password_hash" TEXT,
    "is_local" INTEGER NOT NULL DEFAULT 0,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "updated_at" DATETIME NOT NULL
);
CREATE TABLE IF NOT EXISTS "Account" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "type" TEXT NOT NULL,
    "provider" TEXT NOT NULL,
    "provider_account_id" TEXT NOT NULL,
    "refresh_token" TEXT,
    "access_token" TEXT,
    "expires_at" INTEGER,
    "token_type" TEXT,
    "scope" TEXT,
    "id_token" TEXT,
    "session_state" TEXT
);
CREATE TABLE IF NOT EXISTS "Session" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "session_token" TEXT NOT NULL,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "expires" DATETIME NOT NULL
);
CREATE TABLE IF NOT EXISTS "VerificationToken" (
    "identifier" TEXT NOT NULL,
    "token" TEXT NOT NULL,
    "expires" DATETIME NOT NULL
);
CREATE TABLE IF NOT EXISTS "Contact" (
    "id" TEXT PRIMARY KEY,
    "user_id" TEXT NOT NULL,
    "nickname" TEXT,
    "name" TEXT,
    "company" TEXT,
    "title" TEXT,
    "address" TEXT,
    "email" TEXT,
    "phone" TEXT,
    "wechat" TEXT,
    "importance" INTEGER NOT NULL DEFAULT 1,
    "last_interaction_at" TEXT,
    "keep_in_touch_cadence_days" INTEGER,
    "created_at" TEXT NOT NULL,
    "updated_at" TEXT NOT NULL,
    "archived_at" TEXT,
    "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "Tag" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "name" TEXT NOT NULL,
    "color" TEXT,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "ContactTag" (
    "user_id" TEXT NOT NULL,
    "contact_id" TEXT NOT NULL REFERENCES "Contact"("id") ON DELETE CASCADE,
    "tag_id" TEXT NOT NULL REFERENCES "Tag"("id") ON DELETE CASCADE,
    PRIMARY KEY ("contact_id", "tag_id")
);
CREATE TABLE IF NOT EXISTS "Event" (
    "id" TEXT PRIMARY KEY,
    "user_id" TEXT NOT NULL,
    "title" TEXT NOT NULL,
    "event_type" TEXT NOT NULL,
    "start_at" TEXT,
    "end_at" TEXT,
    "location" TEXT,
    "reminder_enabled" INTEGER NOT NULL DEFAULT 1,
    "reminder_at" TEXT,
    "reminder_lead_minutes" INTEGER,
    "contact_id" TEXT,
    "project_id" TEXT,
    "archived_at" TEXT,
    "created_at" TEXT NOT NULL,
    "updated_at" TEXT NOT NULL,
    "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "Action" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "title" TEXT NOT NULL,
    "status" TEXT NOT NULL DEFAULT 'inbox',
    "priority" INTEGER NOT NULL DEFAULT 0,
    "category" TEXT,
    "due_at" DATETIME,
    "contact_id" TEXT REFERENCES "Contact"("id") ON DELETE SET NULL,
    "completed_at" DATETIME,
    "project_id" TEXT REFERENCES "Project"("id") ON DELETE SET NULL,
    "archived_at" TEXT,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "updated_at" DATETIME NOT NULL,
    "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "Interaction" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "contact_id" TEXT REFERENCES "Contact"("id") ON DELETE SET NULL,
    "action_id" TEXT REFERENCES "Action"("id") ON DELETE SET NULL,
    "event_id" TEXT REFERENCES "Event"("id") ON DELETE SET NULL,
    "occurred_at" DATETIME NOT NULL,
    "channel" TEXT,
    "summary" TEXT NOT NULL,
    "source" TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual','event','action')),
    "source_ref" TEXT,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "Reminder" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "contact_id" TEXT REFERENCES "Contact"("id") ON DELETE CASCADE,
    "event_id" TEXT REFERENCES "Event"("id") ON DELETE CASCADE,
    "trigger_at" DATETIME NOT NULL,
    "kind" TEXT NOT NULL DEFAULT 'time' CHECK (kind IN ('time', 'cadence', 'keep_in_touch')),
    "dispatched" INTEGER NOT NULL DEFAULT 0,
    "dismissed" INTEGER NOT NULL DEFAULT 0,
    "invitation_token" TEXT,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "Setting" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "key" TEXT NOT NULL,
    "value" TEXT NOT NULL,
    "updated_at" DATETIME NOT NULL
);
CREATE TABLE IF NOT EXISTS "PushSubscription" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "endpoint" TEXT NOT NULL,
    "p256dh" TEXT NOT NULL,
    "auth" TEXT NOT NULL,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS "Project" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "title" TEXT NOT NULL,
    "template" TEXT NOT NULL,
    "stage" TEXT NOT NULL,
    "start_at" DATETIME,
    "due_at" DATETIME,
    "completed_at" DATETIME,
    "archived_at" TEXT,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "updated_at" DATETIME NOT NULL,
    "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "ProjectContact" (
    "user_id" TEXT NOT NULL,
    "project_id" TEXT NOT NULL REFERENCES "Project"("id") ON DELETE CASCADE,
    "contact_id" TEXT NOT NULL REFERENCES "Contact"("id") ON DELETE CASCADE,
    "role" TEXT,
    "added_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY ("project_id", "contact_id")
);
CREATE TABLE IF NOT EXISTS "EntityLink" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "from_type" TEXT NOT NULL,
    "from_id" TEXT NOT NULL,
    "to_type" TEXT NOT NULL,
    "to_id" TEXT NOT NULL,
    "relation_type" TEXT NOT NULL,
    "role" TEXT NOT NULL DEFAULT 'participant',
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE ("user_id", "from_type", "from_id", "to_type", "to_id", "relation_type")
);
CREATE TABLE IF NOT EXISTS "Media" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "kind" TEXT NOT NULL,
    "owner_type" TEXT NOT NULL,
    "owner_id" TEXT NOT NULL,
    "mime" TEXT NOT NULL,
    "size_bytes" INTEGER NOT NULL DEFAULT 0,
    "sha256" TEXT,
    "filename" TEXT,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "updated_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS "Note" (
    "id" TEXT PRIMARY KEY,
    "user_id" TEXT NOT NULL,
    "title" TEXT NOT NULL,
    "body" TEXT NOT NULL DEFAULT '',
    "archived_at" TEXT,
    "created_at" TEXT NOT NULL,
    "updated_at" TEXT NOT NULL,
    "imported_from" TEXT,
    "imported_at" TEXT,
    "deleted_at" TEXT
);
)SQL"
                                R"SQL(CREATE TABLE IF NOT EXISTS "NoteEntity" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "note_id" TEXT NOT NULL REFERENCES "Note"("id") ON DELETE CASCADE,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "entity_type" TEXT NOT NULL CHECK (entity_type IN ('contact','project','action','event','interaction')),
    "entity_id" TEXT NOT NULL,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE ("note_id", "entity_type", "entity_id")
);
)SQL";

// The NoteEntity definition on its own, for the rebuild that widens its CHECK.
const char* const kNoteEntityTable = R"SQL(CREATE TABLE "NoteEntity" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "note_id" TEXT NOT NULL REFERENCES "Note"("id") ON DELETE CASCADE,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "entity_type" TEXT NOT NULL CHECK (entity_type IN ('contact','project','action','event','interaction')),
    "entity_id" TEXT NOT NULL,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE ("note_id", "entity_type", "entity_id")
))SQL";

// The two NoteEntity indexes as a batch of their own. The same two statements close kIndexes, and
// because of IF NOT EXISTS, whichever text runs second finds the names taken and does nothing. In
// SQLite an index belongs to its table and is dropped with it. A step that replaces NoteEntity
// through kNoteEntityTable therefore needs this text afterwards to bring the indexes back, and run
// before a table of that name exists, each statement fails. The first index serves lookups by
// note_id; the second serves lookups by the (entity_type, entity_id) pair that the UNIQUE
// constraint lists after note_id.
const char* const kNoteEntityIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS "ix_NoteEntity_note" ON "NoteEntity"("note_id");
CREATE INDEX IF NOT EXISTS "ix_NoteEntity_target" ON "NoteEntity"("entity_type", "entity_id");
)SQL";

// The named indexes.  Statements 40 and 41 quote a column name together
// with a sort word as one identifier, which SQLite keeps as a constant
// text term; 42 names an index that already exists.  They stay as they
// are: files in the field carry exactly these definitions.
const char* const kIndexes = R"SQL(
CREATE UNIQUE INDEX IF NOT EXISTS "User_email_key" ON "User"("email");
CREATE UNIQUE INDEX IF NOT EXISTS "User_wechat_union_id_key" ON "User"("wechat_union_id");
CREATE UNIQUE INDEX IF NOT EXISTS "User_openid_web_key" ON "User"("openid_web");
CREATE UNIQUE INDEX IF NOT EXISTS "User_openid_mini_key" ON "User"("openid_mini");
CREATE INDEX IF NOT EXISTS "User_wechat_union_id_idx" ON "User"("wechat_union_id");
CREATE INDEX IF NOT EXISTS "Account_user_id_idx" ON "Account"("user_id");
CREATE UNIQUE INDEX IF NOT EXISTS "Account_provider_provider_account_id_key" ON "Account"("provider", "provider_account_id");
CREATE UNIQUE INDEX IF NOT EXISTS "Session_session_token_key" ON "Session"("session_token");
CREATE INDEX IF NOT EXISTS "Session_user_id_idx" ON "Session"("user_id");
CREATE UNIQUE INDEX IF NOT EXISTS "VerificationToken_token_key" ON "VerificationToken"("token");
CREATE UNIQUE INDEX IF NOT EXISTS "VerificationToken_identifier_token_key" ON "VerificationToken"("identifier", "token");
CREATE INDEX IF NOT EXISTS "Contact_user_id_nickname_idx" ON "Contact"("user_id", "nickname");
CREATE INDEX IF NOT EXISTS "Contact_user_id_name_idx" ON "Contact"("user_id", "name");
CREATE INDEX IF NOT EXISTS "Contact_user_id_company_idx" ON "Contact"("user_id", "company");
CREATE INDEX IF NOT EXISTS "Contact_user_id_address_idx" ON "Contact"("user_id", "address");
CREATE INDEX IF NOT EXISTS "Contact_user_id_importance_idx" ON "Contact"("user_id", "importance");
CREATE INDEX IF NOT EXISTS "Contact_user_id_last_interaction_at_updated_at_idx" ON "Contact"("user_id", "last_interaction_at", "updated_at");
CREATE UNIQUE INDEX IF NOT EXISTS "Contact_user_id_email_key" ON "Contact"("user_id", "email");
CREATE UNIQUE INDEX IF NOT EXISTS "Tag_user_id_name_key" ON "Tag"("user_id", "name");
CREATE INDEX IF NOT EXISTS "ContactTag_user_id_idx" ON "ContactTag"("user_id");
CREATE INDEX IF NOT EXISTS "ContactTag_tag_id_idx" ON "ContactTag"("tag_id");
CREATE INDEX IF NOT EXISTS "Event_user_id_start_at_idx" ON "Event"("user_id", "start_at");
CREATE INDEX IF NOT EXISTS "Event_user_id_contact_id_idx" ON "Event"("user_id", "contact_id");
CREATE INDEX IF NOT EXISTS "Interaction_user_id_contact_id_occurred_at_idx" ON "Interaction"("user_id", "contact_id", "occurred_at");
CREATE INDEX IF NOT EXISTS "Interaction_user_id_occurred_at_idx" ON "Interaction"("user_id", "occurred_at");
CREATE INDEX IF NOT EXISTS "Action_user_id_status_due_at_idx" ON "Action"("user_id", "status", "due_at");
CREATE INDEX IF NOT EXISTS "Action_user_id_contact_id_idx" ON "Action"("user_id", "contact_id");
CREATE INDEX IF NOT EXISTS "Reminder_user_id_trigger_at_dispatched_dismissed_idx" ON "Reminder"("user_id", "trigger_at", "dispatched", "dismissed");
CREATE INDEX IF NOT EXISTS "Reminder_user_id_contact_id_idx" ON "Reminder"("user_id", "contact_id");
CREATE INDEX IF NOT EXISTS "Reminder_user_id_contact_id_kind_trigger_at_idx" ON "Reminder"("user_id", "contact_id", "kind", "trigger_at");
CREATE UNIQUE INDEX IF NOT EXISTS "Setting_user_id_key_key" ON "Setting"("user_id", "key");
CREATE UNIQUE INDEX IF NOT EXISTS "PushSubscription_endpoint_key" ON "PushSubscription"("endpoint");
CREATE INDEX IF NOT EXISTS "PushSubscription_user_id_idx" ON "PushSubscription"("user_id");
CREATE INDEX IF NOT EXISTS "Project_user_id_template_idx" ON "Project"("user_id", "template");
CREATE INDEX IF NOT EXISTS "Project_user_id_stage_idx" ON "Project"("user_id", "stage");
CREATE INDEX IF NOT EXISTS "Action_user_id_project_id_idx" ON "Action"("user_id", "project_id");
CREATE INDEX IF NOT EXISTS "Event_user_id_project_id_idx" ON "Event"("user_id", "project_id");
CREATE INDEX IF NOT EXISTS "ProjectContact_user_id_idx" ON "ProjectContact"("user_id");
CREATE INDEX IF NOT EXISTS "ProjectContact_contact_id_idx" ON "ProjectContact"("contact_id");
CREATE INDEX IF NOT EXISTS "Contact_user_id_last_interaction_at_idx" ON "Contact"("user_id", "last_interaction_at DESC");
CREATE INDEX IF NOT EXISTS "Contact_user_id_created_at_idx" ON "Contact"("user_id", "created_at DESC");
CREATE INDEX IF NOT EXISTS "Contact_user_id_nickname_idx" ON "Contact"("user_id", "nickname COLLATE NOCASE ASC");
CREATE INDEX IF NOT EXISTS "ix_Note_user_updated" ON "Note"("user_id", "updated_at" DESC);
CREATE INDEX IF NOT EXISTS "ix_NoteEntity_note" ON "NoteEntity"("note_id");
CREATE INDEX IF NOT EXISTS "ix_NoteEntity_target" ON "NoteEntity"("entity_type", "entity_id");
)SQL";

// The two account tables the index batch creates (the legacy conversion
// copies from them, so they come before it on a camelCase file).
const char* const kAccountTables = R"SQL(
CREATE TABLE IF NOT EXISTS "UserAccount" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "email" TEXT NOT NULL,
    "password_hash" TEXT NOT NULL,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "updated_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS "RefreshToken" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "UserAccount"("id") ON DELETE CASCADE,
    "token_hash" TEXT NOT NULL,
    "device" TEXT,
    "expires_at" DATETIME NOT NULL,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "revoked_at" DATETIME
);
)SQL";

// Indexes for the two tables of kAccountTables, so that text must have run first. The unique index
// on email allows one UserAccount per email text, and the one on token_hash allows one
// RefreshToken per hash. Once they are in place, an insert repeating a value fails with a
// constraint error, and if a file already holds duplicates the CREATE itself fails. Both columns
// are NOT NULL, so SQLite's rule that NULLs never collide in a unique index does not come into
// play. RefreshToken_user_id_idx serves lookups by user_id, including those the ON DELETE CASCADE
// from UserAccount makes.
const char* const kAccountIndexes = R"SQL(
CREATE UNIQUE INDEX IF NOT EXISTS "UserAccount_email_key" ON "UserAccount"("email");
CREATE UNIQUE INDEX IF NOT EXISTS "RefreshToken_token_hash_key" ON "RefreshToken"("token_hash");
CREATE INDEX IF NOT EXISTS "RefreshToken_user_id_idx" ON "RefreshToken"("user_id");
)SQL";

// One single-column index on archived_at for each of four tables: Contact, Action, Event and
// Project. The base table texts declare that column, but CREATE TABLE IF NOT EXISTS leaves an
// existing table as it is. So on a file whose tables lack the column, these statements fail with
// no such column until a step has added it. Each index covers archived_at alone, without user_id
// in front of it.
const char* const kArchivedIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS "Contact_archived_at_idx" ON "Contact"("archived_at");
CREATE INDEX IF NOT EXISTS "Action_archived_at_idx" ON "Action"("archived_at");
CREATE INDEX IF NOT EXISTS "Event_archived_at_idx" ON "Event"("archived_at");
CREATE INDEX IF NOT EXISTS "Project_archived_at_idx" ON "Project"("archived_at");
)SQL";

// Single-column indexes on deleted_at, one for each of eight tables: Note, Contact, Project,
// Event, Action, Interaction, Tag and Reminder. As with archived_at, the column must already be on
// each table, or the statement for that table fails with no such column.
// Interaction_deleted_at_idx also appears in kInteractionIndexes under the same name and
// definition, and IF NOT EXISTS turns whichever of the two runs later into a no-op.
const char* const kDeletedIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS "Note_deleted_at_idx" ON "Note"("deleted_at");
CREATE INDEX IF NOT EXISTS "Contact_deleted_at_idx" ON "Contact"("deleted_at");
CREATE INDEX IF NOT EXISTS "Project_deleted_at_idx" ON "Project"("deleted_at");
CREATE INDEX IF NOT EXISTS "Event_deleted_at_idx" ON "Event"("deleted_at");
CREATE INDEX IF NOT EXISTS "Action_deleted_at_idx" ON "Action"("deleted_at");
CREATE INDEX IF NOT EXISTS "Interaction_deleted_at_idx" ON "Interaction"("deleted_at");
CREATE INDEX IF NOT EXISTS "Tag_deleted_at_idx" ON "Tag"("deleted_at");
CREATE INDEX IF NOT EXISTS "Reminder_deleted_at_idx" ON "Reminder"("deleted_at");
)SQL";

// A key-value table. key is the primary key, so each key holds at most one value. Both columns are
// NOT NULL, so a key is cleared by deleting its row, not by storing NULL. The text is a single
// statement with no trailing semicolon, like the other one-table texts below. IF NOT EXISTS lets
// it run on every start without touching rows already stored. No foreign key ties it to User, so
// deleting a user does not cascade into it.
const char* const kSyncStateTable = R"SQL(CREATE TABLE IF NOT EXISTS "SyncState" (
    "key" TEXT NOT NULL PRIMARY KEY,
    "value" TEXT NOT NULL
))SQL";

// What the service holds of each synchronised row as far as this device
// knows (the sync's own bookkeeping; see sync/sent.hpp).
const char* const kSyncSentRowTable = R"SQL(CREATE TABLE IF NOT EXISTS "SyncSentRow" (
    "kind" TEXT NOT NULL,
    "row_key" TEXT NOT NULL,
    "digest" TEXT NOT NULL,
    PRIMARY KEY ("kind", "row_key")
) WITHOUT ROWID)SQL";

// EventParticipant and its three indexes in one batch. The CREATE TABLE has no IF NOT EXISTS,
// unlike the indexes after it, so where the table already exists that statement fails; the text
// fits only a file that lacks the table. UNIQUE (event_id, contact_id) lets a contact join an
// event once: a second row for event e1 and contact c1 is rejected, while c1 at e2 is allowed. All
// three references cascade, so deleting the user, the event or the contact removes the matching
// participant rows.
const char* const kEventParticipant = R"SQL(
CREATE TABLE "EventParticipant" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "event_id" TEXT NOT NULL REFERENCES "Event"("id") ON DELETE CASCADE,
    "contact_id" TEXT NOT NULL REFERENCES "Contact"("id") ON DELETE CASCADE,
    "role" TEXT,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE ("event_id", "contact_id")
);
CREATE INDEX IF NOT EXISTS "EventParticipant_event_id_idx" ON "EventParticipant"("event_id");
CREATE INDEX IF NOT EXISTS "EventParticipant_contact_id_idx" ON "EventParticipant"("contact_id");
CREATE INDEX IF NOT EXISTS "EventParticipant_user_id_idx" ON "EventParticipant"("user_id");
)SQL";

// A partial unique index: only rows where source, source_ref and contact_id are all non-null enter
// it, so only those rows must be unique on that triple. Two rows with source 'event', source_ref
// 'e1' and contact_id 'c1' conflict, and the second insert fails. The same pair with contact_id
// NULL, or any row whose source_ref is NULL, is never checked. Creating the index fails if the
// table already holds such a duplicate. It is declared on the table named Interaction, so if that
// table is dropped for a replacement, this index goes with it and must be created again.
const char* const kInteractionSourceRefIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_interaction_source_ref_contact ON Interaction "
    "(source, source_ref, contact_id) WHERE source IS NOT NULL AND source_ref IS NOT NULL "
    "AND contact_id IS NOT NULL";

// Interaction with the CHECK that admits 'archive', under the name the
// replacement is built as.
const char* const kInteractionWide = R"SQL(CREATE TABLE "Interaction__new" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
    "contact_id" TEXT REFERENCES "Contact"("id") ON DELETE SET NULL,
    "action_id" TEXT REFERENCES "Action"("id") ON DELETE SET NULL,
    "event_id" TEXT REFERENCES "Event"("id") ON DELETE SET NULL,
    "occurred_at" DATETIME NOT NULL,
    "channel" TEXT,
    "summary" TEXT NOT NULL,
    "source" TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual','event','action','archive')),
    "source_ref" TEXT,
    "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "deleted_at" TEXT
))SQL";

// The three indexes that name the Interaction table, as a batch of their own. In SQLite a table's
// indexes are dropped along with it, so once the table built from kInteractionWide takes the name
// Interaction, this text recreates them. Each name and definition repeats one in kIndexes or
// kDeletedIndexes, and IF NOT EXISTS turns any repeat into a no-op. The first index serves a
// user's interactions with one contact in time order, the second a user's whole timeline by
// occurred_at, and the third filters on deleted_at.
const char* const kInteractionIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS "Interaction_user_id_contact_id_occurred_at_idx" ON "Interaction"("user_id", "contact_id", "occurred_at");
CREATE INDEX IF NOT EXISTS "Interaction_user_id_occurred_at_idx" ON "Interaction"("user_id", "occurred_at");
CREATE INDEX IF NOT EXISTS "Interaction_deleted_at_idx" ON "Interaction"("deleted_at");
)SQL";

}  // namespace migration::schema

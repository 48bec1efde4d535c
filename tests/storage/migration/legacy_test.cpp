// Files of older layouts: each is built by SQL, opened by the real
// start-up, and must end with the schema of a fresh file up to the
// documented differences, with every row kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/migration/migration.hpp"
#include "support/schema_snapshot.hpp"

namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;
using testsupport::rows_of;
using testsupport::TempDbFile;

// Checks that database files in older layouts, built by raw SQL in a temporary file, come out of
// the real start-up with the fresh schema, apart from the listed differences, and with their rows
// kept. build and fresh_then write an old layout through f.raw(), which runs no migration, while
// f.open() runs start-up and returns the database whose lock() gives its connection.
// start_and_diff compares that result with the schema of a new file; fresh_schema makes that
// snapshot once and keeps it in a function-local static for every later call. Row checks go
// through rows_of, which returns each row as one string with the columns joined by '|' and NULL
// written as "NULL". Failure tests call migration::testing::fail_statements_containing with a
// fragment before opening and with an empty fragment straight after, so no later open sees the
// injected failure.
const testsupport::SchemaSnapshot& fresh_schema() {
    static const testsupport::SchemaSnapshot s = [] {
        TempDbFile f;
        auto db = f.open();
        auto lock = (*db)->lock();
        return testsupport::snapshot_schema(lock.conn());
    }();
    return s;
}

// Builds an old layout in a new file.
void build(const TempDbFile& f, const std::string& sql) {
    // A raw connection writes the script exactly as given; nothing converts it until a later
    // f.open().
    auto c = f.raw();
    // One exec runs the whole multi-statement script, so an old layout and its rows land together.
    auto r = c.exec(sql);
    ASSERT_TRUE(r.ok()) << r.error().to_text();
}

// An old layout whose contacts' last-interaction times were already derived
// from their interactions, so the columns' copy is what shows.
void build_derived(const TempDbFile& f, const std::string& sql) { build(f, "PRAGMA user_version = 2;" + sql); }

// Opens the file through start-up and returns its differences from a fresh file.
std::vector<std::string> start_and_diff(const TempDbFile& f) {
    // Start-up runs here: every migration step for the file's layout, then the checks that run on
    // every start.
    auto db = f.open();
    EXPECT_TRUE(db.ok()) << db.error().to_text();
    // A failed start returns one marker entry, so the caller's diff matcher fails visibly instead
    // of dereferencing an empty result.
    if (!db) return {"start failed"};
    auto lock = (*db)->lock();
    // Start-up must leave foreign-key enforcement on even though fresh_then's scripts switch it
    // off on their raw connection.
    EXPECT_EQ(*lock.conn().query_int("PRAGMA foreign_keys"), 1);
    // Entries read like "declaration Contact.id" or "column order Event"; an empty vector means
    // the file matches a fresh one.
    return testsupport::schema_diff(fresh_schema(), testsupport::snapshot_schema(lock.conn()));
}

// Each call opens its own raw connection, so it reads what start-up committed, or what a failed
// start left behind.
std::vector<std::string> query(const TempDbFile& f, const std::string& sql) {
    auto c = f.raw();
    return rows_of(c, sql);
}

// A second start of a migrated file: same schema, same rows.
void expect_second_start_changes_nothing(const TempDbFile& f) {
    // Holds the full CREATE text of every object, which is stricter than schema_diff: any
    // statement start-up rewrote would show here.
    std::vector<std::string> master;
    // Maps a string key to that key's rows, as snapshot_rows reports them; compared as a whole
    // after the second start.
    std::map<std::string, std::vector<std::string>> rows;
    {
        // The raw connection lives only in this block, so both snapshots are taken before start-up
        // runs again.
        auto c = f.raw();
        // Ordered by name so the two reads can be compared element by element.
        master = rows_of(c, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
        rows = testsupport::snapshot_rows(c);
    }
    // The second start; every step it runs must find nothing left to do.
    auto db = f.open();
    ASSERT_TRUE(db.ok()) << db.error().to_text();
    auto lock = (*db)->lock();
    // Same objects with the same SQL text; a table or index rebuilt again would change nothing
    // here but could still change rootpage, which only the project-index test checks.
    EXPECT_EQ(rows_of(lock.conn(), "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"), master);
    // Any row a step touched again, such as a re-stamped updated_at or a re-derived time, shows as
    // a difference here.
    EXPECT_EQ(testsupport::snapshot_rows(lock.conn()), rows);
}

// A complete camelCase layout with ownerId columns and at least one row per table. It includes
// Contact.importance 'normal', a Contact without lastContactedAt, an event_prep Project in a
// retired stage, and two EntityLink rows (l1, l2) with the same user, ends and relation, so the
// conversion has to fold them.
const char* const kCamelCase = R"SQL(
CREATE TABLE "User" ("id" TEXT NOT NULL PRIMARY KEY, "name" TEXT, "email" TEXT, "emailVerified" DATETIME, "image" TEXT, "wechatUnionId" TEXT, "openidWeb" TEXT, "openidMini" TEXT, "passwordHash" TEXT, "isLocal" INTEGER NOT NULL DEFAULT 0, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL);
CREATE UNIQUE INDEX "User_email_key" ON "User"("email");
CREATE UNIQUE INDEX "User_wechatUnionId_key" ON "User"("wechatUnionId");
CREATE TABLE "Account" ("id" TEXT NOT NULL PRIMARY KEY, "userId" TEXT NOT NULL, "type" TEXT NOT NULL, "provider" TEXT NOT NULL, "providerAccountId" TEXT NOT NULL, "refresh_token" TEXT, "access_token" TEXT, "expires_at" INTEGER, "token_type" TEXT, "scope" TEXT, "id_token" TEXT, "session_state" TEXT);
CREATE TABLE "Session" ("id" TEXT NOT NULL PRIMARY KEY, "sessionToken" TEXT NOT NULL, "userId" TEXT NOT NULL, "expires" DATETIME NOT NULL);
CREATE TABLE "Contact" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "nickname" TEXT NOT NULL, "name" TEXT, "company" TEXT, "title" TEXT, "city" TEXT, "email" TEXT, "phone" TEXT, "wechat" TEXT, "notes" TEXT, "importance" TEXT NOT NULL DEFAULT 'normal', "reminderEnabled" INTEGER NOT NULL DEFAULT 1, "reminderIntervalDays" INTEGER, "lastContactedAt" DATETIME, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL);
CREATE INDEX "Contact_ownerId_idx" ON "Contact"("ownerId");
CREATE TABLE "Tag" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "name" TEXT NOT NULL, "color" TEXT, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "ContactTag" ("ownerId" TEXT NOT NULL, "contactId" TEXT NOT NULL, "tagId" TEXT NOT NULL, PRIMARY KEY ("contactId", "tagId"));
CREATE TABLE "Event" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "title" TEXT NOT NULL, "type" TEXT NOT NULL DEFAULT 'event', "startAt" DATETIME NOT NULL, "endAt" DATETIME, "location" TEXT, "notes" TEXT, "reminderEnabled" INTEGER NOT NULL DEFAULT 1, "reminderAt" DATETIME, "reminderLeadMinutes" INTEGER, "contactId" TEXT, "projectId" TEXT, "archivedAt" TEXT, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL);
CREATE TABLE "Action" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "title" TEXT NOT NULL, "description" TEXT, "status" TEXT NOT NULL DEFAULT 'inbox', "priority" INTEGER NOT NULL DEFAULT 0, "category" TEXT, "dueAt" DATETIME, "contactId" TEXT, "completedAt" DATETIME, "projectId" TEXT, "archivedAt" TEXT, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL);
CREATE TABLE "Interaction" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "contactId" TEXT, "actionId" TEXT, "eventId" TEXT, "occurredAt" DATETIME NOT NULL, "channel" TEXT, "summary" TEXT NOT NULL, "source" TEXT NOT NULL DEFAULT 'manual', "sourceRef" TEXT, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "Reminder" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "contactId" TEXT, "eventId" TEXT, "triggerAt" DATETIME NOT NULL, "kind" TEXT NOT NULL DEFAULT 'time', "dispatched" INTEGER NOT NULL DEFAULT 0, "dismissed" INTEGER NOT NULL DEFAULT 0, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "Setting" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "key" TEXT NOT NULL, "value" TEXT NOT NULL, "updatedAt" DATETIME NOT NULL);
CREATE TABLE "PushSubscription" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "endpoint" TEXT NOT NULL, "p256dh" TEXT NOT NULL, "auth" TEXT NOT NULL, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "Project" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "title" TEXT NOT NULL, "description" TEXT, "template" TEXT NOT NULL, "stage" TEXT NOT NULL, "startAt" DATETIME, "dueAt" DATETIME, "completedAt" DATETIME, "archivedAt" TEXT, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL);
CREATE TABLE "ProjectContact" ("ownerId" TEXT NOT NULL, "projectId" TEXT NOT NULL, "contactId" TEXT NOT NULL, "role" TEXT, "addedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY ("projectId", "contactId"));
CREATE TABLE "EntityLink" ("id" TEXT NOT NULL PRIMARY KEY, "ownerId" TEXT NOT NULL, "fromType" TEXT NOT NULL, "fromId" TEXT NOT NULL, "toType" TEXT NOT NULL, "toId" TEXT NOT NULL, "relationType" TEXT NOT NULL, "role" TEXT NOT NULL DEFAULT 'participant', "label" TEXT, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE "UserAccount" ("id" TEXT NOT NULL PRIMARY KEY, "email" TEXT NOT NULL, "passwordHash" TEXT NOT NULL, "createdAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);

INSERT INTO "User" VALUES ('local-default', '本地用户', 'me@example.com', NULL, NULL, NULL, NULL, NULL, NULL, 1, '2023-01-01 00:00:00', '2023-01-01 00:00:00');
INSERT INTO "User" VALUES ('u2', 'Other', 'o@example.com', NULL, NULL, NULL, NULL, NULL, 'h', 0, '2023-01-01 00:00:00', '2023-01-01 00:00:00');
INSERT INTO "Account" VALUES ('acc1', 'u2', 'oauth', 'wechat', 'wx-1', 'r', 'a', 99, 'bearer', 's', 'i', 'st');
INSERT INTO "Session" VALUES ('s1', 'tok', 'u2', '2030-01-01 00:00:00');
INSERT INTO "Contact" VALUES ('c1', 'local-default', 'Ann', 'Ann Lee', 'Acme', 'CEO', 'Paris', 'ann@x', '1', 'ann_wx', 'old notes', 'normal', 1, 30, '2024-02-01 10:00:00', '2023-02-01 10:00:00', '2024-02-02 10:00:00');
INSERT INTO "Contact" VALUES ('c2', 'local-default', 'Bob', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'high', 0, NULL, NULL, '2023-03-01 10:00:00', '2023-03-01 10:00:00');
INSERT INTO "Tag" VALUES ('t1', 'local-default', '老友', '#000000', '2023-01-01 00:00:00');
INSERT INTO "ContactTag" VALUES ('local-default', 'c1', 't1');
INSERT INTO "Event" VALUES ('e1', 'local-default', 'Lunch', 'meeting', '2024-03-01 12:00:00', NULL, 'Cafe', 'n', 1, NULL, 15, 'c1', 'p1', NULL, '2024-01-01 00:00:00', '2024-01-01 00:00:00');
INSERT INTO "Action" VALUES ('a1', 'local-default', 'Call', 'desc', 'todo', 2, 'work', '2024-04-01', 'c1', NULL, 'p1', NULL, '2024-01-01 00:00:00', '2024-01-01 00:00:00');
INSERT INTO "Interaction" VALUES ('i1', 'local-default', 'c1', 'a1', 'e1', '2024-03-01 12:00:00', 'meet', 'Had lunch', 'event', 'e1', '2024-03-01 13:00:00');
INSERT INTO "Reminder" VALUES ('r1', 'local-default', 'c1', 'e1', '2024-03-01 11:00:00', 'time', 0, 0, '2024-01-01 00:00:00');
INSERT INTO "Setting" VALUES ('set1', 'local-default', 'theme', 'dark', '2024-01-01 00:00:00');
INSERT INTO "PushSubscription" VALUES ('ps1', 'u2', 'https://push', 'p', 'a', '2024-01-01 00:00:00');
INSERT INTO "Project" VALUES ('p1', 'local-default', 'Wedding', 'd', 'event_prep', '筹备中', NULL, NULL, NULL, NULL, '2024-01-01 00:00:00', '2024-01-01 00:00:00');
INSERT INTO "ProjectContact" VALUES ('local-default', 'p1', 'c1', 'guest', '2024-01-01 00:00:00');
INSERT INTO "EntityLink" VALUES ('l1', 'local-default', 'event', 'e1', 'contact', 'c1', 'participant', 'participant', 'host', '2024-01-01 00:00:00');
INSERT INTO "EntityLink" VALUES ('l2', 'local-default', 'event', 'e1', 'contact', 'c1', 'participant', 'participant', 'dup', '2024-01-02 00:00:00');
INSERT INTO "EntityLink" VALUES ('l3', 'local-default', 'contact', 'c1', 'contact', 'c2', 'knows', 'participant', NULL, '2024-01-03 00:00:00');
INSERT INTO "UserAccount" VALUES ('ua1', 'me@example.com', 'hash', '2024-01-01 00:00:00', '2024-01-01 00:00:00');
)SQL";

// Uses build_derived, so the contacts' times are taken from the lastContactedAt column instead of
// being derived from Interaction.
TEST(MigrationLegacy, CamelCaseFileIsConvertedKeepingEveryRow) {
    TempDbFile f;
    build_derived(f, kCamelCase);
    // Lists 25 differences: six Contact declarations, nine Event entries, two for Action, one for
    // Project, two for EntityLink and five definitions. The failed-conversion test expects the
    // same count on its second start.
    auto diff = start_and_diff(f);
    // UnorderedElementsAre needs the exact set: an entry missing or extra fails, whatever the
    // order.
    EXPECT_THAT(diff, UnorderedElementsAre(
                          // Contact and Event, Action and Project take the rebuild's declarations.
                          "declaration Contact.id", "declaration Contact.nickname", "declaration Contact.importance",
                          "declaration Contact.last_interaction_at", "declaration Contact.created_at",
                          "declaration Contact.updated_at", "column Event.type extra", "column order Event",
                          "declaration Event.id", "declaration Event.start_at", "declaration Event.end_at",
                          "declaration Event.reminder_at", "declaration Event.created_at",
                          "declaration Event.updated_at", "declaration Event.event_type", "column order Action",
                          "declaration Action.updated_at", "declaration Project.updated_at",
                          // EntityLink keeps the conversion's order and gets the upsert's unique key.
                          "column order EntityLink", "index EntityLink_user_from_to_relation_key extra",
                          // Their CREATE TABLE texts are the rebuilds' (foreign keys, CHECKs).
                          "definition Contact", "definition Event", "definition Action", "definition Project",
                          "definition EntityLink"))
        << testing::PrintToString(diff);

    // isLocal comes back as is_local with its 0/1 values, and the non-ASCII name survives the
    // copy.
    EXPECT_THAT(query(f, "SELECT id, name, email, is_local FROM User ORDER BY id"),
                ElementsAre("local-default|本地用户|me@example.com|1", "u2|Other|o@example.com|0"));
    // providerAccountId becomes provider_account_id; expires_at already had a snake_case name and
    // keeps its value.
    EXPECT_THAT(query(f, "SELECT id, user_id, provider_account_id, expires_at FROM Account"),
                ElementsAre("acc1|u2|wx-1|99"));
    // sessionToken and userId are renamed; the row keeps its three values.
    EXPECT_THAT(query(f, "SELECT id, session_token, user_id FROM Session"), ElementsAre("s1|tok|u2"));
    // Traced for c1: ownerId to user_id, city to address, 'normal' to 'medium', lastContactedAt to
    // last_interaction_at. c2 had no lastContactedAt, so it gets its createdAt.
    // reminderIntervalDays 30 is not carried into keep_in_touch_cadence_days, which is NULL.
    EXPECT_THAT(query(f,
                      "SELECT id, user_id, nickname, address, importance, last_interaction_at, created_at, "
                      "keep_in_touch_cadence_days FROM Contact ORDER BY id"),
                ElementsAre("c1|local-default|Ann|Paris|medium|2024-02-01 10:00:00|2023-02-01 10:00:00|NULL",
                            "c2|local-default|Bob|NULL|high|2023-03-01 10:00:00|2023-03-01 10:00:00|NULL"));
    // Tag keeps its non-ASCII name; only ownerId is renamed.
    EXPECT_THAT(query(f, "SELECT id, user_id, name FROM Tag WHERE id = 't1'"), ElementsAre("t1|local-default|老友"));
    // ContactTag's composite key columns are renamed with the row kept.
    EXPECT_THAT(query(f, "SELECT user_id, contact_id, tag_id FROM ContactTag"), ElementsAre("local-default|c1|t1"));
    // The old type value 'meeting' is copied into event_type and also stays in type, which the
    // diff lists as an extra column.
    EXPECT_THAT(query(f,
                      "SELECT id, event_type, type, start_at, location, reminder_lead_minutes, contact_id, project_id "
                      "FROM Event"),
                ElementsAre("e1|meeting|meeting|2024-03-01 12:00:00|Cafe|15|c1|p1"));
    // Action keeps status, priority, category and due date under snake_case names, including its
    // projectId.
    EXPECT_THAT(query(f, "SELECT id, status, priority, category, due_at, contact_id, project_id FROM Action"),
                ElementsAre("a1|todo|2|work|2024-04-01|c1|p1"));
    // All three of Interaction's links and its source and sourceRef survive the rename.
    EXPECT_THAT(query(f, "SELECT id, contact_id, action_id, event_id, summary, source, source_ref FROM Interaction"),
                ElementsAre("i1|c1|a1|e1|Had lunch|event|e1"));
    // Reminder gains invitation_token, which is NULL for the old row.
    EXPECT_THAT(query(f, "SELECT id, contact_id, event_id, kind, invitation_token FROM Reminder"),
                ElementsAre("r1|c1|e1|time|NULL"));
    // Setting's key and value columns are unchanged apart from the owner rename.
    EXPECT_THAT(query(f, "SELECT id, user_id, key, value FROM Setting"), ElementsAre("set1|local-default|theme|dark"));
    // Owned by u2, not the local user, and still kept.
    EXPECT_THAT(query(f, "SELECT id, user_id, endpoint FROM PushSubscription"), ElementsAre("ps1|u2|https://push"));
    // p1 was event_prep in a retired stage; it moves to the general template and a current stage,
    // the same move RetiredProjectStagesMove checks for p1 there.
    EXPECT_THAT(query(f, "SELECT id, template, stage FROM Project"), ElementsAre("p1|general|待启动"));
    // ProjectContact's role and key survive; addedAt is not selected here.
    EXPECT_THAT(query(f, "SELECT project_id, contact_id, role FROM ProjectContact"), ElementsAre("p1|c1|guest"));
    // Duplicate links fold into the first one.
    EXPECT_THAT(query(f, "SELECT id, label FROM EntityLink ORDER BY id"), ElementsAre("l1|host", "l3|NULL"));
    // UserAccount's passwordHash becomes password_hash.
    EXPECT_THAT(query(f, "SELECT id, email, password_hash FROM UserAccount"), ElementsAre("ua1|me@example.com|hash"));
    // EventParticipant is filled from Event.contactId, so e1 with contact c1 yields one
    // participant row.
    EXPECT_THAT(query(f, "SELECT event_id, contact_id FROM EventParticipant"), ElementsAre("e1|c1"));
    // No camelCase column is left anywhere.
    EXPECT_THAT(query(f,
                      "SELECT m.name || '.' || p.name FROM sqlite_master m, pragma_table_info(m.name) p "
                      "WHERE m.type = 'table' AND p.name GLOB '*[a-z][A-Z]*'"),
                ElementsAre());
    // The converted file must be stable: a second start converts nothing and changes no row.
    expect_second_start_changes_nothing(f);
}

// Uses build, not build_derived, and checks only what the converted schema accepts afterwards.
TEST(MigrationLegacy, ConvertedFileServesTheParticipantUpsertAndEventInserts) {
    TempDbFile f;
    build(f, kCamelCase);
    auto db = f.open();
    ASSERT_TRUE(db.ok()) << db.error().to_text();
    auto lock = (*db)->lock();
    auto& c = lock.conn();
    // The conflict target needs a unique index on exactly these six columns; l1 already holds that
    // key (l2 was folded into it), so the upsert updates l1's role and adds no l9 row.
    auto up = c.exec(
        "INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type, role) "
        "VALUES ('l9', 'local-default', 'event', 'e1', 'contact', 'c1', 'participant', 'guest') "
        "ON CONFLICT(user_id, from_type, from_id, to_type, to_id, relation_type) DO UPDATE SET role = excluded.role");
    // A missing unique index would make SQLite reject the ON CONFLICT clause here, before any row
    // is compared.
    ASSERT_TRUE(up.ok()) << up.error().to_text();
    // Only l1 remains for e1, now with the role from excluded.
    EXPECT_THAT(rows_of(c, "SELECT id, role FROM EntityLink WHERE from_id = 'e1'"), ElementsAre("l1|guest"));
    // An event insert that names only event_type (as the event writer does) works.
    auto ev = c.exec(
        "INSERT INTO Event (id, user_id, title, event_type, start_at, created_at, updated_at) "
        "VALUES ('e2', 'local-default', 'Call', 'call', '2024-05-01', 't', 't')");
    // The insert leaves out the old type column, so the converted Event must accept a row without
    // it.
    EXPECT_TRUE(ev.ok()) << ev.error().to_text();
}

// A failure in the camel_case_layout step must leave every table it touched in the camelCase
// layout.
TEST(MigrationLegacy, FailedConversionRollsBackAndTheNextStartCompletes) {
    TempDbFile f;
    build(f, kCamelCase);
    // Snapshot of the unconverted Contact rows, read through a raw connection before any start.
    auto before = query(f, "SELECT * FROM Contact ORDER BY id");
    // The failure hits the insert into Project__new; Contact is expected back in its old form too,
    // so the step's earlier rebuilds must be undone with it.
    migration::testing::fail_statements_containing("INSERT INTO \"Project__new\"");
    // This start must fail; its result is checked only after injection is turned off.
    auto failed = f.open();
    // The empty fragment turns injection off before any ASSERT can leave the test early with it
    // still on.
    migration::testing::fail_statements_containing("");
    ASSERT_FALSE(failed.ok());
    // The failing step names itself.
    EXPECT_EQ(failed.error().to_text(), "migration step camel_case_layout: injected failure");
    // Every converted table went back to its old layout, rows and all.
    EXPECT_EQ(query(f, "SELECT * FROM Contact ORDER BY id"), before);
    // The escaped underscores make LIKE match a literal "__new" suffix, so no half-built copy of
    // any table remains.
    EXPECT_THAT(query(f, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%\\_\\_new' ESCAPE '\\'"),
                ElementsAre("0"));
    // Tag still answers to "ownerId", so even tables outside the failed statement kept their
    // camelCase layout.
    EXPECT_THAT(query(f, "SELECT \"ownerId\" FROM Tag WHERE id = 't1'"), ElementsAre("local-default"));

    // With injection off the second start completes the whole conversion: the same 25 differences
    // as a first start that succeeds.
    EXPECT_EQ(start_and_diff(f).size(), 25u);
    // city arrived in address, so the rows came through the failed attempt intact.
    EXPECT_THAT(query(f, "SELECT id, address FROM Contact ORDER BY id"), ElementsAre("c1|Paris", "c2|NULL"));
}

// ---- Older snake_case layouts ---------------------------------------------

const char* const kNotesLayout = R"SQL(
CREATE TABLE "Contact" ("id" TEXT PRIMARY KEY, "user_id" TEXT NOT NULL, "nickname" TEXT NOT NULL, "name" TEXT,
  "company" TEXT, "title" TEXT, "address" TEXT, "email" TEXT, "phone" TEXT, "wechat" TEXT, "notes" TEXT,
  "importance" TEXT NOT NULL DEFAULT 'normal', "last_interaction_at" TEXT, "keep_in_touch_cadence_days" INTEGER,
  "created_at" TEXT NOT NULL, "updated_at" TEXT NOT NULL, "archived_at" TEXT, "deleted_at" TEXT,
  "avatar_storage_key" TEXT);
CREATE TABLE "Event" ("id" TEXT PRIMARY KEY, "user_id" TEXT NOT NULL, "title" TEXT NOT NULL, "type" TEXT NOT NULL,
  "start_at" TEXT NOT NULL, "end_at" TEXT, "location" TEXT, "notes" TEXT, "reminder_enabled" INTEGER NOT NULL DEFAULT 1,
  "reminder_at" TEXT, "contact_id" TEXT, "archived_at" TEXT, "created_at" TEXT NOT NULL, "updated_at" TEXT NOT NULL);
CREATE TABLE "Project" ("id" TEXT NOT NULL PRIMARY KEY, "user_id" TEXT NOT NULL, "title" TEXT NOT NULL,
  "description" TEXT, "template" TEXT NOT NULL, "stage" TEXT NOT NULL, "start_at" DATETIME, "due_at" DATETIME,
  "completed_at" DATETIME, "archived_at" TEXT, "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" DATETIME NOT NULL);
CREATE TABLE "Action" ("id" TEXT NOT NULL PRIMARY KEY, "user_id" TEXT NOT NULL, "title" TEXT NOT NULL,
  "description" TEXT, "status" TEXT NOT NULL DEFAULT 'inbox', "priority" INTEGER NOT NULL DEFAULT 0, "category" TEXT,
  "due_at" DATETIME, "contact_id" TEXT, "event_id" TEXT, "completed_at" DATETIME,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updated_at" DATETIME NOT NULL);
CREATE INDEX "Action_user_id_event_id_idx" ON "Action"("user_id", "event_id");
INSERT INTO "Contact" VALUES ('c1', 'local-default', 'Ann', NULL, NULL, NULL, 'Rome', NULL, NULL, NULL, 'n1', 'normal',
  NULL, 14, '2023-02-01T10:00:00.000Z', '2023-02-02T10:00:00.000Z', NULL, '2024-05-05T00:00:00.000Z', 'avatars/k1');
INSERT INTO "Contact" VALUES ('c2', 'local-default', 'Bob', 'Bob B', NULL, NULL, NULL, 'bob@x', NULL, NULL, NULL, 'high',
  '2024-01-01T00:00:00.000Z', NULL, '2023-03-01T10:00:00.000Z', '2023-03-01T10:00:00.000Z', '2024-06-01T00:00:00.000Z',
  NULL, NULL);
INSERT INTO "Event" VALUES ('e1', 'local-default', 'Birthday', 'birthday', '2024-07-01T00:00:00.000Z', NULL, 'Home', 'n',
  1, NULL, 'c2', NULL, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z');
INSERT INTO "Project" VALUES ('p1', 'local-default', 'Move', 'd', 'general', '计划', NULL, NULL, NULL, NULL,
  '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z');
INSERT INTO "Action" VALUES ('a1', 'local-default', 'Pack', 'boxes', 'todo', 1, NULL, NULL, 'c1', 'e1', NULL,
  '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z');
)SQL";

// A snake_case layout with columns the rebuild drops (notes, Action.event_id) and Contact columns
// it does not list (archived_at, deleted_at, avatar_storage_key).
TEST(MigrationLegacy, NotesAndDescriptionColumnsAreDroppedKeepingRowsAndLaterColumns) {
    TempDbFile f;
    // build_derived keeps Contact's stored times instead of deriving them from Interaction, which
    // has no table in this layout.
    build_derived(f, kNotesLayout);
    // The 22 entries are the camelCase list without the two EntityLink entries and its definition.
    auto diff = start_and_diff(f);
    EXPECT_THAT(diff, UnorderedElementsAre(
                          "declaration Contact.id", "declaration Contact.nickname", "declaration Contact.importance",
                          "declaration Contact.last_interaction_at", "declaration Contact.created_at",
                          "declaration Contact.updated_at", "column Event.type extra", "column order Event",
                          "declaration Event.id", "declaration Event.start_at", "declaration Event.end_at",
                          "declaration Event.reminder_at", "declaration Event.created_at",
                          "declaration Event.updated_at", "declaration Event.event_type", "column order Action",
                          "declaration Action.updated_at", "declaration Project.updated_at", "definition Contact",
                          "definition Event", "definition Action", "definition Project"))
        << testing::PrintToString(diff);
    // 'normal' became 'medium' and the empty last_interaction_at got created_at inside the rebuild;
    // columns the old table already had beyond the rebuild list keep their values.
    EXPECT_THAT(query(f,
                      "SELECT id, address, importance, last_interaction_at, keep_in_touch_cadence_days, archived_at, "
                      "deleted_at, avatar_storage_key FROM Contact ORDER BY id"),
                ElementsAre("c1|Rome|medium|2023-02-01T10:00:00.000Z|14|NULL|2024-05-05T00:00:00.000Z|avatars/k1",
                            "c2|NULL|high|2024-01-01T00:00:00.000Z|NULL|2024-06-01T00:00:00.000Z|NULL|NULL"));
    // The event keeps its kind in both columns.
    EXPECT_THAT(query(f, "SELECT id, type, event_type, contact_id, reminder_lead_minutes, project_id FROM Event"),
                ElementsAre("e1|birthday|birthday|c2|NULL|NULL"));
    // The Action row keeps title, status and contact even though the rebuild drops its event_id
    // column.
    EXPECT_THAT(query(f, "SELECT id, title, status, contact_id FROM Action"), ElementsAre("a1|Pack|todo|c1"));
    // A general project in a retired stage is moved to a current stage, as p5 is in
    // RetiredProjectStagesMove.
    EXPECT_THAT(query(f, "SELECT id, stage FROM Project"), ElementsAre("p1|待启动"));
    EXPECT_THAT(query(f, "SELECT COUNT(*) FROM pragma_table_info('Action') WHERE name = 'event_id'"), ElementsAre("0"));
    // e1's contact_id c2 becomes its one participant.
    EXPECT_THAT(query(f, "SELECT event_id, contact_id FROM EventParticipant"), ElementsAre("e1|c2"));
    // A second start on the converted layout must change neither schema nor rows.
    expect_second_start_changes_nothing(f);
}

// The Event rebuild fails mid-copy; start-up must keep the old Event and leave no Event__new
// behind.
TEST(MigrationLegacy, AFailedRebuildRollsBackAndTheNextStartCompletes) {
    TempDbFile f;
    // build, not build_derived; only the rollback and the completed second start are checked.
    build(f, kNotesLayout);
    // Only the insert into Event__new fails, so Contact's rebuild is the only earlier work that
    // could be left behind.
    migration::testing::fail_statements_containing("INSERT INTO \"Event__new\"");
    auto failed = f.open();
    // Turned off before the assertion for the same reason as in the camelCase failure test.
    migration::testing::fail_statements_containing("");
    ASSERT_FALSE(failed.ok());
    // Event is untouched: old columns, its row, no leftover table.
    EXPECT_THAT(query(f, "SELECT id, type, notes FROM Event"), ElementsAre("e1|birthday|n"));
    // No Event__new table is left behind.
    EXPECT_THAT(query(f, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'Event__new'"), ElementsAre("0"));
    // 22 differences: the second start ends where a first start that succeeds does.
    EXPECT_EQ(start_and_diff(f).size(), 22u);
    // type's value reaches event_type on the completed start.
    EXPECT_THAT(query(f, "SELECT id, type, event_type FROM Event"), ElementsAre("e1|birthday|birthday"));
    // Both Contact rows survive the failed start and the conversion after it.
    EXPECT_THAT(query(f, "SELECT COUNT(*) FROM Contact"), ElementsAre("2"));
}

// A layout whose indexes name columns the conversion renames or retires, using quoted identifiers:
// Contact's index covers reminder_enabled and last_contacted_at, and Action's covers event_id.
const char* const kRenamedLayout = R"SQL(
CREATE TABLE "Contact" ("id" TEXT PRIMARY KEY, "user_id" TEXT NOT NULL, "nickname" TEXT, "name" TEXT, "company" TEXT,
  "title" TEXT, "city" TEXT, "email" TEXT, "phone" TEXT, "wechat" TEXT, "importance" TEXT NOT NULL DEFAULT 'normal',
  "reminder_enabled" INTEGER NOT NULL DEFAULT 1, "reminder_interval_days" INTEGER, "last_contacted_at" TEXT,
  "created_at" TEXT NOT NULL, "updated_at" TEXT NOT NULL);
CREATE INDEX "Contact_user_id_reminder_enabled_last_contacted_at_idx"
  ON "Contact"("user_id", "reminder_enabled", "last_contacted_at");
CREATE TABLE "Action" ("id" TEXT NOT NULL PRIMARY KEY, "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "title" TEXT NOT NULL, "status" TEXT NOT NULL DEFAULT 'inbox', "priority" INTEGER NOT NULL DEFAULT 0, "category" TEXT,
  "due_at" DATETIME, "contact_id" TEXT REFERENCES "Contact"("id") ON DELETE SET NULL, "event_id" TEXT,
  "completed_at" DATETIME, "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updated_at" DATETIME NOT NULL);
CREATE INDEX "Action_user_id_event_id_idx" ON "Action"("user_id", "event_id");
INSERT INTO "Contact" VALUES ('c1', 'local-default', 'Ann', NULL, NULL, NULL, 'Paris', NULL, NULL, NULL, 'normal', 1, 30,
  '2024-02-01T10:00:00.000Z', '2023-02-01T10:00:00.000Z', '2023-02-02T10:00:00.000Z');
INSERT INTO "Contact" VALUES ('c2', 'local-default', 'Bob', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'low', 0, NULL,
  NULL, '2023-03-01T10:00:00.000Z', '2023-03-02T10:00:00.000Z');
INSERT INTO "Action" VALUES ('a1', 'local-default', 'Call', 'todo', 0, NULL, NULL, 'c1', 'e-old', NULL,
  '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z');
)SQL";

// The quoted indexes must not stop the rebuild from renaming city and last_contacted_at or
// dropping the reminder columns and event_id.
TEST(MigrationLegacy, RenamedAndRetiredColumnsPassTheQuotedIndexes) {
    TempDbFile f;
    // build_derived, so last_contacted_at is copied instead of re-derived.
    build_derived(f, kRenamedLayout);
    // Only five differences: this layout already has snake_case names, so the Event and Project
    // entries of the older layouts do not appear.
    auto diff = start_and_diff(f);
    // The columns added later come last; importance keeps its old declaration.
    EXPECT_THAT(diff, UnorderedElementsAre("column order Contact", "declaration Contact.importance",
                                           "column order Action", "definition Contact", "definition Action"))
        << testing::PrintToString(diff);
    // c1's last_contacted_at lands in last_interaction_at; c2 had none and gets its created_at.
    // 'low' passes unchanged, unlike 'normal'.
    EXPECT_THAT(query(f, "SELECT id, address, importance, last_interaction_at, updated_at FROM Contact ORDER BY id"),
                ElementsAre("c1|Paris|medium|2024-02-01T10:00:00.000Z|2023-02-02T10:00:00.000Z",
                            "c2|NULL|low|2023-03-01T10:00:00.000Z|2023-03-02T10:00:00.000Z"));
    // An empty result means none of the four retired Contact columns survives.
    EXPECT_THAT(query(f,
                      "SELECT name FROM pragma_table_info('Contact') WHERE name IN "
                      "('city', 'last_contacted_at', 'reminder_enabled', 'reminder_interval_days')"),
                ElementsAre());
    // project_id is added as the last column, so the old row has NULL there.
    EXPECT_THAT(query(f, "SELECT id, title, contact_id, project_id FROM Action"), ElementsAre("a1|Call|c1|NULL"));
    // The rebuilt Contact and Action must not be rebuilt again.
    expect_second_start_changes_nothing(f);
}

// A fresh file changed by `sql` afterwards (foreign keys off while it runs).
void fresh_then(const TempDbFile& f, const std::string& sql) {
    {
        // The first open builds the current schema in an empty file; closing it at the block's end
        // lets the raw script run on a file nobody else holds.
        auto db = f.open();
        ASSERT_TRUE(db.ok());
    }
    // Foreign keys are off for the script, so it can drop referenced tables and insert rows whose
    // parents are missing, as the orphan tests need.
    build(f, "PRAGMA foreign_keys=OFF;" + sql);
}

// Replaces Interaction with a version whose source CHECK admits three values, holding a linked row
// i1 and an unlinked row i2.
const char* const kNarrowInteraction = R"SQL(
DROP TABLE "Interaction";
CREATE TABLE "Interaction" ("id" TEXT NOT NULL PRIMARY KEY, "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "contact_id" TEXT, "action_id" TEXT, "event_id" TEXT, "occurred_at" DATETIME NOT NULL, "channel" TEXT,
  "summary" TEXT NOT NULL, "source" TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual','event','action')),
  "source_ref" TEXT, "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "deleted_at" TEXT);
INSERT INTO "Interaction" (id, user_id, contact_id, occurred_at, summary, source, source_ref)
  VALUES ('i1', 'local-default', 'c1', '2024-01-01', 'live', 'event', 'e1'),
         ('i2', 'local-default', NULL, '2024-01-02', 'second', 'manual', NULL);
)SQL";

// This Interaction lacks source, source_ref and deleted_at; the empty diff below means its indexes
// come back as well as its columns.
TEST(MigrationLegacy, InteractionWithoutSourceColumnsIsWidenedWithItsIndexes) {
    TempDbFile f;
    fresh_then(f, R"SQL(
DROP TABLE "Interaction";
CREATE TABLE "Interaction" ("id" TEXT NOT NULL PRIMARY KEY, "user_id" TEXT NOT NULL, "contact_id" TEXT, "action_id" TEXT,
  "event_id" TEXT, "occurred_at" DATETIME NOT NULL, "channel" TEXT, "summary" TEXT NOT NULL,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
INSERT INTO "Interaction" (id, user_id, occurred_at, summary) VALUES ('i1', 'local-default', '2024-01-01', 'hello');
)SQL");
    // An empty diff: the widened table matches a fresh one, indexes included.
    EXPECT_THAT(start_and_diff(f), ElementsAre());
    // The missing columns take the defaults: source 'manual', the other two NULL.
    EXPECT_THAT(query(f, "SELECT id, summary, source, source_ref, deleted_at FROM Interaction"),
                ElementsAre("i1|hello|manual|NULL|NULL"));
    // Once widened, a later start leaves Interaction alone.
    expect_second_start_changes_nothing(f);
}

// The failure falls on dropping the narrow Interaction, after Interaction__new has been created
// and filled.
TEST(MigrationLegacy, InteractionReplacementFailureLeavesNoLeftoverAndTheNextStartCompletes) {
    TempDbFile f;
    fresh_then(f, kNarrowInteraction);
    // The fragment names the DROP that the replacement runs on the narrow table.
    migration::testing::fail_statements_containing("DROP TABLE \"Interaction\"");
    auto failed = f.open();
    migration::testing::fail_statements_containing("");
    // The open must report the injected failure.
    ASSERT_FALSE(failed.ok());
    // The rollback leaves no Interaction__new behind.
    EXPECT_THAT(query(f, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'Interaction__new'"), ElementsAre("0"));
    // Both narrow rows are still there.
    EXPECT_THAT(query(f, "SELECT id FROM Interaction ORDER BY id"), ElementsAre("i1", "i2"));
    // A plain second start widens the table with nothing in the way.
    EXPECT_THAT(start_and_diff(f), ElementsAre());
    // The rows keep their summaries through the widening.
    EXPECT_THAT(query(f, "SELECT id, summary FROM Interaction ORDER BY id"), ElementsAre("i1|live", "i2|second"));
}

// Two leftover cases: a wide copy beside the narrow table, then a copy beside the already widened
// table.
TEST(MigrationLegacy, LeftoverInteractionCopyIsMergedBack) {
    // What an interrupted replacement without a transaction leaves: the
    // narrow table, and a wide copy holding a stale row and one row only it has.
    TempDbFile f;
    // The copy's source CHECK also allows 'archive', so i3 can exist only there; i1 is in both
    // tables with different summaries.
    fresh_then(f, std::string(kNarrowInteraction) + R"SQL(
CREATE TABLE "Interaction__new" ("id" TEXT NOT NULL PRIMARY KEY, "user_id" TEXT NOT NULL, "contact_id" TEXT,
  "action_id" TEXT, "event_id" TEXT, "occurred_at" DATETIME NOT NULL, "channel" TEXT, "summary" TEXT NOT NULL,
  "source" TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual','event','action','archive')), "source_ref" TEXT,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "deleted_at" TEXT);
INSERT INTO "Interaction__new" (id, user_id, occurred_at, summary, source)
  VALUES ('i1', 'local-default', '2024-01-01', 'stale', 'manual'), ('i3', 'local-default', '2024-01-03', 'only-copy', 'archive');
)SQL");
    // After merging, nothing of the copy remains and the schema matches a fresh file.
    EXPECT_THAT(start_and_diff(f), ElementsAre());
    // i1 keeps the main table's 'live' over the copy's 'stale', and i3 with source 'archive' is
    // added, so the final CHECK must admit 'archive'.
    EXPECT_THAT(query(f, "SELECT id, summary, source FROM Interaction ORDER BY id"),
                ElementsAre("i1|live|event", "i2|second|manual", "i3|only-copy|archive"));

    // A leftover beside an already wide table is merged the same way.
    build(f, R"SQL(
CREATE TABLE "Interaction__new" AS SELECT * FROM "Interaction" WHERE 0;
INSERT INTO "Interaction__new" (id, user_id, occurred_at, summary, source, created_at)
  VALUES ('i2', 'local-default', '2024-01-02', 'stale', 'manual', 'x'), ('i4', 'local-default', '2024-01-04', 'kept', 'manual', 'x');
)SQL");
    // The copy's i2 conflicts with the main table and loses; i4 exists only in the copy.
    EXPECT_THAT(start_and_diff(f), ElementsAre());
    // All four ids survive, and i2 still reads 'second'.
    EXPECT_THAT(query(f, "SELECT id, summary FROM Interaction ORDER BY id"),
                ElementsAre("i1|live", "i2|second", "i3|only-copy", "i4|kept"));
}

// A narrower NoteEntity whose entity_type CHECK lists four kinds; ne2 points at a note that does
// not exist.
const char* const kNarrowNoteEntity = R"SQL(
DROP TABLE "NoteEntity";
CREATE TABLE "NoteEntity" ("id" TEXT NOT NULL PRIMARY KEY, "note_id" TEXT NOT NULL REFERENCES "Note"("id") ON DELETE CASCADE,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "entity_type" TEXT NOT NULL CHECK (entity_type IN ('contact','project','action','event')),
  "entity_id" TEXT NOT NULL, "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE ("note_id", "entity_type", "entity_id"));
INSERT INTO "Note" (id, user_id, title, created_at, updated_at) VALUES ('n1', 'local-default', 'T', 't', 't');
INSERT INTO "NoteEntity" (id, note_id, user_id, entity_type, entity_id)
  VALUES ('ne1', 'n1', 'local-default', 'contact', 'c1'), ('ne2', 'gone-note', 'local-default', 'event', 'e1');
)SQL";

// The widening copies rows without checking their parents, so the orphan ne2 is kept.
TEST(MigrationLegacy, NoteEntityWithoutInteractionIsWidenedKeepingEveryLink) {
    TempDbFile f;
    // fresh_then's foreign_keys=OFF is what let ne2 be inserted with no such note.
    fresh_then(f, kNarrowNoteEntity);
    // No difference from a fresh file: the widened table and its indexes match.
    EXPECT_THAT(start_and_diff(f), ElementsAre());
    // ne2's note_id still names the missing note.
    EXPECT_THAT(query(f, "SELECT id, note_id, entity_type, entity_id FROM NoteEntity ORDER BY id"),
                ElementsAre("ne1|n1|contact|c1", "ne2|gone-note|event|e1"));
    // No second widening and no change to the links.
    expect_second_start_changes_nothing(f);
}

// The copy may name only columns both tables share. In SQLite a double-quoted name with no
// matching column falls back to a string literal, which would store the text 'created_at'.
TEST(MigrationLegacy, ReplacementCopiesOnlyColumnsTheOldTableHas) {
    // An old NoteEntity without created_at: the new column takes its
    // default instead of the column's name as text.
    TempDbFile f;
    // The old table has no created_at and a CHECK that lists two kinds.
    fresh_then(f, R"SQL(
DROP TABLE "NoteEntity";
CREATE TABLE "NoteEntity" ("id" TEXT NOT NULL PRIMARY KEY, "note_id" TEXT NOT NULL, "user_id" TEXT NOT NULL,
  "entity_type" TEXT NOT NULL CHECK (entity_type IN ('contact','project')), "entity_id" TEXT NOT NULL);
INSERT INTO "NoteEntity" VALUES ('ne1', 'n1', 'local-default', 'contact', 'c1');
)SQL");
    // The copy must succeed even though created_at is missing from the source.
    EXPECT_THAT(start_and_diff(f), ElementsAre());
    // 1|1 means created_at got a real value from its default, not the column name as text.
    EXPECT_THAT(query(f, "SELECT id, entity_id, created_at <> 'created_at', created_at IS NOT NULL FROM NoteEntity"),
                ElementsAre("ne1|c1|1|1"));
}

// The first case has a wide NoteEntity holding ne1 beside NoteEntity__mig holding ne1 and ne2; the
// second has the narrow table beside a __mig holding only ne3.
TEST(MigrationLegacy, LeftoverNoteEntityRowsAreMergedBack) {
    // An interrupted widening: the new table holds part of the rows, the
    // renamed old one all of them.
    TempDbFile f;
    // The wide NoteEntity comes from the fresh file; only __mig is added beside it.
    fresh_then(f, R"SQL(
INSERT INTO "Note" (id, user_id, title, created_at, updated_at) VALUES ('n1', 'local-default', 'T', 't', 't');
CREATE TABLE "NoteEntity__mig" ("id" TEXT NOT NULL PRIMARY KEY, "note_id" TEXT NOT NULL, "user_id" TEXT NOT NULL,
  "entity_type" TEXT NOT NULL, "entity_id" TEXT NOT NULL, "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);
INSERT INTO "NoteEntity__mig" (id, note_id, user_id, entity_type, entity_id)
  VALUES ('ne1', 'n1', 'local-default', 'contact', 'c1'), ('ne2', 'n1', 'local-default', 'project', 'p1');
INSERT INTO "NoteEntity" (id, note_id, user_id, entity_type, entity_id)
  VALUES ('ne1', 'n1', 'local-default', 'contact', 'c1');
)SQL");
    // After merging, no NoteEntity__mig remains and the schema matches a fresh file.
    EXPECT_THAT(start_and_diff(f), ElementsAre());
    // ne1 is in both tables but appears once; ne2 came only from __mig.
    EXPECT_THAT(query(f, "SELECT id, entity_type FROM NoteEntity ORDER BY id"),
                ElementsAre("ne1|contact", "ne2|project"));

    // The same with the old narrow table still in place beside the leftover.
    TempDbFile g;
    // CREATE TABLE AS with WHERE 0 copies the narrow columns with no rows; ne3 with created_at 'x'
    // is added to it.
    fresh_then(g, std::string(kNarrowNoteEntity) + R"SQL(
CREATE TABLE "NoteEntity__mig" AS SELECT * FROM "NoteEntity" WHERE 0;
INSERT INTO "NoteEntity__mig" (id, note_id, user_id, entity_type, entity_id, created_at)
  VALUES ('ne3', 'n1', 'local-default', 'action', 'a1', 'x');
)SQL");
    // The narrow table is widened and the leftover merged in one start.
    EXPECT_THAT(start_and_diff(g), ElementsAre());
    // ne1 and ne2 come from the narrow table, ne3 from the leftover.
    EXPECT_THAT(query(g, "SELECT id FROM NoteEntity ORDER BY id"), ElementsAre("ne1", "ne2", "ne3"));
}

// EventParticipant is dropped and must be rebuilt from Event.contact_id.
TEST(MigrationLegacy, EventParticipantsAreCopiedOnceSkippingOrphans) {
    TempDbFile f;
    // e1 is a plain case; e2's contact and e5's user do not exist; e3 is deleted; e4 has no
    // contact.
    fresh_then(f, R"SQL(
DROP TABLE "EventParticipant";
INSERT INTO "Contact" (id, user_id, nickname, created_at, updated_at) VALUES ('c1', 'local-default', 'A', 't', 't');
INSERT INTO "Event" (id, user_id, title, event_type, contact_id, created_at, updated_at, deleted_at) VALUES
  ('e1', 'local-default', 'x', 'event', 'c1', 't', 't', NULL),
  ('e2', 'local-default', 'x', 'event', 'missing-contact', 't', 't', NULL),
  ('e3', 'local-default', 'x', 'event', 'c1', 't', 't', '2024-01-01'),
  ('e4', 'local-default', 'x', 'event', NULL, 't', 't', NULL),
  ('e5', 'missing-user', 'x', 'event', 'c1', 't', 't', NULL);
)SQL");
    // The rebuilt EventParticipant matches a fresh one.
    EXPECT_THAT(start_and_diff(f), ElementsAre());
    // Only e1 and e3 yield rows: a deleted event still counts, while a missing contact, a missing
    // user or a NULL contact is skipped. role is left NULL.
    EXPECT_THAT(query(f, "SELECT user_id, event_id, contact_id, role FROM EventParticipant ORDER BY event_id"),
                ElementsAre("local-default|e1|c1|NULL", "local-default|e3|c1|NULL"));
    // Every participant gets a newly generated id.
    auto ids = query(f, "SELECT id FROM EventParticipant");
    for (const auto& id : ids)
        EXPECT_THAT(id, testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    // A second start must not copy the participants again.
    expect_second_start_changes_nothing(f);
}

// Six projects: three event_prep ones in retired stages, one event_prep in an unknown stage, a
// general one in a retired stage and a general one in a current stage.
TEST(MigrationLegacy, RetiredProjectStagesMoveAndAreStampedWithTheBackendTime) {
    TempDbFile f;
    // Every updated_at starts as 'old', so a stamp shows exactly which rows moved.
    fresh_then(f, R"SQL(
INSERT INTO "Project" (id, user_id, title, template, stage, updated_at) VALUES
  ('p1', 'local-default', 't', 'event_prep', '筹备中', 'old'),
  ('p2', 'local-default', 't', 'event_prep', '进行中', 'old'),
  ('p3', 'local-default', 't', 'event_prep', '已收尾', 'old'),
  ('p4', 'local-default', 't', 'event_prep', '别的', 'old'),
  ('p5', 'local-default', 't', 'general', '计划', 'old'),
  ('p6', 'local-default', 't', 'general', '进行中', 'old');
)SQL");
    // No schema difference; only the rows change.
    EXPECT_THAT(start_and_diff(f), ElementsAre());
    // p1 to p3 become general in current stages and are stamped; p4's stage is not one it knows,
    // so nothing changes; p5's retired stage moves; p6 is already current and keeps 'old'.
    EXPECT_THAT(query(f, "SELECT id, template, stage, updated_at = 'old' FROM Project ORDER BY id"),
                ElementsAre("p1|general|待启动|0", "p2|general|进行中|0", "p3|general|已完成|0", "p4|event_prep|别的|1",
                            "p5|general|待启动|0", "p6|general|进行中|1"));
    // Stamps are UTC with milliseconds in ISO-8601 form, the same text form the other times use.
    for (const auto& stamp : query(f, "SELECT updated_at FROM Project WHERE updated_at <> 'old'"))
        EXPECT_THAT(stamp, testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"));
}

// The per-start corrections may rewrite only rows that need them and leave updated_at as it was.
TEST(MigrationLegacy, EveryStartFixUpsTouchOnlyRowsThatNeedThem) {
    TempDbFile f;
    // c1 needs both corrections ('normal' and a NULL time); c2 needs neither.
    fresh_then(f, R"SQL(
INSERT INTO "Contact" (id, user_id, nickname, importance, last_interaction_at, created_at, updated_at) VALUES
  ('c1', 'local-default', 'A', 'normal', NULL, '2023-01-01T00:00:00.000Z', 'u1'),
  ('c2', 'local-default', 'B', 'high', '2024-01-01T00:00:00.000Z', '2023-01-01T00:00:00.000Z', 'u2');
)SQL");
    // The corrections change no schema.
    EXPECT_THAT(start_and_diff(f), ElementsAre());
    // c1 becomes 'medium' and takes its created_at as last_interaction_at, yet keeps updated_at
    // 'u1'; c2 is untouched.
    EXPECT_THAT(query(f, "SELECT id, importance, last_interaction_at, updated_at FROM Contact ORDER BY id"),
                ElementsAre("c1|medium|2023-01-01T00:00:00.000Z|u1", "c2|high|2024-01-01T00:00:00.000Z|u2"));
}

// A file from before contacts' times followed their interactions: a
// backdated interaction moved one back, a deleted one and a moved one left
// theirs.  The first start derives every time from the live interactions;
// a contact without any keeps the date its file held (an older version's
// last-contact date); later starts leave the column alone.
TEST(MigrationLegacy, LastInteractionTimesAreDerivedOnce) {
    // user_version 0 in the script makes start-up run the one-time derivation.
    TempDbFile f;
    fresh_then(f, R"SQL(
PRAGMA user_version = 0;
INSERT INTO "Contact" (id, user_id, nickname, importance, last_interaction_at, created_at, updated_at) VALUES
  ('back', 'local-default', 'A', 'low', '2024-01-01T00:00:00.000Z', '2023-01-01T00:00:00.000Z', 'u1'),
  ('gone', 'local-default', 'B', 'low', '2024-06-01T00:00:00.000Z', '2023-02-01T00:00:00.000Z', 'u2'),
  ('moved', 'local-default', 'C', 'low', '2024-07-01T00:00:00.000Z', '2023-03-01T00:00:00.000Z', 'u3'),
  ('right', 'local-default', 'D', 'low', '2024-08-01T00:00:00.000Z', '2023-04-01T00:00:00.000Z', 'u4'),
  ('dead', 'local-default', 'E', 'low', '2024-09-01T00:00:00.000Z', '2023-05-01T00:00:00.000Z', 'u5'),
  ('quiet', 'local-default', 'F', 'low', '2022-11-30 08:00:00', '2023-06-01T00:00:00.000Z', 'u6'),
  ('only_gone', 'local-default', 'G', 'low', '2024-10-01T00:00:00.000Z', '2023-07-01T00:00:00.000Z', 'u7');
UPDATE "Contact" SET deleted_at = 'x' WHERE id = 'dead';
INSERT INTO "Interaction" (id, user_id, contact_id, occurred_at, summary, source, created_at, deleted_at) VALUES
  ('i1', 'local-default', 'back', '2024-05-01T00:00:00.000Z', 's', 'manual', 'c', NULL),
  ('i2', 'local-default', 'back', '2024-01-01T00:00:00.000Z', 's', 'manual', 'c', NULL),
  ('i3', 'local-default', 'gone', '2024-06-01T00:00:00.000Z', 's', 'manual', 'c', 'deleted'),
  ('i4', 'local-default', 'gone', '2024-02-01T00:00:00.000Z', 's', 'manual', 'c', NULL),
  ('i5', 'local-default', 'moved', '2024-03-01T00:00:00.000Z', 's', 'manual', 'c', NULL),
  ('i6', 'local-default', 'right', '2024-08-01T00:00:00.000Z', 's', 'manual', 'c', NULL),
  ('i7', 'local-default', 'only_gone', '2024-10-01T00:00:00.000Z', 's', 'manual', 'c', 'deleted');
)SQL");
    // The derivation changes no schema.
    EXPECT_THAT(start_and_diff(f), ElementsAre());
    // back takes its later live interaction, gone and moved take their one live interaction even
    // though it is earlier than the stored value, and right keeps its equal value. dead, quiet and
    // only_gone keep what they held, quiet in its own text form; no updated_at changes.
    EXPECT_THAT(query(f, "SELECT id, last_interaction_at, updated_at FROM Contact ORDER BY id"),
                ElementsAre("back|2024-05-01T00:00:00.000Z|u1", "dead|2024-09-01T00:00:00.000Z|u5",
                            "gone|2024-02-01T00:00:00.000Z|u2", "moved|2024-03-01T00:00:00.000Z|u3",
                            "only_gone|2024-10-01T00:00:00.000Z|u7", "quiet|2022-11-30 08:00:00|u6",
                            "right|2024-08-01T00:00:00.000Z|u4"));
    // The raw write sets right's time later than any of its interactions.
    build(f, "UPDATE Contact SET last_interaction_at = '2030-01-01T00:00:00.000Z' WHERE id = 'right'");
    {
        // A third start, run only for its effect on the row.
        auto db = f.open();
        ASSERT_TRUE(db.ok());
    }
    // The raw value survives, so the derivation ran once and no later start repeats it.
    EXPECT_THAT(query(f, "SELECT last_interaction_at FROM Contact WHERE id = 'right'"),
                ElementsAre("2030-01-01T00:00:00.000Z"));
}

// Action and Event of a layout without project_id, with one row each (and a
// project the updates can point at).
const char* const kNoProjectColumn = R"SQL(
DROP TABLE "Action";
DROP TABLE "Event";
CREATE TABLE "Event" ("id" TEXT PRIMARY KEY, "user_id" TEXT NOT NULL, "title" TEXT NOT NULL, "event_type" TEXT NOT NULL,
  "start_at" TEXT, "end_at" TEXT, "location" TEXT, "reminder_enabled" INTEGER NOT NULL DEFAULT 1, "reminder_at" TEXT,
  "reminder_lead_minutes" INTEGER, "contact_id" TEXT, "archived_at" TEXT, "created_at" TEXT NOT NULL,
  "updated_at" TEXT NOT NULL, "deleted_at" TEXT);
CREATE TABLE "Action" ("id" TEXT NOT NULL PRIMARY KEY, "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "title" TEXT NOT NULL, "status" TEXT NOT NULL DEFAULT 'inbox', "priority" INTEGER NOT NULL DEFAULT 0, "category" TEXT,
  "due_at" DATETIME, "contact_id" TEXT REFERENCES "Contact"("id") ON DELETE SET NULL, "completed_at" DATETIME,
  "archived_at" TEXT, "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "updated_at" DATETIME NOT NULL,
  "deleted_at" TEXT);
INSERT INTO "Project" (id, user_id, title, template, stage, created_at, updated_at)
  VALUES ('p1', 'local-default', 'Trip', 'general', '待启动', '2024-01-01', '2024-01-01');
INSERT INTO "Action" (id, user_id, title, created_at, updated_at) VALUES ('a1', 'local-default', 'Call', '2024-01-01', '2024-01-01');
INSERT INTO "Event" (id, user_id, title, event_type, start_at, created_at, updated_at)
  VALUES ('e1', 'local-default', 'Lunch', 'event', '2024-03-01T12:00:00.000Z', '2024-01-01', '2024-01-01');
)SQL";

// What an older program left behind: the indexes were made while the
// column was missing and the column was added afterwards.
const char* const kUpgradedWithConstantIndexes = R"SQL(
CREATE INDEX "Action_user_id_project_id_idx" ON "Action"("user_id", "project_id");
CREATE INDEX "Event_user_id_project_id_idx" ON "Event"("user_id", "project_id");
ALTER TABLE "Action" ADD COLUMN "project_id" TEXT REFERENCES "Project"("id") ON DELETE SET NULL;
ALTER TABLE "Event" ADD COLUMN "project_id" TEXT REFERENCES "Project"("id") ON DELETE SET NULL;
)SQL";

// The older program made these indexes while project_id was missing. SQLite reads the quoted name
// as a string literal, so every entry holds a constant that later ALTERs do not change.
TEST(MigrationLegacy, ProjectIndexesMadeBeforeTheirColumnAreRebuiltOnce) {
    // Each case has a label for the trace and the script that builds the layout.
    struct Case {
        const char* name;
        std::string sql;
    };
    // The first case lacks project_id altogether; the second has the column plus the
    // constant-entry indexes.
    const Case cases[] = {
        {"column missing at this start", kNoProjectColumn},
        {"file upgraded earlier with constant entries", std::string(kNoProjectColumn) + kUpgradedWithConstantIndexes},
    };
    // Each case gets its own file, so the two layouts never meet.
    for (const auto& tc : cases) {
        // Tags every failure in this pass with the case's label.
        SCOPED_TRACE(tc.name);
        TempDbFile f;
        // user_version 0 is appended after the case's SQL, so the start runs the steps gated on
        // the file's version.
        fresh_then(f, tc.sql + "PRAGMA user_version = 0;");
        // The added column comes last; every index is as on a fresh file.
        EXPECT_THAT(start_and_diff(f), UnorderedElementsAre("column order Action", "definition Action",
                                                            "column order Event", "definition Event"));
        // integrity_check reports index entries that disagree with their rows, as constant entries
        // would once a row has a project.
        EXPECT_THAT(query(f, "PRAGMA integrity_check"), ElementsAre("ok"));
        // Read through the index itself: the old rows have no project.
        EXPECT_THAT(query(f,
                          "SELECT id, project_id FROM \"Action\" INDEXED BY \"Action_user_id_project_id_idx\" "
                          "WHERE user_id = 'local-default'"),
                    ElementsAre("a1|NULL"));
        // INDEXED BY forces the read through the rebuilt index; e1's entry must carry NULL, not a
        // constant.
        EXPECT_THAT(query(f,
                          "SELECT id, project_id FROM \"Event\" INDEXED BY \"Event_user_id_project_id_idx\" "
                          "WHERE user_id = 'local-default'"),
                    ElementsAre("e1|NULL"));
        {
            // The raw connection lives only in this block and closes before the next query.
            auto c = f.raw();
            // Each update changes project_id, so the index entry has to follow the new value.
            for (const char* sql : {"UPDATE \"Action\" SET project_id = 'p1' WHERE id = 'a1'",
                                    "UPDATE \"Event\" SET project_id = 'p1' WHERE id = 'e1'"}) {
                // Each statement's error text is reported with the statement that failed.
                auto r = c.exec(sql);
                EXPECT_TRUE(r.ok()) << sql << ": " << r.error().to_text();
            }
        }
        // Still "ok" after the updates, so the index entries follow the column's new values.
        EXPECT_THAT(query(f, "PRAGMA integrity_check"), ElementsAre("ok"));
        // Later starts leave the rebuilt indexes where they are.
        auto roots = query(f, "SELECT name, rootpage FROM sqlite_master WHERE name LIKE '%_user_id_project_id_idx'");
        // A later start must leave the schema and rows alone.
        expect_second_start_changes_nothing(f);
        // Same rootpage: the indexes were not dropped and recreated on the later start.
        EXPECT_EQ(query(f, "SELECT name, rootpage FROM sqlite_master WHERE name LIKE '%_user_id_project_id_idx'"),
                  roots);
    }
}

// The unique e-mail key counts live contacts only, on a new file and on one
// that has the older key over every row.
TEST(MigrationLegacy, DeletedContactsNoLongerHoldTheirEmail) {
    // An empty string for a new file; the second replaces the key with a unique index over every
    // row, deleted or not.
    const char* const cases[] = {
        "",
        "DROP INDEX \"Contact_user_id_email_key\"; "
        "CREATE UNIQUE INDEX \"Contact_user_id_email_key\" ON \"Contact\"(\"user_id\", \"email\");"};
    // Both cases insert a deleted contact holding the address and then open the file.
    for (const char* older : cases) {
        // An empty string gives "new file", so each pass is labelled in failures.
        SCOPED_TRACE(*older ? "older key" : "new file");
        TempDbFile f;
        // The deleted contact 'gone' takes the address before start-up runs.
        fresh_then(f,
                   std::string(older) +
                       "INSERT INTO Contact (id, user_id, nickname, email, created_at, updated_at, deleted_at) VALUES "
                       "('gone', 'local-default', 'Ann', 'ann@example.com', 't', 't', 't');");
        // Start-up must replace the older key, or the insert below fails.
        auto db = f.open();
        ASSERT_TRUE(db.ok()) << db.error().to_text();
        auto lock = (*db)->lock();
        auto& c = lock.conn();
        // A live contact may reuse the address of a deleted one.
        auto again = c.exec(
            "INSERT INTO Contact (id, user_id, nickname, email, created_at, updated_at) VALUES "
            "('back', 'local-default', 'Ann', 'ann@example.com', 't', 't')");
        // Succeeds only if the key counts live contacts alone.
        EXPECT_TRUE(again.ok()) << again.error().to_text();
        // A second live contact with the same address must still be rejected.
        auto twice = c.exec(
            "INSERT INTO Contact (id, user_id, nickname, email, created_at, updated_at) VALUES "
            "('dup', 'local-default', 'Ann', 'ann@example.com', 't', 't')");
        // ASSERT, since the error text read next exists only on failure.
        ASSERT_FALSE(twice.ok());
        // The message names both key columns, so this is the user_id and email key and not another
        // constraint.
        EXPECT_EQ(twice.error().to_text(), "UNIQUE constraint failed: Contact.user_id, Contact.email");
    }
}

}  // namespace

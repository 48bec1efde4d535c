// The schema a fresh file gets, its seed rows, and repeated starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "storage/migration/migration.hpp"
#include "support/schema_snapshot.hpp"

namespace {

using testsupport::ColumnInfo;
using testsupport::rows_of;
using testsupport::TempDbFile;

// "name type notnull default pk", default "-" for none.
std::vector<ColumnInfo> cols(std::initializer_list<const char*> specs) {
    std::vector<ColumnInfo> out;
    for (const char* s : specs) {
        // The buffers match the widths in the format string (63 and 31 characters plus the
        // terminator), so a longer token is cut short instead of writing past the array.
        char name[64], type[32], dflt[64];
        int nn = 0, pk = 0;
        // Each spec must hold exactly five space-separated tokens, so a default cannot contain a
        // space. For example, "status TEXT 1 'inbox' 0" parses as name status, type TEXT, notnull
        // 1, default 'inbox' with its quotes kept, and pk 0.
        sscanf(s, "%63s %31s %d %63s %d", name, type, &nn, dflt, &pk);
        // The "-" placeholder turns into an empty default, meaning the column has none. For
        // example, "id TEXT 1 - 1" becomes name id, type TEXT, empty default, notnull 1 and pk 1.
        out.push_back({name, type, std::string(dflt) == "-" ? "" : dflt, nn, pk});
    }
    return out;
}

// Gives the layout every table must have after the first start, keyed by table name, with columns
// in declared order. A pk above zero is the column's 1-based place in the primary key, so
// ContactTag has contact_id 1 and tag_id 2. Defaults are written as SQLite reports them, with
// string quotes kept.
const std::map<std::string, std::vector<ColumnInfo>>& fresh_tables() {
    // The function-local static is built once on the first call and then reused by both loops of
    // the layout test. Because it is a std::map, iteration runs alphabetically by table name, not
    // in creation order.
    static const std::map<std::string, std::vector<ColumnInfo>> t = {
        {"User", cols({"id TEXT 1 - 1", "name TEXT 0 - 0", "email TEXT 0 - 0", "email_verified DATETIME 0 - 0",
                       "image TEXT 0 - 0", "wechat_union_id TEXT 0 - 0", "openid_web TEXT 0 - 0",
                       "openid_mini TEXT 0 - 0", "password_hash TEXT 0 - 0", "is_local INTEGER 1 0 0",
                       "created_at DATETIME 1 CURRENT_TIMESTAMP 0", "updated_at DATETIME 1 - 0"})},
        {"Contact", cols({"id TEXT 0 - 1",
                          "user_id TEXT 1 - 0",
                          "nickname TEXT 0 - 0",
                          "name TEXT 0 - 0",
                          "company TEXT 0 - 0",
                          "title TEXT 0 - 0",
                          "address TEXT 0 - 0",
                          "email TEXT 0 - 0",
                          "phone TEXT 0 - 0",
                          "wechat TEXT 0 - 0",
                          "importance INTEGER 1 1 0",
                          "last_interaction_at TEXT 0 - 0",
                          "keep_in_touch_cadence_days INTEGER 0 - 0",
                          "created_at TEXT 1 - 0",
                          "updated_at TEXT 1 - 0",
                          "archived_at TEXT 0 - 0",
                          "deleted_at TEXT 0 - 0",
                          "avatar_storage_key TEXT 0 - 0",
                          "avatar_mime TEXT 0 - 0",
                          "avatar_width INTEGER 0 - 0",
                          "avatar_height INTEGER 0 - 0",
                          "avatar_alt_text TEXT 0 - 0"})},
        {"Tag", cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "name TEXT 1 - 0", "color TEXT 0 - 0",
                      "created_at DATETIME 1 CURRENT_TIMESTAMP 0", "deleted_at TEXT 0 - 0", "updated_at TEXT 0 - 0"})},
        {"ContactTag", cols({"user_id TEXT 1 - 0", "contact_id TEXT 1 - 1", "tag_id TEXT 1 - 2",
                             "deleted_at TEXT 0 - 0", "added_at TEXT 0 - 0"})},
        {"Event",
         cols({"id TEXT 0 - 1", "user_id TEXT 1 - 0", "title TEXT 1 - 0", "event_type TEXT 1 - 0",
               "start_at TEXT 0 - 0", "end_at TEXT 0 - 0", "location TEXT 0 - 0", "reminder_enabled INTEGER 1 1 0",
               "reminder_at TEXT 0 - 0", "reminder_lead_minutes INTEGER 0 - 0", "contact_id TEXT 0 - 0",
               "project_id TEXT 0 - 0", "archived_at TEXT 0 - 0", "created_at TEXT 1 - 0", "updated_at TEXT 1 - 0",
               "deleted_at TEXT 0 - 0"})},
        {"Action",
         cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "title TEXT 1 - 0", "status TEXT 1 'inbox' 0",
               "priority INTEGER 1 0 0", "category TEXT 0 - 0", "due_at DATETIME 0 - 0", "contact_id TEXT 0 - 0",
               "completed_at DATETIME 0 - 0", "project_id TEXT 0 - 0", "archived_at TEXT 0 - 0",
               "created_at DATETIME 1 CURRENT_TIMESTAMP 0", "updated_at DATETIME 1 - 0", "deleted_at TEXT 0 - 0"})},
        {"Interaction",
         cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "contact_id TEXT 0 - 0", "action_id TEXT 0 - 0",
               "event_id TEXT 0 - 0", "occurred_at DATETIME 1 - 0", "channel TEXT 0 - 0", "summary TEXT 1 - 0",
               "source TEXT 1 'manual' 0", "source_ref TEXT 0 - 0", "created_at DATETIME 1 CURRENT_TIMESTAMP 0",
               "deleted_at TEXT 0 - 0", "updated_at TEXT 0 - 0"})},
        {"Reminder",
         cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "contact_id TEXT 0 - 0", "event_id TEXT 0 - 0",
               "trigger_at DATETIME 1 - 0", "kind TEXT 1 'time' 0", "dispatched INTEGER 1 0 0",
               "dismissed INTEGER 1 0 0", "invitation_token TEXT 0 - 0", "created_at DATETIME 1 CURRENT_TIMESTAMP 0",
               "deleted_at TEXT 0 - 0", "updated_at TEXT 0 - 0"})},
        {"Setting", cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "key TEXT 1 - 0", "value TEXT 1 - 0",
                          "updated_at DATETIME 1 - 0", "deleted_at TEXT 0 - 0"})},
        {"Project",
         cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "title TEXT 1 - 0", "template TEXT 1 - 0", "stage TEXT 1 - 0",
               "start_at DATETIME 0 - 0", "due_at DATETIME 0 - 0", "completed_at DATETIME 0 - 0",
               "archived_at TEXT 0 - 0", "created_at DATETIME 1 CURRENT_TIMESTAMP 0", "updated_at DATETIME 1 - 0",
               "deleted_at TEXT 0 - 0"})},
        {"ProjectContact",
         cols({"user_id TEXT 1 - 0", "project_id TEXT 1 - 1", "contact_id TEXT 1 - 2", "role TEXT 0 - 0",
               "added_at DATETIME 1 CURRENT_TIMESTAMP 0", "deleted_at TEXT 0 - 0", "role_at TEXT 0 - 0"})},
        {"EntityLink", cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "from_type TEXT 1 - 0", "from_id TEXT 1 - 0",
                             "to_type TEXT 1 - 0", "to_id TEXT 1 - 0", "relation_type TEXT 1 - 0",
                             "role TEXT 1 'participant' 0", "created_at DATETIME 1 CURRENT_TIMESTAMP 0",
                             "label TEXT 0 - 0", "deleted_at TEXT 0 - 0", "role_at TEXT 0 - 0"})},
        {"Media", cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "kind TEXT 1 - 0", "owner_type TEXT 1 - 0",
                        "owner_id TEXT 1 - 0", "mime TEXT 1 - 0", "size_bytes INTEGER 1 0 0", "sha256 TEXT 0 - 0",
                        "filename TEXT 0 - 0", "created_at DATETIME 1 CURRENT_TIMESTAMP 0",
                        "updated_at DATETIME 1 CURRENT_TIMESTAMP 0", "deleted_at TEXT 0 - 0", "storage_key TEXT 1 '' 0",
                        "width INTEGER 0 - 0", "height INTEGER 0 - 0", "alt_text TEXT 0 - 0"})},
        {"Note", cols({"id TEXT 0 - 1", "user_id TEXT 1 - 0", "title TEXT 1 - 0", "body TEXT 1 '' 0",
                       "archived_at TEXT 0 - 0", "created_at TEXT 1 - 0", "updated_at TEXT 1 - 0",
                       "imported_from TEXT 0 - 0", "imported_at TEXT 0 - 0", "deleted_at TEXT 0 - 0"})},
        {"NoteEntity",
         cols({"id TEXT 1 - 1", "note_id TEXT 1 - 0", "user_id TEXT 1 - 0", "entity_type TEXT 1 - 0",
               "entity_id TEXT 1 - 0", "created_at DATETIME 1 CURRENT_TIMESTAMP 0", "deleted_at TEXT 0 - 0"})},
        {"EventParticipant",
         cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "event_id TEXT 1 - 0", "contact_id TEXT 1 - 0", "role TEXT 0 - 0",
               "created_at DATETIME 1 CURRENT_TIMESTAMP 0"})},
        {"SyncState", cols({"key TEXT 1 - 1", "value TEXT 1 - 0"})},
        {"SyncSentRow", cols({"kind TEXT 1 - 1", "row_key TEXT 1 - 2", "digest TEXT 1 - 0", "base TEXT 0 - 0"})},
        {"SyncFieldTimes", cols({"kind TEXT 1 - 1", "row_id TEXT 1 - 2", "field TEXT 1 - 3", "changed_at TEXT 1 - 0",
                                 "settled INTEGER 1 0 0"})},
        {"Account", cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "type TEXT 1 - 0", "provider TEXT 1 - 0",
                          "provider_account_id TEXT 1 - 0", "refresh_token TEXT 0 - 0", "access_token TEXT 0 - 0",
                          "expires_at INTEGER 0 - 0", "token_type TEXT 0 - 0", "scope TEXT 0 - 0",
                          "id_token TEXT 0 - 0", "session_state TEXT 0 - 0"})},
        {"Session",
         cols({"id TEXT 1 - 1", "session_token TEXT 1 - 0", "user_id TEXT 1 - 0", "expires DATETIME 1 - 0"})},
        {"VerificationToken", cols({"identifier TEXT 1 - 0", "token TEXT 1 - 0", "expires DATETIME 1 - 0"})},
        {"PushSubscription", cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "endpoint TEXT 1 - 0", "p256dh TEXT 1 - 0",
                                   "auth TEXT 1 - 0", "created_at DATETIME 1 CURRENT_TIMESTAMP 0"})},
        {"UserAccount",
         cols({"id TEXT 1 - 1", "email TEXT 1 - 0", "password_hash TEXT 1 - 0",
               "created_at DATETIME 1 CURRENT_TIMESTAMP 0", "updated_at DATETIME 1 CURRENT_TIMESTAMP 0"})},
        {"RefreshToken",
         cols({"id TEXT 1 - 1", "user_id TEXT 1 - 0", "token_hash TEXT 1 - 0", "device TEXT 0 - 0",
               "expires_at DATETIME 1 - 0", "created_at DATETIME 1 CURRENT_TIMESTAMP 0", "revoked_at DATETIME 0 - 0"})},
    };
    // Returning a reference is fine because the static lives until the program ends.
    return t;
}

// One named index the first start must create: its table, its key terms in order, and whether it
// is unique.
struct ExpectedIndex {
    const char* name;
    const char* table;
    const char* terms;  // comma-separated
    bool unique;
};

// These are all the named indexes expected after the first start, apart from those starting with
// perf_. The index test checks that each one exists with these properties and that no other index
// exists, so a new index in the migration also needs a row here.
const ExpectedIndex kFreshIndexes[] = {
    {"User_email_key", "User", "email", true},
    {"User_wechat_union_id_key", "User", "wechat_union_id", true},
    {"User_openid_web_key", "User", "openid_web", true},
    {"User_openid_mini_key", "User", "openid_mini", true},
    {"User_wechat_union_id_idx", "User", "wechat_union_id", false},
    {"Account_user_id_idx", "Account", "user_id", false},
    {"Account_provider_provider_account_id_key", "Account", "provider,provider_account_id", true},
    {"Session_session_token_key", "Session", "session_token", true},
    {"Session_user_id_idx", "Session", "user_id", false},
    {"VerificationToken_token_key", "VerificationToken", "token", true},
    {"VerificationToken_identifier_token_key", "VerificationToken", "identifier,token", true},
    {"Contact_user_id_nickname_idx", "Contact", "user_id,nickname", false},
    {"Contact_user_id_name_idx", "Contact", "user_id,name", false},
    {"Contact_user_id_company_idx", "Contact", "user_id,company", false},
    {"Contact_user_id_address_idx", "Contact", "user_id,address", false},
    {"Contact_user_id_importance_idx", "Contact", "user_id,importance", false},
    {"Contact_user_id_last_interaction_at_updated_at_idx", "Contact", "user_id,last_interaction_at,updated_at", false},
    {"Contact_user_id_email_key", "Contact", "user_id,email", true},
    {"Tag_user_id_name_key", "Tag", "user_id,name", true},
    {"ContactTag_user_id_idx", "ContactTag", "user_id", false},
    {"ContactTag_tag_id_idx", "ContactTag", "tag_id", false},
    {"Event_user_id_start_at_idx", "Event", "user_id,start_at", false},
    {"Event_user_id_contact_id_idx", "Event", "user_id,contact_id", false},
    {"Interaction_user_id_contact_id_occurred_at_idx", "Interaction", "user_id,contact_id,occurred_at", false},
    {"Interaction_user_id_occurred_at_idx", "Interaction", "user_id,occurred_at", false},
    {"Action_user_id_status_due_at_idx", "Action", "user_id,status,due_at", false},
    {"Action_user_id_contact_id_idx", "Action", "user_id,contact_id", false},
    {"Reminder_user_id_trigger_at_dispatched_dismissed_idx", "Reminder", "user_id,trigger_at,dispatched,dismissed",
     false},
    {"Reminder_user_id_contact_id_idx", "Reminder", "user_id,contact_id", false},
    {"Reminder_user_id_contact_id_kind_trigger_at_idx", "Reminder", "user_id,contact_id,kind,trigger_at", false},
    {"Setting_user_id_key_key", "Setting", "user_id,key", true},
    {"PushSubscription_endpoint_key", "PushSubscription", "endpoint", true},
    {"PushSubscription_user_id_idx", "PushSubscription", "user_id", false},
    {"Project_user_id_template_idx", "Project", "user_id,template", false},
    {"Project_user_id_stage_idx", "Project", "user_id,stage", false},
    {"Action_user_id_project_id_idx", "Action", "user_id,project_id", false},
    {"Event_user_id_project_id_idx", "Event", "user_id,project_id", false},
    {"ProjectContact_user_id_idx", "ProjectContact", "user_id", false},
    {"ProjectContact_contact_id_idx", "ProjectContact", "contact_id", false},
    // The quoted "col DESC" terms are constant expressions.
    {"Contact_user_id_last_interaction_at_idx", "Contact", "user_id,<expr>", false},
    {"Contact_user_id_created_at_idx", "Contact", "user_id,<expr>", false},
    {"ix_Note_user_updated", "Note", "user_id,updated_at DESC", false},
    {"ix_NoteEntity_note", "NoteEntity", "note_id", false},
    {"ix_NoteEntity_target", "NoteEntity", "entity_type,entity_id", false},
    {"UserAccount_email_key", "UserAccount", "email", true},
    {"RefreshToken_token_hash_key", "RefreshToken", "token_hash", true},
    {"RefreshToken_user_id_idx", "RefreshToken", "user_id", false},
    {"Contact_archived_at_idx", "Contact", "archived_at", false},
    {"Action_archived_at_idx", "Action", "archived_at", false},
    {"Event_archived_at_idx", "Event", "archived_at", false},
    {"Project_archived_at_idx", "Project", "archived_at", false},
    {"Note_deleted_at_idx", "Note", "deleted_at", false},
    {"Contact_deleted_at_idx", "Contact", "deleted_at", false},
    {"Project_deleted_at_idx", "Project", "deleted_at", false},
    {"Event_deleted_at_idx", "Event", "deleted_at", false},
    {"Action_deleted_at_idx", "Action", "deleted_at", false},
    {"Interaction_deleted_at_idx", "Interaction", "deleted_at", false},
    {"Tag_deleted_at_idx", "Tag", "deleted_at", false},
    {"Reminder_deleted_at_idx", "Reminder", "deleted_at", false},
    {"EventParticipant_event_id_idx", "EventParticipant", "event_id", false},
    {"EventParticipant_contact_id_idx", "EventParticipant", "contact_id", false},
    {"EventParticipant_user_id_idx", "EventParticipant", "user_id", false},
    {"idx_interaction_source_ref_contact", "Interaction", "source,source_ref,contact_id", true},
};

// Joins with commas and no spaces, so {"user_id","email"} gives "user_id,email". A single element
// comes back unchanged, and an empty vector gives "".
std::string join(const std::vector<std::string>& v) {
    std::string s;
    // The comma is added only once s is non-empty, so the result never starts with a separator.
    for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

// The table set must match exactly, and each table's columns must match by position, type, NOT
// NULL flag, default and primary-key place.
TEST(MigrationFresh, EveryTableHasItsExactColumnLayout) {
    // Each test makes its own temporary file, so opening it here is the first start on an empty
    // file.
    TempDbFile f;
    auto db = f.open();
    // The error text is streamed so a failed start shows why; ASSERT stops here because *db is
    // dereferenced next.
    ASSERT_TRUE(db.ok()) << db.error().to_text();
    // The connection is reached only through this lock, which stays held for the rest of the test.
    auto lock = (*db)->lock();
    auto s = testsupport::snapshot_schema(lock.conn());

    // Table names are compared as sets first, so a missing or extra table shows as a readable set
    // difference before any column check runs.
    std::set<std::string> want_names, got_names;
    for (const auto& [t, c] : fresh_tables()) want_names.insert(t);
    for (const auto& [t, c] : s.tables) got_names.insert(t);
    EXPECT_EQ(got_names, want_names);  // 25 tables, no SyncConflicts yet
    // The count also guards the expected map: adding a table to the migration means raising this
    // number and adding a map entry.
    EXPECT_EQ(got_names.size(), 25u);
    for (const auto& [t, want] : fresh_tables()) {
        // ASSERT instead of EXPECT because at() on the next line would throw for a missing table.
        ASSERT_TRUE(s.tables.count(t)) << t;
        const auto& got = s.tables.at(t);
        // The sizes must match before indexing, or got[i] would read past the end of the shorter
        // vector.
        ASSERT_EQ(got.size(), want.size()) << t;
        for (size_t i = 0; i < want.size(); ++i) {
            // Comparison is by position, so a column in the right table but at a different place
            // fails here.
            EXPECT_EQ(got[i].name, want[i].name) << t << " #" << i;
            EXPECT_EQ(got[i].type, want[i].type) << t << "." << want[i].name;
            EXPECT_EQ(got[i].notnull, want[i].notnull) << t << "." << want[i].name;
            // Defaults are compared as text, so 'inbox' with its quotes, or CURRENT_TIMESTAMP,
            // must match character for character.
            EXPECT_EQ(got[i].dflt, want[i].dflt) << t << "." << want[i].name;
            EXPECT_EQ(got[i].pk, want[i].pk) << t << "." << want[i].name;
        }
    }
    // Table-level constraints and CHECKs.
    EXPECT_THAT(s.table_sql["Interaction"],
                testing::HasSubstr("CHECK (source IN ('manual','event','action','archive'))"));
    // These are substring matches on the stored CREATE TABLE text, so spacing and quoting must
    // match exactly. The Reminder list has spaces after its commas while the Interaction list does
    // not.
    EXPECT_THAT(s.table_sql["Reminder"], testing::HasSubstr("CHECK (kind IN ('time', 'cadence', 'keep_in_touch'))"));
    EXPECT_THAT(s.table_sql["NoteEntity"],
                testing::HasSubstr("CHECK (entity_type IN ('contact','project','action','event','interaction'))"));
    // The table-level UNIQUE constraints are checked here in the table SQL rather than through the
    // named-index list.
    EXPECT_THAT(s.table_sql["EntityLink"],
                testing::HasSubstr(
                    "UNIQUE (\"user_id\", \"from_type\", \"from_id\", \"to_type\", \"to_id\", \"relation_type\")"));
    // NoteEntity keeps a unique triple of note, entity type and entity id, besides its entity_type
    // CHECK.
    EXPECT_THAT(s.table_sql["NoteEntity"], testing::HasSubstr("UNIQUE (\"note_id\", \"entity_type\", \"entity_id\")"));
    // A contact can appear in an event's participant list only once.
    EXPECT_THAT(s.table_sql["EventParticipant"], testing::HasSubstr("UNIQUE (\"event_id\", \"contact_id\")"));
}

TEST(MigrationFresh, EveryNamedIndexWithItsTermsAfterTheFirstStart) {
    TempDbFile f;
    auto db = f.open();
    ASSERT_TRUE(db.ok()) << db.error().to_text();
    auto lock = (*db)->lock();
    // The snapshot's indexes map is keyed by index name; each entry gives the table, the list of
    // terms, the unique flag and the SQL text.
    auto s = testsupport::snapshot_schema(lock.conn());
    // Collects every expected name for the exact-set comparison after the loop.
    std::set<std::string> want;
    for (const auto& ix : kFreshIndexes) {
        want.insert(ix.name);
        auto it = s.indexes.find(ix.name);
        // ASSERT because it->second is dereferenced on the next lines.
        ASSERT_NE(it, s.indexes.end()) << ix.name;
        EXPECT_EQ(it->second.table, ix.table) << ix.name;
        // The terms are joined into the same comma form as the expected row, so order matters:
        // "user_id,email" differs from "email,user_id".
        EXPECT_EQ(join(it->second.terms), ix.terms) << ix.name;
        EXPECT_EQ(it->second.unique, ix.unique) << ix.name;
    }
    // Holds the indexes actually present, minus the perf_ ones, for comparison with want.
    std::set<std::string> got;
    for (const auto& [n, ix] : s.indexes)
        if (n.rfind("perf_", 0) != 0) got.insert(n);  // the program's own indexes for its list orders
    // Exact set equality: an index missing from kFreshIndexes, or one created in addition to it,
    // fails here.
    EXPECT_EQ(got, want);
    // The quoted terms stay exactly as written.
    EXPECT_THAT(s.indexes["Contact_user_id_last_interaction_at_idx"].sql,
                testing::HasSubstr("(\"user_id\", \"last_interaction_at DESC\")"));
    // Same check for the created_at index, whose term is also quoted as a whole.
    EXPECT_THAT(s.indexes["Contact_user_id_created_at_idx"].sql,
                testing::HasSubstr("(\"user_id\", \"created_at DESC\")"));
    // Rows with a NULL in any of the three columns fall outside the unique index; the constraint
    // test below depends on this.
    EXPECT_THAT(s.indexes["idx_interaction_source_ref_contact"].sql,
                testing::HasSubstr("WHERE source IS NOT NULL AND source_ref IS NOT NULL AND contact_id IS NOT NULL"));
}

// After the first start, User holds exactly one row and Tag holds the four seeds, in the order and
// with the values asserted below.
TEST(MigrationFresh, SeedsTheLocalUserAndFourTags) {
    TempDbFile f;
    auto db = f.open();
    // ASSERT because *db is dereferenced on the next line.
    ASSERT_TRUE(db.ok());
    auto lock = (*db)->lock();
    // rows_of returns one string per row with the columns joined by '|'. The three comparisons
    // give 1 for true, so "1|1|1" means is_local is set, the two timestamps are equal and the
    // email contains '@'. The email's exact value is not fixed here.
    auto users = rows_of(lock.conn(), "SELECT id, name, is_local, created_at = updated_at, email LIKE '%@%' FROM User");
    EXPECT_THAT(users, testing::ElementsAre("local-default|本地用户|1|1|1"));
    // Read separately so the raw created_at text can be matched against a pattern.
    auto created = rows_of(lock.conn(), "SELECT created_at FROM User");
    // ASSERT before indexing created[0].
    ASSERT_EQ(created.size(), 1u);
    // Requires a UTC timestamp with a T separator, exactly three millisecond digits and a trailing
    // Z, rather than the space-separated CURRENT_TIMESTAMP form.
    EXPECT_THAT(created[0], testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"));
    // ORDER BY rowid checks the order the seeds were inserted, not only their presence; every seed
    // belongs to local-default and has a fixed color.
    EXPECT_THAT(rows_of(lock.conn(), "SELECT id, user_id, name, color FROM Tag ORDER BY rowid"),
                testing::ElementsAre(
                    "tag-seed-friend|local-default|朋友|#10b981", "tag-seed-colleague|local-default|同事|#3b82f6",
                    "tag-seed-classmate|local-default|同学|#f59e0b", "tag-seed-family|local-default|家人|#ec4899"));
    // A single distinct value means all four seed tags share one created_at.
    EXPECT_THAT(rows_of(lock.conn(), "SELECT COUNT(DISTINCT created_at) FROM Tag"), testing::ElementsAre("1"));
}

// Two later starts must leave the schema text and every row exactly as the first start made them.
TEST(MigrationFresh, LaterStartsChangeNothing) {
    TempDbFile f;
    // These snapshots are filled inside the block so the first handle is closed, at the closing
    // brace, before the file is opened again.
    std::map<std::string, std::vector<std::string>> rows1;
    std::vector<std::string> master1;
    {
        auto db = f.open();
        ASSERT_TRUE(db.ok());
        auto lock = (*db)->lock();
        rows1 = testsupport::snapshot_rows(lock.conn());
        // Ordered by name so the comparison does not depend on creation order. The sql column is
        // included, so an object that is dropped and re-created with different text also fails.
        master1 = rows_of(lock.conn(), "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    }
    // Starts 2 and 3 both run, so a step that changes something only on the second start, or flips
    // back and forth, is caught.
    for (int start = 2; start <= 3; ++start) {
        auto db = f.open();
        ASSERT_TRUE(db.ok()) << "start " << start;
        auto lock = (*db)->lock();
        EXPECT_EQ(rows_of(lock.conn(), "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"), master1)
            << "start " << start;
        // Compares the full row snapshot, so reseeding or restamping on a later start fails here.
        EXPECT_EQ(testsupport::snapshot_rows(lock.conn()), rows1) << "start " << start;
        // foreign_keys is a per-connection setting in SQLite, so this confirms each new open turns
        // it on again.
        EXPECT_EQ(*lock.conn().query_int("PRAGMA foreign_keys"), 1);
    }
}

// Before a column drop: the drop reads every index again, and SQLite
// cannot read the descending ones then; the next start makes them again.
void drop_descending_indexes(db::Connection& conn) {
    // Matches any index whose stored SQL contains DESC; SQLite's LIKE ignores ASCII case.
    // Automatic indexes have NULL sql, so they are never matched or dropped.
    for (const auto& name : rows_of(conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql LIKE '%DESC%'"))
        ASSERT_TRUE(conn.exec("DROP INDEX \"" + name + "\"").ok()) << name;
}

// Simulates a file whose Tag table has no updated_at, then checks how later starts fill that
// column in.
TEST(MigrationFresh, TagsOfAFileFromBeforeChangeTimesAreSentOnceMore) {
    TempDbFile f;
    {
        auto db = f.open();
        ASSERT_TRUE(db.ok());
        // The lock and the open handle are released at the closing brace, before the reopen loop.
        auto lock = (*db)->lock();
        // A file as an earlier version left it: no change time on tags.
        drop_descending_indexes(lock.conn());
        // Both statements run in one exec call. The INSERT leaves created_at to its default and
        // sets no change time, because that column no longer exists.
        auto dropped = lock.conn().exec(
            "ALTER TABLE Tag DROP COLUMN updated_at; "
            "INSERT INTO Tag (id, user_id, name) VALUES ('t-old', 'local-default', '老标签')");
        // Prints SQLite's message if the column drop fails.
        ASSERT_TRUE(dropped.ok()) << dropped.error().to_text();
    }
    // Start 2 adds the column back; start 3 checks that the result holds on a further start.
    for (int start = 2; start <= 3; ++start) {
        auto db = f.open();
        ASSERT_TRUE(db.ok()) << "start " << start;
        // Held for the queries of this iteration only, then released before the next start.
        auto lock = (*db)->lock();
        // The user's own tag gets a change time, so the sync sends it; the
        // seeded ones, which every device has, keep none until changed.
        auto stamped = lock.conn().query_int(
            "SELECT COUNT(*) FROM Tag WHERE id = 't-old' AND updated_at LIKE '____-__-__T__:__:__.___Z'");
        EXPECT_EQ(*stamped, 1) << "start " << start;
        // Exactly four NULLs, one per seed tag; together with the stamped t-old row, this accounts
        // for all five Tag rows.
        EXPECT_EQ(*lock.conn().query_int("SELECT COUNT(*) FROM Tag WHERE updated_at IS NULL"), 4) << "start " << start;
    }
}

// A file from before removed links were kept: its link tables get the
// deletion mark at the next start, and every link it holds stays live.
TEST(MigrationFresh, LinksOfAFileFromBeforeRemovalMarksStayLive) {
    // Simulates a file whose link tables have no deletion column and ContactTag has no added_at,
    // each holding one link.
    TempDbFile f;
    {
        auto db = f.open();
        ASSERT_TRUE(db.ok());
        auto lock = (*db)->lock();
        // Must run before the DROP COLUMN statements below.
        drop_descending_indexes(lock.conn());
        // Foreign key checks are turned off for the rest of this connection, so the links can name
        // notes, contacts, projects and tags that were never inserted.
        auto dropped = lock.conn().exec(R"(
            ALTER TABLE NoteEntity DROP COLUMN deleted_at;
            ALTER TABLE EntityLink DROP COLUMN deleted_at;
            ALTER TABLE ProjectContact DROP COLUMN deleted_at;
            ALTER TABLE ContactTag DROP COLUMN deleted_at;
            ALTER TABLE ContactTag DROP COLUMN added_at;
            PRAGMA foreign_keys=OFF;
            INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id) VALUES
                ('ne1', 'n1', 'local-default', 'contact', 'c1');
            INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type) VALUES
                ('el1', 'local-default', 'event', 'e1', 'contact', 'c1', 'participated');
            INSERT INTO ProjectContact (user_id, project_id, contact_id) VALUES ('local-default', 'p1', 'c1');
            INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'c1', 't1');)");
        // Prints SQLite's message if any statement in the batch fails.
        ASSERT_TRUE(dropped.ok()) << dropped.error().to_text();
    }
    // Opening again is the start that adds the missing columns back.
    auto db = f.open();
    ASSERT_TRUE(db.ok()) << db.error().to_text();
    auto lock = (*db)->lock();
    // Each table holds one row, and it must have deleted_at NULL. A count of 0 means the row was
    // lost or marked deleted when the column came back.
    for (const char* table : {"NoteEntity", "EntityLink", "ProjectContact", "ContactTag"})
        EXPECT_EQ(*lock.conn().query_int(std::string("SELECT COUNT(*) FROM ") + table + " WHERE deleted_at IS NULL"), 1)
            << table;
}

// Tags are reseeded only when the Tag table has no row at all; a soft-deleted tag still blocks
// seeding.
TEST(MigrationFresh, TagsAreNotReseededWhileTheUserHasOneEvenDeleted) {
    TempDbFile f;
    {
        auto db = f.open();
        ASSERT_TRUE(db.ok());
        auto lock = (*db)->lock();
        // Keeps only the family seed and marks it deleted; any non-null value would do for
        // deleted_at.
        ASSERT_TRUE(lock.conn()
                        .exec("DELETE FROM Tag WHERE id <> 'tag-seed-family'; "
                              "UPDATE Tag SET deleted_at = '2024-01-01T00:00:00.000Z'")
                        .ok());
    }
    {
        auto db = f.open();
        ASSERT_TRUE(db.ok());
        auto lock = (*db)->lock();
        // Only the one remaining id is listed: the three hard-deleted seeds were not put back,
        // even though the remaining tag is marked deleted.
        EXPECT_THAT(rows_of(lock.conn(), "SELECT id FROM Tag"), testing::ElementsAre("tag-seed-family"));
        // Removes every tag row, soft-deleted or not, so the next start finds the table empty.
        ASSERT_TRUE(lock.conn().exec("DELETE FROM Tag").ok());
    }
    auto db = f.open();
    ASSERT_TRUE(db.ok());
    auto lock = (*db)->lock();
    // With the table empty, the next start inserts all four seeds again.
    EXPECT_EQ(*lock.conn().query_int("SELECT COUNT(*) FROM Tag"), 4);
}

// If the seeded email is already held by a different user, the start fails instead of moving the
// email or skipping the seed.
TEST(MigrationFresh, ALocalEmailHeldByAnotherUserFailsTheStart) {
    TempDbFile f;
    std::string email;
    {
        auto db = f.open();
        ASSERT_TRUE(db.ok());
        auto lock = (*db)->lock();
        // Takes the email seeded by the first start; [0] relies on there being exactly one user
        // row.
        email = rows_of(lock.conn(), "SELECT email FROM User")[0];
        // Tags go first, and foreign key checks are off for this connection, so the seeded user
        // can be deleted.
        ASSERT_TRUE(lock.conn().exec("PRAGMA foreign_keys=OFF; DELETE FROM Tag; DELETE FROM User;").ok());
        // ?1 binds the saved email. updated_at only needs to be non-null here; is_local falls back
        // to its default of 0.
        ASSERT_TRUE(
            lock.conn().execute("INSERT INTO User (id, email, updated_at) VALUES ('other', ?1, 'x')", {email}).ok());
    }
    auto db = f.open();
    // The open itself must fail; ASSERT because the error is read next.
    ASSERT_FALSE(db.ok());
    // The message names the failing step, default_user, followed by SQLite's own text, and is
    // compared exactly.
    EXPECT_EQ(db.error().to_text(), "migration step default_user: UNIQUE constraint failed: User.email");
}

// Tries inserts against the constraints of a fresh file and checks which ones SQLite accepts or
// rejects.
TEST(MigrationFresh, SchemaConstraintsHoldAsDescribed) {
    TempDbFile f;
    auto db = f.open();
    ASSERT_TRUE(db.ok());
    auto lock = (*db)->lock();
    // Short alias for the locked connection used by every statement below.
    auto& c = lock.conn();
    // Two contacts have a NULL email. SQLite treats NULLs as distinct in a unique index, so both
    // are accepted under the (user_id, email) key. Timestamps are plain text with no format check,
    // so 't' is accepted.
    ASSERT_TRUE(c.exec("INSERT INTO Contact (id, user_id, email, created_at, updated_at) VALUES "
                       "('c1', 'local-default', 'a@b', 't', 't'), ('c2', 'local-default', NULL, 't', 't'), "
                       "('c3', 'local-default', NULL, 't', 't')")
                    .ok());
    // importance was not given, so the default of 1 applies, and typeof shows it is stored as an
    // integer.
    EXPECT_THAT(rows_of(c, "SELECT typeof(importance), importance FROM Contact WHERE id='c1'"),
                testing::ElementsAre("integer|1"));
    // Same user and email as c1, with a new id.
    auto dup = c.exec(
        "INSERT INTO Contact (id, user_id, email, created_at, updated_at) VALUES ('c4', 'local-default', 'a@b', 't', "
        "'t')");
    ASSERT_FALSE(dup.ok());
    // The message lists both key columns, in index order.
    EXPECT_EQ(dup.error().to_text(), "UNIQUE constraint failed: Contact.user_id, Contact.email");
    // Foreign keys on user_id where declared; none on Contact, Event, Note.
    auto fk = c.exec("INSERT INTO Action (id, user_id, title, updated_at) VALUES ('a1', 'nobody', 't', 't')");
    // 'nobody' has no User row, and foreign keys are on, so Action's user_id reference rejects the
    // insert.
    ASSERT_FALSE(fk.ok());
    EXPECT_EQ(fk.error().to_text(), "FOREIGN KEY constraint failed");
    // Note declares no foreign key on user_id, so the same unknown user is accepted.
    EXPECT_TRUE(
        c.exec("INSERT INTO Note (id, user_id, title, created_at, updated_at) VALUES ('n1', 'nobody', 't', 't', 't')")
            .ok());
    // The 'archive' source and the partial unique index.
    EXPECT_TRUE(c.exec("INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, source, source_ref) "
                       "VALUES ('i1', 'local-default', 'c1', 't', 's', 'archive', 'e1'), "
                       "('i2', 'local-default', NULL, 't', 's', 'archive', 'e1'), "
                       "('i3', 'local-default', NULL, 't', 's', 'archive', 'e1')")
                    .ok());
    // i4 repeats i1's source, source_ref and contact_id, and is rejected. i2 and i3 share a NULL
    // contact_id, which the partial index's WHERE clause leaves out, so they never collide with
    // each other.
    auto twice = c.exec(
        "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, source, source_ref) "
        "VALUES ('i4', 'local-default', 'c1', 't', 's', 'archive', 'e1')");
    ASSERT_FALSE(twice.ok());
    // Only the prefix is checked, since the rest of the message depends on the index's columns.
    EXPECT_THAT(twice.error().to_text(), testing::StartsWith("UNIQUE constraint failed"));
    // 'other' is not one of the kinds allowed by Reminder's CHECK.
    auto check =
        c.exec("INSERT INTO Reminder (id, user_id, trigger_at, kind) VALUES ('r1', 'local-default', 't', 'other')");
    ASSERT_FALSE(check.ok());
    // Only the prefix is checked, since the rest of the message quotes the constraint.
    EXPECT_THAT(check.error().to_text(), testing::StartsWith("CHECK constraint failed"));
}

}  // namespace

/*
 * Checks that the storage models turn into JSON with a fixed key order, with null for unset
 * optional values and some keys left out until they hold a value. Each model is converted to
 * jsonutil::OJson and then observed in one of two ways. text compares the exact dumped bytes, so
 * it catches escaping and number formatting. keys compares only the order of the top-level keys,
 * so it catches keys that are missing, extra or out of place.
 */
#include "storage/models.hpp"

#include <gtest/gtest.h>

namespace {

using jsonutil::OJson;

// Copy-initialising an OJson from the model needs a JSON conversion for T, so a model without one
// fails to compile here rather than at run time.
template <class T>
std::string text(const T& v) {
    OJson j = v;
    return jsonutil::dump(j);
}

// Only the fields every contact needs are filled; all optionals stay unset, so each of them
// appears as null in the expected text.
models::Contact sample_contact() {
    models::Contact c;
    c.id = "c1";
    c.user_id = "local-default";
    c.nickname = "老王";
    c.importance = "medium";
    c.last_interaction_at = "2024-01-02T03:04:05.000Z";
    c.created_at = "2024-01-01T00:00:00.000Z";
    c.updated_at = "2024-01-02T00:00:00.000Z";
    return c;
}

// The email and the cadence give one string and one number among the nulls. The tags field is
// never touched, yet it is written as [] rather than left out.
TEST(Models, ContactWithoutTagsWritesEveryKeyInOrder) {
    auto c = sample_contact();
    c.email = "w@example.com";
    c.keep_in_touch_cadence_days = 14;
    EXPECT_EQ(text(c), R"({"id":"c1","user_id":"local-default","nickname":"老王","name":null,"company":null,)"
                       R"("title":null,"address":null,"email":"w@example.com","phone":null,"wechat":null,)"
                       R"("importance":"medium","last_interaction_at":"2024-01-02T03:04:05.000Z",)"
                       R"("keep_in_touch_cadence_days":14,"created_at":"2024-01-01T00:00:00.000Z",)"
                       R"("updated_at":"2024-01-02T00:00:00.000Z","deleted_at":null,"tags":[],)"
                       R"("avatar_storage_key":null,"avatar_mime":null,"avatar_width":null,"avatar_height":null,)"
                       R"("avatar_alt_text":null})");
}

TEST(Models, ReplyShapes) {
    EXPECT_EQ(text(std::vector<models::Tag>{}), "[]");
    // A Page is written as a two-element array [items, has_more], not as an object, so a default
    // page dumps as [[],false].
    EXPECT_EQ(text(models::Page<models::Contact>{}), "[[],false]");
    models::Page<models::Note> page;
    // Aggregate order follows the field order that the output shows: id, user_id, title, body,
    // archived_at, created_at, updated_at, deleted_at, imported_from, imported_at. Each {} leaves
    // an optional empty, which prints as null.
    page.items.push_back(models::Note{"n1", "u", "t", "b", {}, "c", "u2", {}, {}, {}});
    page.has_more = true;
    EXPECT_EQ(text(page), R"([[{"id":"n1","user_id":"u","title":"t","body":"b","archived_at":null,"created_at":"c",)"
                          R"("updated_at":"u2","deleted_at":null,"imported_from":null,"imported_at":null}],true])");
    // An empty std::optional of a model dumps as the bare literal null.
    EXPECT_EQ(text(std::optional<models::Note>{}), "null");
}

// Used where only the last keys are fixed, so a test does not have to spell out the whole key
// list.
bool ends_with(const std::string& s, std::string_view tail) { return s.ends_with(tail); }

// Keys of a written record, in order, joined by commas.
template <class T>
std::string keys(const T& v) {
    // The key order read here is the order in which OJson iterates. The test relies on that being
    // the order the fields were written.
    OJson j = v;
    std::string out;
    // The first key gets no leading comma because out is still empty then; for example,
    // {"a":1,"b":2} gives "a,b".
    for (auto it = j.begin(); it != j.end(); ++it) out += (out.empty() ? "" : ",") + it.key();
    return out;
}

TEST(Models, KeyOrderAndLeftOutFields) {
    using namespace models;
    // Without the optional values: null fields stay, the left-out ones go.
    EXPECT_EQ(keys(Tag{}), "id,user_id,name,color,created_at,deleted_at");
    EXPECT_EQ(keys(Interaction{}),
              "id,user_id,contact_id,action_id,event_id,occurred_at,channel,summary,source,created_at,deleted_at");
    EXPECT_EQ(keys(Event{}),
              "id,user_id,title,type,start_at,end_at,location,contact_id,project_id,reminder_lead_minutes,"
              "archived_at,created_at,updated_at,deleted_at");
    EXPECT_EQ(keys(EntityLink{}), "id,user_id,from_type,from_id,to_type,to_id,relation_type,role");
    EXPECT_EQ(keys(Reminder{}),
              "id,user_id,contact_id,event_id,trigger_at,kind,dispatched,dismissed,invitation_token,created_at,"
              "deleted_at");
    EXPECT_EQ(keys(Project{}),
              "id,user_id,title,template,stage,start_at,due_at,completed_at,archived_at,created_at,updated_at,"
              "deleted_at");
    EXPECT_EQ(keys(ProjectContact{}), "user_id,project_id,contact_id,role,added_at");
    EXPECT_EQ(keys(ProjectContactWithContact{}), "contact,role,added_at");
    EXPECT_EQ(keys(Action{}),
              "id,user_id,title,status,priority,category,due_at,contact_id,project_id,completed_at,archived_at,"
              "created_at,updated_at,deleted_at");
    EXPECT_EQ(keys(Note{}),
              "id,user_id,title,body,archived_at,created_at,updated_at,deleted_at,imported_from,imported_at");
    EXPECT_EQ(keys(NoteEntityLink{}), "entity_type,entity_id");
    EXPECT_EQ(keys(NoteBacklink{}), "note_id,note_title,snippet,updated_at");
    EXPECT_EQ(keys(Setting{}), "id,user_id,key,value,updated_at");
    EXPECT_EQ(keys(Media{}), "id,user_id,kind,owner_type,owner_id,mime,size_bytes,storage_key");
    EXPECT_EQ(keys(LocalUser{}), "id,name,email");
    EXPECT_EQ(text(SearchResults{}),
              R"({"contacts":[],"interactions":[],"events":[],"actions":[],"projects":[],"notes":[]})");

    // With every value: the left-out fields come back in their places.
    Interaction i;
    // Setting these brings back two keys. source_ref returns between source and created_at, and
    // contact_nickname returns after deleted_at, at the end.
    i.source_ref = "e1";
    i.contact_nickname = "n";
    EXPECT_EQ(keys(i),
              "id,user_id,contact_id,action_id,event_id,occurred_at,channel,summary,source,source_ref,created_at,"
              "deleted_at,contact_nickname");
    Event e;
    e.contact_nickname = "n";
    // Event and Reminder are checked only at their tail, because that is where the added keys
    // land.
    EXPECT_TRUE(ends_with(keys(e), "deleted_at,contact_nickname")) << keys(e);
    e.project_title = "p";
    EXPECT_TRUE(ends_with(keys(e), "contact_nickname,project_title")) << keys(e);
    EntityLink l;
    l.label = "x";
    l.created_at = "t";
    EXPECT_EQ(keys(l), "id,user_id,from_type,from_id,to_type,to_id,relation_type,role,label,created_at");
    Reminder r;
    r.contact_nickname = "n";
    EXPECT_TRUE(ends_with(keys(r), "deleted_at,contact_nickname")) << keys(r);
    Action a;
    a.project_title = "p";
    EXPECT_TRUE(ends_with(keys(a), "deleted_at,project_title")) << keys(a);
    Media m;
    m.width = 640;
    // A height of -1 and an empty alt_text still bring their keys back: a key appears when its
    // optional holds a value, whatever that value is.
    m.height = -1;
    m.sha256 = "ab";
    m.filename = "f.png";
    m.alt_text = "";
    m.created_at = "c";
    m.updated_at = "u";
    EXPECT_EQ(keys(m),
              "id,user_id,kind,owner_type,owner_id,mime,size_bytes,storage_key,width,height,sha256,filename,"
              "alt_text,created_at,updated_at");
}

TEST(Models, ReminderKindIsABareString) {
    // The enum is written as a JSON string, both on its own and inside an array.
    EXPECT_EQ(text(models::ReminderKind::cadence), R"("cadence")");
    EXPECT_EQ(text(std::vector<models::ReminderKind>{models::ReminderKind::time}), R"(["time"])");
    // Text that names no kind gives nullopt rather than a default kind.
    EXPECT_EQ(models::reminder_kind_from_text("keep_in_touch"), std::nullopt);
    EXPECT_EQ(models::reminder_kind_from_text("cadence"), models::ReminderKind::cadence);
}

TEST(Models, ValuesAndEscaping) {
    models::Reminder r;
    r.id = "r1";
    r.user_id = "u";
    r.contact_id = "c1";
    // trigger_at is written exactly as given, even though it is not in the ISO form. The unset
    // created_at is written as "" rather than null, because it is a plain string.
    r.trigger_at = "2024-05-01 10:00:00";
    r.kind = models::ReminderKind::cadence;
    r.dispatched = true;
    EXPECT_EQ(text(r),
              R"({"id":"r1","user_id":"u","contact_id":"c1","event_id":null,"trigger_at":"2024-05-01 10:00:00",)"
              R"("kind":"cadence","dispatched":true,"dismissed":false,"invitation_token":null,"created_at":"",)"
              R"("deleted_at":null})");

    models::Interaction i;
    i.summary = "line1\n\"q\" a/b 中文\t\x01\x1f";
    OJson j = i;
    EXPECT_NE(jsonutil::dump(j).find(R"("summary":"line1\n\"q\" a/b 中文\t\u0001\u001f")"), std::string::npos)
        << jsonutil::dump(j);

    models::Action a;
    // The minimum int64 is written as -9223372036854775807 - 1 because 9223372036854775808 does
    // not fit in a signed 64-bit literal before negation.
    a.priority = -9223372036854775807 - 1;
    EXPECT_NE(text(a).find(R"("priority":-9223372036854775808,)"), std::string::npos);

    models::Media m;
    // 5000000000 is larger than 2^32, so this checks that size_bytes is written as a 64-bit
    // number. width is the last key because height and every later optional are unset.
    m.size_bytes = 5000000000;
    m.width = 2147483647;
    EXPECT_NE(text(m).find(R"("size_bytes":5000000000,"storage_key":"","width":2147483647})"), std::string::npos);

    models::ProjectContactWithContact pc;
    pc.contact = sample_contact();
    // A contact nested in pc writes its tags as full Tag objects, including the null deleted_at.
    pc.contact.tags.push_back(models::Tag{"t1", "u", "家人", "#10b981", "c", std::nullopt});
    pc.added_at = "a";
    EXPECT_NE(text(pc).find(R"("tags":[{"id":"t1","user_id":"u","name":"家人","color":"#10b981","created_at":"c",)"
                            R"("deleted_at":null}],)"),
              std::string::npos);
    // role is unset and is written as null, and added_at closes the object.
    EXPECT_TRUE(ends_with(text(pc), R"(},"role":null,"added_at":"a"})")) << text(pc);
}

}  // namespace

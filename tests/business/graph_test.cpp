/*
 * Checks the entity_graph command against one shared world that SetUp builds for the default user:
 * contacts, a tag, a project, events, an action, interactions and a note, plus one contact owned
 * by a second user. The graph helper calls the command for a centre. It checks that every node
 * after the first is reached by the edge one position before it, leading out from the centre. It
 * then flattens each node into a line, so a test compares a whole neighbourhood, order included.
 * Further tests cover missing centres, archived and deleted rows, repeated calls, how a response
 * is written as JSON, and the label_or trimming used for labels.
 */
#include "business/graph.hpp"

#include <algorithm>

#include "business/work_fixture.hpp"

namespace {

using worktest::kUser;

// One small world with every centre type and its ties.
class GraphTest : public worktest::WorkDb {
protected:
    // The expected lists below follow the order in which the link rows are inserted here, so
    // reordering these inserts changes what the tests must expect.
    void SetUp() override {
        WorkDb::SetUp();
        // A second user, so that c_other and its note mention belong to someone else and must stay
        // out of the default user's graphs.
        exec("INSERT INTO User (id, updated_at) VALUES ('u2', 'x')");
        // The nickname is padded with blanks. Most centres show it trimmed as Ann, while the
        // interaction centre shows it as stored.
        contact("c1", "  Ann  ");
        // With a white-space-only name, c_blank's label falls back: (untitled) as a centre, tag
        // member or note mention, and (unnamed) as an event or project neighbour.
        contact("c_blank", "\xE3\x80\x80");  // U+3000 only
        // Archived but not deleted, so it still shows as a tag member and a note mention, and it
        // can be a centre.
        contact("c_arch", "Arch", kUser, /*archived=*/true);
        contact("c_other", "Eve", "u2");
        // The tag name has spaces around it, and the tag centre's label comes out as T.
        exec("INSERT INTO Tag (id, user_id, name) VALUES ('t1', 'local-default', ' T ')");
        exec(
            "INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'c1', 't1'), "
            "('local-default', 'c_blank', 't1'), ('local-default', 'c_arch', 't1')");
        exec(
            "INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at) VALUES "
            "('p1', 'local-default', 'Deal', 'sales', '线索', 'x', 'x')");
        exec(
            "INSERT INTO ProjectContact (user_id, project_id, contact_id) VALUES ('local-default', 'p1', 'c1'), "
            "('local-default', 'p1', 'c_blank')");
        // e1 ties c_blank to p1, e2 has no project, and e_arch is archived yet still appears
        // beside c1 and p1.
        event("e1", "Launch", "c_blank", "p1");
        event("e2", "Dinner", "c1", std::nullopt);
        event("e_arch", "Old", "c1", "p1", kUser, /*archived=*/true);
        exec(
            "INSERT INTO Action (id, user_id, title, contact_id, project_id, updated_at) VALUES "
            "('a1', 'local-default', 'Call', 'c1', 'p1', 'x')");
        // i1's summary is blank, which gives (untitled) as a centre or note mention and (no
        // summary) elsewhere. i2 hangs on the event only, i3 on the action and the event, and
        // i_del is deleted and never appears.
        interaction("i1", "  ", "c1", "a1", "e1");
        interaction("i2", "met", std::nullopt, std::nullopt, "e1");
        interaction("i3", "follow-up", std::nullopt, "a1", "e1");
        interaction("i_del", "gone", "c1", "a1", "e1", kUser, /*deleted=*/true);
        exec(
            "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES "
            "('n1', 'local-default', 'Memo', '', 'x', 'x')");
        // This mention order is the order NoteCentre expects. The last entry points at another
        // user's contact and must be dropped.
        for (auto [type, id] : std::initializer_list<std::pair<const char*, const char*>>{{"event", "e1"},
                                                                                          {"action", "a1"},
                                                                                          {"contact", "c_arch"},
                                                                                          {"project", "p1"},
                                                                                          {"interaction", "i1"},
                                                                                          {"contact", "c1"},
                                                                                          {"contact", "c_other"}})
            exec(
                "INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id) VALUES "
                "(?1, 'n1', 'local-default', ?2, ?3)",
                {std::string("ne-") + id, type, id});
    }

    // The graph as lines "type id label relation", the centre first (relation
    // "*"); every edge is checked against its node on the way.
    std::vector<std::string> graph(const std::string& type, const std::string& id) {
        // Depth 3 is asked for, yet the response is checked to say 1: every edge leads straight
        // out of the centre.
        auto g = ok("entity_graph", R"({"input":{"user_id":"local-default","entity_type":")" + type +
                                        R"(","entity_id":")" + id + R"(","depth":3}})");
        std::vector<std::string> out;
        if (!g.is_object()) return out;
        EXPECT_EQ(g["center_type"], type);
        EXPECT_EQ(g["center_id"], id);
        EXPECT_TRUE(g["depth"].is_number_integer());
        EXPECT_EQ(g["depth"], 1);
        auto& nodes = g["nodes"];
        auto& edges = g["edges"];
        // One edge per neighbour, and they line up by position: edge i-1 leads to node i.
        EXPECT_EQ(edges.size() + 1, nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            auto& n = nodes[i];
            EXPECT_FALSE(n.contains("subtitle"));
            EXPECT_EQ(n["is_center"], i == 0);
            std::string relation = "*";
            // The bound check stops a short edges list from being indexed out of range once the
            // size check above has already reported it.
            if (i > 0 && i - 1 < edges.size()) {
                auto& e = edges[i - 1];
                EXPECT_FALSE(e.contains("label"));
                EXPECT_EQ(e["from_type"], type);
                EXPECT_EQ(e["from_id"], id);
                EXPECT_EQ(e["to_type"], n["entity_type"]);
                EXPECT_EQ(e["to_id"], n["id"]);
                relation = e["relation"];
            }
            // Labels are joined without quotes, so a stored label such as '  Ann  ' shows as extra
            // blanks in the line.
            out.push_back(n["entity_type"].get<std::string>() + " " + n["id"].get<std::string>() + " " +
                          n["label"].get<std::string>() + " " + relation);
        }
        return out;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(GraphTest, TagCentre) {
    // A contact the tag was taken off is no member.
    contact("c_off", "Off");
    exec(
        "INSERT INTO ContactTag (user_id, contact_id, tag_id, deleted_at) VALUES ('local-default', 'c_off', 't1', "
        "'x')");
    // Members come in ContactTag insertion order, and the archived c_arch stays a member.
    EXPECT_EQ(graph("tag", "t1"), (Lines{"tag t1 T *", "contact c1 Ann tag_member",
                                         "contact c_blank (untitled) tag_member", "contact c_arch Arch tag_member"}));
}

TEST_F(GraphTest, NoteCentre) {
    // Every mentioned kind appears under the one relation note_mentions, in NoteEntity insertion
    // order.
    EXPECT_EQ(graph("note", "n1"),
              (Lines{
                  "note n1 Memo *", "event e1 Launch note_mentions", "action a1 Call note_mentions",
                  "contact c_arch Arch note_mentions",  // archived, still tied
                  "project p1 Deal note_mentions", "interaction i1 (untitled) note_mentions",
                  "contact c1 Ann note_mentions",  // c_other of another user left out
              }));
}

TEST_F(GraphTest, EventCentre) {
    // Neighbours come in this order of kinds: attendee contact, project, action, interactions,
    // then mentioning notes. i_del is absent because it is deleted.
    EXPECT_EQ(graph("event", "e1"), (Lines{
                                        "event e1 Launch *",
                                        "contact c_blank (unnamed) event_attendee",
                                        "project p1 Deal event_for_project",
                                        "action a1 Call action_in_event",
                                        "interaction i1 (no summary) event_has_interaction",
                                        "interaction i2 met event_has_interaction",
                                        "interaction i3 follow-up event_has_interaction",
                                        "note n1 Memo note_mentions",
                                    }));
}

TEST_F(GraphTest, ActionCentre) {
    // i2 names no action and is left out, while i1 and i3 both come through the action_id link.
    EXPECT_EQ(graph("action", "a1"), (Lines{
                                         "action a1 Call *",
                                         "contact c1 Ann action_assignee",
                                         "project p1 Deal action_for_project",
                                         "event e1 Launch action_in_event",
                                         "interaction i1 (no summary) action_has_interaction",
                                         "interaction i3 follow-up action_has_interaction",
                                         "note n1 Memo note_mentions",
                                     }));
}

TEST_F(GraphTest, ContactCentre) {
    // No tag neighbour appears for a contact centre. e_arch shows even though it is archived, and
    // among the interactions only i1 appears, because i_del is deleted.
    EXPECT_EQ(graph("contact", "c1"), (Lines{
                                          "contact c1 Ann *",
                                          "project p1 Deal project_member",
                                          "event e2 Dinner event_attendee",
                                          "event e_arch Old event_attendee",
                                          "action a1 Call action_assignee",
                                          "interaction i1 (no summary) has_interaction",
                                          "note n1 Memo note_mentions",
                                      }));
    // c_blank has no action, no interaction and no note mention, so only its project and event
    // remain.
    EXPECT_EQ(graph("contact", "c_blank"), (Lines{
                                               "contact c_blank (untitled) *",
                                               "project p1 Deal project_member",
                                               "event e1 Launch event_attendee",
                                           }));
}

TEST_F(GraphTest, ProjectCentre) {
    // Both members, both events of p1 (the archived one included) and the action; e2 has no
    // project and is absent.
    EXPECT_EQ(graph("project", "p1"), (Lines{
                                          "project p1 Deal *",
                                          "contact c1 Ann project_member",
                                          "contact c_blank (unnamed) project_member",
                                          "event e1 Launch event_for_project",
                                          "event e_arch Old event_for_project",
                                          "action a1 Call action_for_project",
                                          "note n1 Memo note_mentions",
                                      }));
}

TEST_F(GraphTest, InteractionCentreTakesLabelsAsStored) {
    // Here the contact label is the raw '  Ann  ', which is why three blanks surround it in the
    // line.
    EXPECT_EQ(graph("interaction", "i1"), (Lines{
                                              "interaction i1 (untitled) *",
                                              "contact c1   Ann   interaction_with_contact",
                                              "action a1 Call interaction_via_action",
                                              "event e1 Launch interaction_in_event",
                                              "note n1 Memo note_mentions",
                                          }));
    // i2 has only its event: no contact, no action and no note mention.
    EXPECT_EQ(graph("interaction", "i2"), (Lines{"interaction i2 met *", "event e1 Launch interaction_in_event"}));
}

TEST_F(GraphTest, MissingCentres) {
    // e_del is soft-deleted at once, so it must read as missing.
    event("e_del", "Gone", "c1", std::nullopt);
    exec("UPDATE Event SET deleted_at = 'x' WHERE id = 'e_del'");
    // The message echoes entity_type as given. The capitalised Contact and the unknown type media
    // both give the not-found text, and a missing user_id finds nothing. Only a missing entity_id
    // fails while decoding the input.
    struct Case {
        const char* input;
        const char* want;
    } cases[] = {
        {R"({"user_id":"local-default","entity_type":"Contact","entity_id":"c1"})",
         "Contact not found or not owned by user"},
        {R"({"user_id":"local-default","entity_type":"contact","entity_id":"c_other"})",
         "contact not found or not owned by user"},
        {R"({"user_id":"local-default","entity_type":"event","entity_id":"e_del"})",
         "event not found or not owned by user"},
        {R"({"user_id":"local-default","entity_type":"interaction","entity_id":"i_del"})",
         "interaction not found or not owned by user"},
        {R"({"entity_type":"tag","entity_id":"t1"})", "tag not found or not owned by user"},
        {R"({"user_id":"local-default","entity_type":"media","entity_id":"x"})",
         "media not found or not owned by user"},
        {R"({"user_id":"local-default","entity_type":"tag"})",
         "invalid args `input` for command `entity_graph`: missing field `entity_id`"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(err("entity_graph", std::string(R"({"input":)") + c.input + "}"), c.want) << c.input;
}

// An archived record (a past event the sweep archived, a finished action, an
// archived contact) is still what it was tied to: as a centre and as a
// neighbour it keeps its ties; only a deleted one is gone.
TEST_F(GraphTest, ArchivedRecordsKeepTheirTies) {
    // a1 is archived too, yet it must still yield the seven lines of ActionCentre and still show
    // as a neighbour of e1.
    exec("UPDATE Action SET archived_at = 'x' WHERE id = 'a1'");
    EXPECT_EQ(graph("event", "e_arch"),
              (Lines{"event e_arch Old *", "contact c1 Ann event_attendee", "project p1 Deal event_for_project"}));
    // As a centre, c_arch keeps only its note mention, since no tag neighbour is listed for
    // contacts.
    EXPECT_EQ(graph("contact", "c_arch"), (Lines{"contact c_arch Arch *", "note n1 Memo note_mentions"}));
    EXPECT_EQ(graph("action", "a1").front(), "action a1 Call *");
    EXPECT_EQ(graph("action", "a1").size(), 7u);
    const Lines event = graph("event", "e1");
    EXPECT_NE(std::find(event.begin(), event.end(), "action a1 Call action_in_event"), event.end());
}

TEST_F(GraphTest, CentreWithoutTies) {
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES "
        "('lonely', 'local-default', 'x', '', 'x', 'x')");
    // The input has no depth at all, yet the response still says 1.
    auto g = ok("entity_graph", R"({"input":{"user_id":"local-default","entity_type":"note","entity_id":"lonely"}})");
    // The exact text fixes the key order and shows that a node without a subtitle has no subtitle
    // key, and that an empty edge list is written as [].
    EXPECT_EQ(jsonutil::dump(g),
              R"({"center_type":"note","center_id":"lonely","depth":1,)"
              R"("nodes":[{"id":"lonely","entity_type":"note","label":"x","is_center":true}],"edges":[]})");
}

// The statements are kept between calls: an answer reflects the rows as
// they are now, not as a kept statement last saw them, and asking about
// other centres in between changes nothing.
TEST_F(GraphTest, RepeatedCallsFollowTheRows) {
    // Calls about e1 in between must leave a repeated c1 answer unchanged.
    const Lines before = graph("contact", "c1");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(graph("event", "e1").size(), graph("event", "e1").size());
    EXPECT_EQ(graph("contact", "c1"), before);
    // Deleting e2 drops one neighbour, and the new note title relabels another. Every other line
    // stays as before.
    exec("UPDATE Event SET deleted_at = 'x' WHERE id = 'e2'");
    exec("UPDATE Note SET title = 'Memo 2' WHERE id = 'n1'");
    Lines after = before;
    std::erase(after, "event e2 Dinner event_attendee");
    std::replace(after.begin(), after.end(), std::string("note n1 Memo note_mentions"),
                 std::string("note n1 Memo 2 note_mentions"));
    ASSERT_NE(after, before);
    EXPECT_EQ(graph("contact", "c1"), after);
    // Once the centre itself is deleted, the same call fails as not found.
    exec("UPDATE Contact SET deleted_at = 'x' WHERE id = 'c1'");
    EXPECT_EQ(err("entity_graph", R"({"input":{"user_id":"local-default","entity_type":"contact","entity_id":"c1"}})"),
              "contact not found or not owned by user");
}

// A response handed over whole is written by moving its texts: the JSON is
// the same as the one written from a copy, optional keys included.
TEST(GraphJson, MovedResponseWritesTheSameJson) {
    using namespace business::graph;
    // Builds a contact centre with n note neighbours carrying the given subtitle, then sets every
    // edge label afterwards, so each optional key can be present or absent.
    auto response = [](std::optional<std::string> subtitle, std::optional<std::string> edge_label, size_t n) {
        EntityGraphResponse r;
        r.center_type = "contact";
        r.center_id = "c";
        r.nodes.push_back(EntityGraphNode{"c", "contact", "中心", std::nullopt, true});
        for (size_t i = 0; i < n; ++i)
            push_neighbor(r, "note", "n" + std::to_string(i), "笔记 " + std::to_string(i), subtitle, "contact", "c",
                          "note_mentions");
        for (auto& e : r.edges) e.label = edge_label;
        return r;
    };
    // The cases are: no neighbours, neighbours without optional keys, both keys set, and an empty
    // but present subtitle, which the moved and copied writes must treat alike.
    const std::vector<EntityGraphResponse> cases = {
        response(std::nullopt, std::nullopt, 0),
        response(std::nullopt, std::nullopt, 3),
        response(std::string("副标题"), std::string("边"), 2),
        response(std::string(""), std::nullopt, 1),
    };
    for (const auto& c : cases) {
        // copied is converted from a const reference. handed is a fresh copy, converted as an
        // rvalue so that its texts can be moved.
        jsonutil::OJson copied = c;
        EntityGraphResponse handed = c;
        jsonutil::OJson moved = std::move(handed);
        EXPECT_EQ(jsonutil::dump(moved), jsonutil::dump(copied));
        EXPECT_EQ(copied["nodes"].size(), c.nodes.size());
        if (!c.edges.empty()) {
            // An edge's label key is written only when the label has a value.
            EXPECT_EQ(copied["edges"][0].contains("label"), c.edges[0].label.has_value());
        }
    }
}

TEST(GraphLabel, TrimsUnicodeWhiteSpace) {
    using business::graph::label_or;
    // Leading and trailing multi-byte white space and the tab go, while the blank inside stays.
    EXPECT_EQ(label_or(std::string("\xE3\x80\x80 a b\t\xC2\xA0"), "d"), "a b");
    // With nothing left after trimming, the default comes back, just as for nullopt.
    EXPECT_EQ(label_or(std::string(" \xE3\x80\x80\n"), "d"), "d");
    EXPECT_EQ(label_or(std::nullopt, "d"), "d");
    EXPECT_EQ(label_or(std::string("中文"), "d"), "中文");
    EXPECT_EQ(label_or(std::string("\xE3\x80"), "d"), "\xE3\x80");  // broken UTF-8 is kept, not trimmed
}

// Ill-formed bytes are no characters: an overlong or out-of-range encoding
// of a space is kept as it is, never trimmed as if it were one.
TEST(GraphLabel, IllFormedSpacesAreNotTrimmed) {
    using business::graph::label_or;
    struct Case {
        std::string label;
        std::string want;
    } cases[] = {
        {"\xC0\xA0x", "\xC0\xA0x"},                                  // two-byte overlong space
        {"x\xE0\x80\xA0", "x\xE0\x80\xA0"},                          // three-byte overlong space
        {"\xF8\x80\x80\xA0x", "\xF8\x80\x80\xA0x"},                  // no lead byte at all
        {"\xC0\xA0", "\xC0\xA0"},                                    // not white space only
        {" \xC0\xA0 x \xC0\xA0 ", "\xC0\xA0 x \xC0\xA0"},            // the real spaces still go
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is not white space
    };
    // Each input must come back byte for byte, apart from the real ASCII blanks around it.
    for (const auto& c : cases) EXPECT_EQ(label_or(c.label, "d"), c.want) << c.label;
}

}  // namespace

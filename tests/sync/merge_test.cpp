// The field-by-field settling of two copies of a record against the copy
// both last shared: which side's value each field takes, by the change
// time each side carries for it, and the times the settled row carries.
#include "sync/merge.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

json row(const char* at, const json& fields, const json& times = nullptr) {
    json r = fields;
    r["id"] = "c1";
    r["updated_at"] = at;
    if (!times.is_null()) r[cloud_sync::merge::kFieldTimes] = times;
    return r;
}

TEST(SyncMerge, EachFieldTakesTheLaterChangeOfIt) {
    const json base = row("2026-12-10T08:00:00.000Z", {{"company", "Old"}, {"phone", "1"}});
    struct Case {
        const char* name;
        json local, pulled;
        const char* company;
        json times;  // the settled row's field times
        const char* at;
    };
    const Case cases[] = {
        {"no field times: the later row's value",
         row("2026-12-10T08:16:00.000Z", {{"company", "B"}, {"phone", "2"}}),
         row("2026-12-10T08:15:57.000Z", {{"company", "C"}, {"phone", "1"}}),
         "B",
         {{"company", "2026-12-10T08:16:00.000Z"}},
         "2026-12-10T08:16:00.000Z"},
        {"the field's own time decides",
         row("2026-12-10T08:16:00.000Z", {{"company", "B"}, {"phone", "2"}}, {{"company", "2026-12-10T08:09:00.000Z"}}),
         row("2026-12-10T08:15:57.000Z", {{"company", "C"}, {"phone", "1"}}),
         "C",
         {{"company", "2026-12-10T08:15:57.000Z"}},
         "2026-12-10T08:16:00.000Z"},
        {"a side without a time for the field counts its row's",
         row("2026-12-10T08:16:00.000Z", {{"company", "B"}, {"phone", "2"}}, {{"phone", "2026-12-10T08:01:00.000Z"}}),
         row("2026-12-10T08:15:57.000Z", {{"company", "C"}, {"phone", "1"}}),
         "B",
         {{"company", "2026-12-10T08:16:00.000Z"}, {"phone", "2026-12-10T08:01:00.000Z"}},
         "2026-12-10T08:16:00.000Z"},
        {"the same time: the greater value",
         row("2026-12-10T08:16:00.000Z", {{"company", "B"}, {"phone", "1"}}, {{"company", "2026-12-10T08:10:00.000Z"}}),
         row("2026-12-10T08:10:00.000Z", {{"company", "C"}, {"phone", "1"}}),
         "C",
         {{"company", "2026-12-10T08:10:00.000Z"}},
         "2026-12-10T08:16:00.000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json merged = cloud_sync::merge::fields(c.local, base, c.pulled);
        EXPECT_EQ(merged.value("company", ""), c.company);
        EXPECT_EQ(merged.value("updated_at", ""), c.at);
        json times = merged.value(cloud_sync::merge::kFieldTimes, json::object());
        // The phone came from the one side that changed it.
        EXPECT_EQ(merged.value("phone", ""), c.local.value("phone", ""));
        for (auto it = c.times.begin(); it != c.times.end(); ++it) {
            const std::string got = times.value(it.key(), merged.value("updated_at", ""));
            EXPECT_EQ(got, it.value().get<std::string>()) << it.key();
        }
    }
}

// A field changed and changed back since the shared copy is a change where
// the copy carries its fields' times: the later change of it holds, the
// value the shared copy had or another.  A copy without times is judged by
// its values.
TEST(SyncMerge, AValueChangedAndChangedBackIsAChange) {
    const json base = row("2026-12-10T08:00:00.000Z", {{"company", "Old"}, {"phone", "1"}});
    // Back to "1" at 08:20; its company unchanged since 08:00.
    const json back = row("2026-12-10T08:20:00.000Z", {{"company", "Old"}, {"phone", "1"}},
                          {{"company", "2026-12-10T08:00:00.000Z"}});
    const json older = row("2026-12-10T08:10:00.000Z", {{"company", "Old"}, {"phone", "2"}});
    struct Case {
        const char* name;
        json local, pulled;
        const char* phone;
    };
    const Case cases[] = {
        {"changed back here, later", back, older, "1"},
        {"changed back there, later", older, back, "1"},
        {"no times: by the value", row("2026-12-10T08:20:00.000Z", {{"company", "Old"}, {"phone", "1"}}), older, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json merged = cloud_sync::merge::fields(c.local, base, c.pulled);
        EXPECT_EQ(merged.value("phone", ""), c.phone);
        EXPECT_EQ(merged.value("company", ""), "Old");
    }
}

// A field not changed here since the shared copy, whose pulled value
// changed earlier than this device's (a copy made without the shared one):
// this device's value stands.  Two rows set against each other with no
// copy both shared (a base without a change time) are not judged so: the
// field there changed since the row was made takes the pulled value.
TEST(SyncMerge, APulledValueOlderThanThisDevicesChangesNothing) {
    // Acme set here at 08:16; the pulled copy's company is from 08:09,
    // its title from 08:17.
    const json local = row("2026-12-10T08:16:00.000Z", {{"company", "Acme"}}, json::object());
    const json pulled = row("2026-12-10T08:17:00.000Z", {{"title", "CEO"}}, {{"company", "2026-12-10T08:09:00.000Z"}});
    json made_apart = json::object();
    made_apart["company"] = "Acme";
    struct Case {
        const char* name;
        json base;
        const char* company;
    };
    const Case cases[] = {
        {"shared copy", row("2026-12-10T08:16:00.000Z", {{"company", "Acme"}}), "Acme"},
        {"no copy shared", made_apart, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json merged = cloud_sync::merge::fields(local, c.base, pulled);
        EXPECT_EQ(merged.value("company", ""), c.company);
        EXPECT_EQ(merged.value("title", ""), "CEO");
    }
}

// A field empty on every side keeps the time it was emptied at through a
// merge, not the merged row's: a later edit elsewhere does not make it read
// as changed since.
TEST(SyncMerge, AFieldEmptyOnEverySideKeepsItsTime) {
    const json base = row("2026-12-10T08:00:00.000Z", {{"phone", "1"}});
    const json local = row("2026-12-10T08:20:00.000Z", {{"phone", "2"}},
                           {{"phone", "2026-12-10T08:20:00.000Z"}, {"company", "2026-12-10T07:00:00.000Z"}});
    const json pulled = row("2026-12-10T08:10:00.000Z", {{"phone", "1"}}, {{"company", "2026-12-10T07:00:00.000Z"}});
    const json merged = cloud_sync::merge::fields(local, base, pulled);
    EXPECT_EQ(merged.value("phone", ""), "2");
    EXPECT_FALSE(merged.contains("company"));
    EXPECT_EQ(merged.value(cloud_sync::merge::kFieldTimes, json::object()).value("company", ""),
              "2026-12-10T07:00:00.000Z");
}

}  // namespace

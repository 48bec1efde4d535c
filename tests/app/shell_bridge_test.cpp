/*
 * Tests the bridge between the page and the shell: message parsing and token checks, the exact
 * text of answers, the grant list for shell commands, how navigations and outside addresses are
 * sorted, microphone requests, event payload text, and the CallQueue that orders the page's calls.
 * The Bridge fixture opens a database and a two-worker pool inside a throwaway home and installs a
 * notifier that records what it would show. raw hands one message to handle and blocks until the
 * reply callback fires. The queue test uses a registered command that blocks on the shared
 * BridgeHold until the test opens it, and a BridgeAnswers collector that records replies in the
 * order they arrive.
 */
#include "app/shell_bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "app/app.hpp"
#include "app/config.hpp"
#include "commands/dispatch.hpp"
#include "storage/db.hpp"
#include "support/temp_home.hpp"
#include "util/json.hpp"
#include "util/tasks.hpp"

namespace {

using nlohmann::json;
using shell_bridge::Navigation;

// Stores each title and body instead of showing anything, so tests can count and compare
// notifications.
struct RecordingNotifier : platform::Notifier {
    std::vector<std::pair<std::string, std::string>> shown;
    void notify(const std::string& t, const std::string& b) override { shown.emplace_back(t, b); }
};

class Bridge : public ::testing::Test {
protected:
    // Fills the App that the bridge and the dispatcher read: the opened database, a pool of two
    // workers and the recording notifier; a failed open stops the test with the error's text.
    void SetUp() override {
        auto opened = db::Database::open();
        ASSERT_TRUE(opened.ok()) << opened.error().to_text();
        app.database = *opened;
        app.pool = std::make_shared<tasks::Pool>(2);
        app.notifier = notifier;
    }
    // The promise turns the callback's reply into a blocking return, whichever thread fires it;
    // the expected token is always tok.
    std::string raw(const std::string& message, const char* window = "main") {
        std::promise<std::string> p;
        auto f = p.get_future();
        shell_bridge::handle(app, message, "tok", window, [&p](std::string s) { p.set_value(std::move(s)); });
        return f.get();
    }
    // Builds the usual message shape of token, cmd and args and writes it as text; a null args is
    // sent as JSON null.
    std::string call(const char* cmd, const json& args, const char* window = "main") {
        json m = {{"token", "tok"}, {"cmd", cmd}, {"args", args}};
        return raw(m.dump(), window);
    }
    testsupport::TempHome home;
    // Shared with app.notifier, so the test sees exactly what the app recorded.
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    platform::App app;
};

TEST_F(Bridge, CommandsRoundTrip) {
    auto info = json::parse(call("get_startup_info", json::object()));
    EXPECT_EQ(info["ok"]["server_ready"], true);
    // Whatever the dispatcher answers reaches the page unchanged.
    std::promise<std::string> direct;
    // The dispatcher's own outcome, wrapped by ok_text or err_text, is the expected reply, so any
    // difference means the bridge altered the text.
    ASSERT_TRUE(dispatch::dispatch(app, "get_local_user", json::object(), [&direct](const dispatch::Outcome& o) {
        direct.set_value(o.ok ? shell_bridge::ok_text(o.value) : shell_bridge::err_text(o.error));
    }));
    EXPECT_EQ(call("get_local_user", nullptr), direct.get_future().get());
    // An unknown command name comes back as an err naming it.
    EXPECT_EQ(call("nope", json::object()), R"({"err":"Command nope not found"})");
}

// The answer is written around the value's own text: the same bytes as
// the object {"ok": value} written whole.
TEST(BridgeText, OkTextIsTheWrappedValue) {
    using OJson = nlohmann::ordered_json;
    // Edge cases for writing: negative zero, a line separator and quotes inside a string, nested
    // containers whose key order ordered_json keeps, a nested ok key, and a cut-off UTF-8
    // sequence.
    const std::vector<OJson> values = {
        OJson(nullptr),
        OJson(true),
        OJson(-0.0),
        OJson("中文 \u2028 \"q\" \\"),
        OJson::array({1, "x", OJson::object()}),
        OJson::parse(R"({"z":1,"a":{"b":[null,2.5]},"ok":"inner"})"),
        OJson(std::string("\xE3\x80")),  // broken UTF-8: replaced the same way in both writings
    };
    for (const auto& v : values) {
        OJson whole;
        whole["ok"] = v;
        // Splicing the value's own text into the wrapper must give the same bytes as dumping the
        // whole {"ok": value} object.
        EXPECT_EQ(shell_bridge::ok_text(v), jsonutil::dump(whole)) << jsonutil::dump(v);
    }
}

TEST_F(Bridge, RefusesForeignOrMalformedMessages) {
    // A wrong token and a missing token are both refused before any command runs; text that is not
    // JSON, or a cmd that is not a string, is reported as invalid instead.
    EXPECT_EQ(raw(R"({"token":"other","cmd":"get_local_user"})"), R"({"err":"bridge call refused"})");
    EXPECT_EQ(raw(R"({"cmd":"get_local_user"})"), R"({"err":"bridge call refused"})");
    EXPECT_EQ(raw("not json"), R"({"err":"invalid bridge message"})");
    EXPECT_EQ(raw(R"({"token":"tok","cmd":5})"), R"({"err":"invalid bridge message"})");
    std::string out;
    // An empty expected token does not open the bridge: a message whose token is also empty is
    // still refused.
    shell_bridge::handle(app, R"({"token":"","cmd":"get_local_user"})", "", "main",
                         [&out](std::string s) { out = std::move(s); });
    EXPECT_EQ(out, R"({"err":"bridge call refused"})");
}

// The message text is read as the reference reader reads numbers: "-0" is a
// floating point value, which an integer member refuses.
TEST_F(Bridge, NumbersInTheMessageTextKeepTheirKind) {
    // -0 and 2e16 are read as floating point, so the i64 limit rejects them and the error quotes
    // each value; plain 0 is an integer and gets an ok reply.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"token":"tok","cmd":"list_contacts","args":{"p":{"user_id":"u","limit":-0}}})",
         R"({"err":"invalid args `p` for command `list_contacts`: invalid type: floating point `-0.0`, expected i64"})"},
        {R"({"token":"tok","cmd":"list_contacts","args":{"p":{"user_id":"u","limit":2e16}}})",
         R"({"err":"invalid args `p` for command `list_contacts`: invalid type: floating point `2e16`, expected i64"})"},
    };
    for (const auto& [message, want] : cases) EXPECT_EQ(raw(message), want) << message;
    EXPECT_EQ(json::parse(raw(R"({"token":"tok","cmd":"list_contacts","args":{"p":{"user_id":"u","limit":0}}})"))
                  .contains("ok"),
              true);
}

TEST_F(Bridge, ShellCommandsGoThroughTheGrant) {
    EXPECT_EQ(call("plugin:notification|is_permission_granted", nullptr), R"({"ok":true})");
    EXPECT_EQ(call("plugin:notification|request_permission", nullptr), R"({"ok":"granted"})");
    // notify takes title and body either inside an options object or at the top of args; both
    // reach the notifier.
    EXPECT_EQ(call("plugin:notification|notify", {{"options", {{"title", "提醒"}, {"body", "见面"}}}}),
              R"({"ok":null})");
    EXPECT_EQ(call("plugin:notification|notify", {{"title", "t2"}, {"body", "b2"}}), R"({"ok":null})");
    ASSERT_EQ(notifier->shown.size(), 2u);
    EXPECT_EQ(notifier->shown[0], std::make_pair(std::string("提醒"), std::string("见面")));
    EXPECT_EQ(notifier->shown[1], std::make_pair(std::string("t2"), std::string("b2")));
    // A name outside the grant is refused as not allowed, and a granted name called from a window
    // other than main is refused too and shows nothing, as the unchanged count of two confirms.
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com"}}),
              R"({"err":"Command plugin:opener|open_url not allowed"})");
    EXPECT_EQ(call("plugin:notification|notify", {{"title", "x"}}, "other"),
              R"({"err":"Command plugin:notification|notify not allowed"})");
    EXPECT_EQ(notifier->shown.size(), 2u);
    EXPECT_EQ(call("plugin:window|title", nullptr), R"({"err":"Command plugin:window|title not allowed"})");
    // Every granted name is answered by the shell.
    for (auto name : app_config::permitted_shell_commands())
        EXPECT_EQ(call(std::string(name).c_str(), nullptr).find("not supported"), std::string::npos) << name;
}

// Scheme and host compare without regard to case, and the host must be exactly localhost, so a
// longer host that merely starts with it is refused; about: is inert only for blank, and blob:
// only when its inner origin is the app's.
TEST(BridgeNavigation, Classification) {
    struct Case {
        const char* uri;
        Navigation want;
    } cases[] = {
        {"tandrel://localhost/", Navigation::app},
        {"tandrel://localhost/contacts/1?from=/today", Navigation::app},
        {"TANDREL://LOCALHOST/x", Navigation::app},
        {"tandrel://localhost", Navigation::app},
        {"tandrel://localhost.evil.com/", Navigation::refused},
        {"tandrel://other/", Navigation::refused},
        {"files://localhost/files/avatars/a.png", Navigation::files},
        {"https://example.com/", Navigation::external},
        {"http://example.com/", Navigation::external},
        {"mailto:a@b.c", Navigation::external},
        {"tel:+8610", Navigation::external},
        {"file:///etc/passwd", Navigation::refused},
        {"javascript:alert(1)", Navigation::refused},
        {"ftp://x/", Navigation::refused},
        {"about:blank", Navigation::inert},
        {"about:config", Navigation::refused},
        {"data:text/html,x", Navigation::inert},
        {"blob:tandrel://localhost/123", Navigation::inert},
        {"blob:https://evil/123", Navigation::refused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_bridge::classify_navigation(c.uri), c.want) << c.uri;
        // The main frame keeps to the app origin; inert documents and files are for frames.
        EXPECT_EQ(shell_bridge::main_frame_may_show(c.uri), c.want == Navigation::app) << c.uri;
    }
}

// What the system's handler receives for an outside address: a mail link
// keeps its recipients, subject and body and nothing else (a mail program
// would attach the file an "attach" field names); other addresses pass as
// they are.
TEST(BridgeNavigation, ExternalAddressHandsOverOnlyWhatItMayChoose) {
    struct Case {
        const char* uri;
        const char* want;
    } cases[] = {
        {"mailto:a@b.c", "mailto:a@b.c"},
        {"mailto:a@b.c?subject=Hi%20there&body=x", "mailto:a@b.c?subject=Hi%20there&body=x"},
        {"mailto:a@b.c?attach=/home/u/.ssh/id_rsa&subject=s", "mailto:a@b.c?subject=s"},
        {"MAILTO:a@b.c?Attachment=%2Fetc%2Fpasswd&CC=d@e.f&BCC=g@h.i&To=j@k.l",
         "MAILTO:a@b.c?CC=d@e.f&BCC=g@h.i&To=j@k.l"},
        // an escaped name is read as the mail program reads it
        {"mailto:a@b.c?%61ttach=/x&b%6Fdy=hi", "mailto:a@b.c?b%6Fdy=hi"},
        {"mailto:?to=a@b.c&in-reply-to=<x>&x-attach=/y&subject", "mailto:?to=a@b.c&subject"},
        {"mailto:a@b.c?attach=/x", "mailto:a@b.c"},
        {"mailto:a@b.c?&&body=x&", "mailto:a@b.c?body=x"},
        {"mailto:a@b.c#attach=/x", "mailto:a@b.c"},
        {"https://example.com/?attach=/x", "https://example.com/?attach=/x"},
        {"tel:+8610", "tel:+8610"},
    };
    // Query names are percent-decoded and compared without regard to case before the keep list of
    // to, cc, bcc, subject and body is applied, so %61ttach is dropped while b%6Fdy is kept as
    // written; empty fields and the fragment are removed, no ? is left when nothing survives, and
    // a bare subject with no value stays.
    for (const auto& c : cases) EXPECT_EQ(shell_bridge::external_address(c.uri), c.want) << c.uri;
}

// Only an audio-only request from the app origin is granted; any video or display, a request for
// nothing, or any other origin, including an empty one, is refused.
TEST(BridgeCapture, OnlyTheMicrophoneForTheAppOrigin) {
    using shell_bridge::CaptureRequest;
    struct Case {
        CaptureRequest ask;
        const char* uri;
        bool want;
    };
    const Case cases[] = {
        {{true, false, false}, "tandrel://localhost/", true},
        {{true, false, false}, "tandrel://localhost/contacts/1", true},
        {{false, true, false}, "tandrel://localhost/", false},
        {{true, true, false}, "tandrel://localhost/", false},
        {{true, false, true}, "tandrel://localhost/", false},
        {{false, false, true}, "tandrel://localhost/", false},
        {{false, false, false}, "tandrel://localhost/", false},
        {{true, false, false}, "files://localhost/files/a.png", false},
        {{true, false, false}, "https://example.com/", false},
        {{true, false, false}, "tandrel://localhost.evil.com/", false},
        {{true, false, false}, "about:blank", false},
        {{true, false, false}, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell_bridge::allow_capture(c.ask, c.uri), c.want)
            << c.uri << " audio=" << c.ask.audio << " video=" << c.ask.video << " display=" << c.ask.display;
}

TEST(BridgeEvents, PayloadTextEscapesLineSeparators) {
    nlohmann::ordered_json p =
        "a\xE2\x80\xA8"
        "b\xE2\x80\xA9"
        "c</script>";
    EXPECT_EQ(shell_bridge::event_payload_text(p), "\"a\\u2028b\\u2029c</script>\"");
    EXPECT_EQ(json::parse(shell_bridge::event_payload_text(p)), json("a\xE2\x80\xA8"
                                                                     "b\xE2\x80\xA9"
                                                                     "c</script>"));
    // A null payload is written as null.
    EXPECT_EQ(shell_bridge::event_payload_text(nullptr), "null");
}

// ---- the page's calls in turn ------------------------------------------------

// A command that holds the queue until the test lets it go.
struct BridgeHold {
    std::mutex mu;
    std::condition_variable cv;
    // open lets the held command return and started tells the test it is running; both are guarded
    // by mu.
    bool open = false;
    bool started = false;
};
// Global so that the capture-free command lambda can reach it.
BridgeHold bridge_hold;

// Built at namespace scope, so test_bridge_hold is registered with the dispatcher when the test
// binary starts.
const dispatch::Registrar bridge_queue_rows{
    {"test_bridge_hold", dispatch::Runs::call,
     [](platform::App&, dispatch::Args&) -> dispatch::Outcome {
         std::unique_lock lk(bridge_hold.mu);
         // started is set and announced before the wait, so the test knows the queue's worker is
         // inside this call.
         bridge_hold.started = true;
         bridge_hold.cv.notify_all();
         // The predicate covers both a wakeup with open still false and open already set before
         // the wait begins.
         bridge_hold.cv.wait(lk, [] { return bridge_hold.open; });
         return dispatch::Outcome::success("let go");
     }},
};

// The answers as they come, in order.
struct BridgeAnswers {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<std::string, std::string>> got;
    // Each callback tags its reply with a name and appends it under mu in arrival order, from
    // whatever thread sends it.
    shell_bridge::ReplyText to(std::string who) {
        return [this, who](std::string text) {
            std::lock_guard lk(mu);
            got.emplace_back(who, std::move(text));
            cv.notify_all();
        };
    }
    // Waits (at most a minute, so a hang fails instead of stalling the run)
    // until `who` is answered; its answer, or empty.
    std::string wait(const std::string& who) {
        std::unique_lock lk(mu);
        auto has = [&] { return std::any_of(got.begin(), got.end(), [&](const auto& a) { return a.first == who; }); };
        if (!cv.wait_for(lk, std::chrono::minutes(1), has)) return {};
        // Returns the first answer with that name; a timeout returns the empty string so the
        // caller's check fails.
        return std::find_if(got.begin(), got.end(), [&](const auto& a) { return a.first == who; })->second;
    }
    // Copies the names under the lock so the order can be compared while replies may still arrive.
    std::vector<std::string> order() {
        std::lock_guard lk(mu);
        std::vector<std::string> out;
        for (const auto& a : got) out.push_back(a.first);
        return out;
    }
};

// A quick-entry proposal does not wait behind a slow page load queued before
// it; the page's other calls keep their order.  A refused message runs
// nothing and is answered as it is read.
TEST_F(Bridge, AProposalGoesAheadOfTheCallsWaitingTheirTurn) {
    auto message = [](const char* cmd, const json& args) {
        return json({{"token", "tok"}, {"cmd", cmd}, {"args", args}}).dump();
    };
    BridgeAnswers answers;
    {
        // Scoped so the queue is destroyed at the closing brace, before the final order check.
        shell_bridge::CallQueue queue(app);
        queue.post(message("test_bridge_hold", json::object()), "tok", "main", answers.to("held"));
        queue.post(message("get_local_user", json::object()), "tok", "main", answers.to("user"));
        // A foreign token is refused and answered at post time, ahead of the held call.
        queue.post(R"({"token":"other","cmd":"get_local_user"})", "tok", "main", answers.to("refused"));
        queue.post(message("plugin:notification|is_permission_granted", nullptr), "tok", "main", answers.to("shell"));
        queue.post(message("quick_parse", {{"user_id", "local-default"}, {"text", "明天下午3点开会"}}), "tok", "main",
                   answers.to("proposal"));
        {
            std::unique_lock lk(bridge_hold.mu);
            // Waits until the held command is running, so the queue is really blocked when the
            // order is checked.
            bridge_hold.cv.wait(lk, [] { return bridge_hold.started; });
        }
        // The proposal is answered while the hold is still closed.
        std::string proposal = answers.wait("proposal");
        EXPECT_NE(proposal.find("\"ok\""), std::string::npos) << proposal;
        // Answered while the queue still waits on the held call.
        EXPECT_EQ(answers.order(), (std::vector<std::string>{"refused", "proposal"}));
        {
            std::lock_guard lk(bridge_hold.mu);
            // open is set under the lock before the notify, so the waiting command cannot miss it.
            bridge_hold.open = true;
        }
        bridge_hold.cv.notify_all();
        // Since the other calls keep their order, shell's answer means held and user have been
        // answered first.
        EXPECT_EQ(answers.wait("shell"), R"({"ok":true})");
    }
    // The queue ends once what was posted has run.
    EXPECT_EQ(answers.order(), (std::vector<std::string>{"refused", "proposal", "held", "user", "shell"}));
    EXPECT_EQ(answers.wait("held"), R"({"ok":"let go"})");
    EXPECT_EQ(answers.wait("refused"), R"({"err":"bridge call refused"})");
}

}  // namespace

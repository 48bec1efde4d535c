// The backend's half of the command cases shared with the page
// (tests/support/command-cases.json): each case's command and arguments,
// exactly as the page sends them, go through the headless driver on a
// fresh data folder.  A case passes when its name is a command, its
// arguments decode, and every key it sends is one the command reads: the
// same call with that one key's value made unreadable must fail naming
// the key.  Failures other than decoding (a record not found, a dialog
// cancelled, a service not reachable) are the operation's and count as
// agreement.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "support/temp_home.hpp"

namespace {

using nlohmann::json;
using testsupport::run_driver;
using testsupport::TempHome;

const char* const kCaseFile = TANDREL_TEST_SUPPORT_DIR "/command-cases.json";

// A value no argument reader takes: not text, integer, flag, list or record.
const json kUnreadable = 0.5;

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// One line sent to the driver and what its answer must show.
struct Probe {
    std::string label;    // the case and the key it tests
    std::string command;  // the command's name
    json args;
    std::string key;  // "" for the case as the page sends it; else the top-level key made unreadable
};

std::vector<Probe> probes_of(const json& c) {
    const std::string caller = c.at("caller").get<std::string>();
    const std::string name = c.at("command").get<std::string>();
    const json& args = c.at("args");
    std::vector<Probe> out{{"case \"" + caller + "\" (" + name + ")", name, args, ""}};
    for (const auto& [key, value] : args.items()) {
        json bad = args;
        bad[key] = kUnreadable;
        out.push_back({"case \"" + caller + "\" (" + name + "), key \"" + key + "\"", name, bad, key});
        if (!value.is_object()) continue;
        for (const auto& [inner, unused] : value.items()) {
            json bad_inner = args;
            bad_inner[key][inner] = kUnreadable;
            out.push_back(
                {"case \"" + caller + "\" (" + name + "), key \"" + key + "." + inner + "\"", name, bad_inner, key});
        }
    }
    return out;
}

bool decoding_failed(const std::string& error) {
    return error.find("invalid args `") != std::string::npos || error.find("missing required key") != std::string::npos;
}

TEST(CommandCases, EveryCaseOfThePageDecodesAndEveryKeyIsRead) {
    std::ifstream in(kCaseFile);
    ASSERT_TRUE(in) << "cannot read " << kCaseFile;
    const json file = json::parse(in);
    ASSERT_GT(file.at("cases").size(), 50u);

    std::vector<Probe> probes;
    for (const auto& c : file.at("cases")) {
        const std::string name = c.at("command").get<std::string>();
        // The notification and window names are answered by the shell's
        // bridge before the dispatcher is asked.
        if (dispatch::find(name) == nullptr && starts_with(name, "plugin:")) continue;
        if (!c.value("offered", true)) {
            EXPECT_EQ(dispatch::find(name), nullptr)
                << "case \"" << c.at("caller").get<std::string>() << "\": the dispatcher now offers \"" << name
                << "\": drop \"offered\": false from the case";
            continue;
        }
        EXPECT_NE(dispatch::find(name), nullptr)
            << "case \"" << c.at("caller").get<std::string>() << "\": the page sends command \"" << name
            << "\", which the dispatcher's table does not carry";
        for (auto& p : probes_of(c)) probes.push_back(std::move(p));
    }

    std::string script;
    for (const auto& p : probes) script += p.command + " " + p.args.dump() + "\n";
    TempHome home;
    int status = -1;
    std::istringstream out(run_driver(home.path(), script, &status));
    EXPECT_EQ(status, 0);

    std::vector<json> answers;
    for (std::string line; std::getline(out, line);) {
        json answer = json::parse(line, nullptr, false);
        if (answer.is_object() && (answer.contains("ok") || answer.contains("err"))) answers.push_back(answer);
    }
    ASSERT_EQ(answers.size(), probes.size()) << "the driver answered fewer lines than it was sent";

    for (size_t i = 0; i < probes.size(); ++i) {
        const Probe& p = probes[i];
        const std::string error = answers[i].contains("err") ? answers[i]["err"].get<std::string>() : "";
        if (p.key.empty()) {
            EXPECT_FALSE(decoding_failed(error))
                << p.label << ": the arguments the page sends do not decode: " << error;
            continue;
        }
        const std::string named = "invalid args `" + p.key + "` for command `" + p.command + "`";
        EXPECT_NE(error.find(named), std::string::npos)
            << p.label
            << ": the command does not read this key (an unreadable value was taken); answer: " << answers[i].dump();
    }
}

}  // namespace

// The settings page's backup card:
//   "save_backup_file"     writes text the page made through the save dialog;
//   "export_backup"        asks where through the save dialog and writes the
//                          user's backup there, read under the lock;
//   "open_backup_import"   reads a backup file's text once and holds it,
//                          answering what it would import;
//   "run_backup_import"    creates its records, a few thousand per
//                          transaction with the lock released between them,
//                          sending "tandrel:backup-import-progress" events;
//   "close_backup_import"  drops a held file the user declined;
//   "backup_import_notice" says whether the last import was cut short
//                          before this start, and whether to announce it
//                          (the first time after that import only).
#include "business/backup.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "business/notification.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"
#include "util/files.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace commands::backup {

namespace {

using dispatch::Args;
using dispatch::OJson;
using dispatch::Outcome;
using dispatch::Runs;

constexpr const char* kProgressEvent = "tandrel:backup-import-progress";
// Records per transaction: the lock is free between two of them.
constexpr size_t kBatch = 2000;
// Progress events at most this often within a phase.
constexpr auto kProgressEvery = std::chrono::milliseconds(150);

Result<std::optional<std::string>> export_backup(platform::App& app, const std::string& user_id) {
    if (!app.dialogs) return Error::message(platform::kDialogChannelClosed);
    std::string exported_at = timeutil::now_text();
    auto chosen =
        app.dialogs->save_file({{"JSON", {"json"}}}, business::backup::export_file_name(exported_at), "导出备份");
    if (!chosen.ok()) return chosen.error();
    if (!chosen.value()) return std::optional<std::string>();
    const std::string path = *chosen.value();
    auto file = files::PrivateAtomicFile::open(path);
    if (!file) return Error::message("写入失败: " + file.error().to_text());
    std::optional<Error> write_error;
    {
        auto locked = app.db().lock();
        auto written = business::backup::write_export(locked.conn(), user_id, exported_at, [&](std::string_view piece) {
            auto r = file->write(piece);
            if (!r) write_error = r.error();
            return r;
        });
        if (!written && !write_error) return written.error();
    }
    if (write_error) return Error::message("写入失败: " + write_error->to_text());
    auto committed = file->commit();
    if (!committed) return Error::message("写入失败: " + committed.error().to_text());
    return std::optional<std::string>(path);
}

// The one file the page has opened and not yet run or closed.
std::mutex held_mu;
std::string held_id;
std::shared_ptr<business::backup::Import> held;

template <class In>
business::backup::InputReaders::Reader<In> reader_of() {
    return [](const nlohmann::json& json, In& out) -> decode::Failure {
        using decode::read_record;
        return read_record(json, out);
    };
}

// The commands' own decoding of each record the import makes.
business::backup::InputReaders input_readers() {
    return {reader_of<models::CreateTagInput>(),    reader_of<models::CreateContactInput>(),
            reader_of<models::CreateEventInput>(),  reader_of<models::CreateInteractionInput>(),
            reader_of<models::CreateActionInput>(), reader_of<models::CreateReminderInput>()};
}

OJson open_import(const std::string& user_id, const std::string& content, Result<void>& failure) {
    auto read = business::backup::Import::read(content, user_id, input_readers());
    if (!read) {
        failure = read.error();
        return nullptr;
    }
    if ((*read)->bad_file()) return OJson{{"bad_file", true}};
    const auto& c = (*read)->counts();
    OJson answer;
    answer["import_id"] = uuid::v4();
    answer["exported_at"] = (*read)->exported_at() ? OJson(*(*read)->exported_at()) : OJson(nullptr);
    answer["counts"] = OJson{{"contacts", c.contacts},         {"tags", c.tags},       {"events", c.events},
                             {"interactions", c.interactions}, {"actions", c.actions}, {"reminders", c.reminders},
                             {"settings", c.settings}};
    answer["skipped"] = c.skipped;
    std::lock_guard lk(held_mu);
    held_id = answer["import_id"].get<std::string>();
    held = std::move(*read);
    return answer;
}

std::shared_ptr<business::backup::Import> take_held(const std::string& id) {
    std::lock_guard lk(held_mu);
    if (id != held_id || !held) return nullptr;
    held_id.clear();
    return std::exchange(held, nullptr);
}

// What this start found of an import cut short before it: looked up once
// per opened database, before any import of this run, and forgotten once
// an import starts.
std::mutex notice_mu;
std::weak_ptr<db::Database> notice_for;
std::optional<business::backup::CutShort> notice;
bool notice_announce = false;

Result<OJson> import_notice(platform::App& app, const std::string& user_id) {
    std::lock_guard lk(notice_mu);
    if (notice_for.lock() != app.database) {
        notice_for = app.database;
        notice.reset();
        notice_announce = false;
        auto locked = app.db().lock();
        TRY_ASSIGN(notice, business::backup::last_import_cut_short(locked.conn(), user_id));
        if (notice && !notice->told) {
            notice_announce = true;
            TRY(business::backup::mark_cut_short_told(locked.conn(), user_id));
        }
    }
    if (!notice) return OJson(nullptr);
    OJson out{{"done", notice->done},
              {"total", notice->total},
              {"imported_at", notice->imported_at},
              {"announce", std::exchange(notice_announce, false)}};
    return out;
}

void forget_notice(platform::App& app) {
    std::lock_guard lk(notice_mu);
    notice_for = app.database;
    notice.reset();
    notice_announce = false;
}

Result<OJson> run_import(platform::App& app, const std::string& import_id) {
    auto imp = take_held(import_id);
    if (!imp) return Error::message("没有待导入的备份文件");
    // A new import's own record replaces what the earlier one left.
    forget_notice(app);
    std::string last_name;
    auto last_sent = std::chrono::steady_clock::time_point{};
    auto progress = [&](const std::string& name, size_t done, size_t total) {
        auto now = std::chrono::steady_clock::now();
        if (name == last_name && done < total && now - last_sent < kProgressEvery) return;
        last_name = name;
        last_sent = now;
        if (app.events) app.events->emit(kProgressEvent, OJson{{"name", name}, {"done", done}, {"total", total}});
    };
    for (;;) {
        Result<bool> finished = false;
        {
            auto locked = app.db().lock();
            finished = imp->apply(locked.conn(), kBatch, progress);
        }
        for (const auto& r : imp->take_new_reminders()) business::notification::schedule_for_reminder(app, r);
        if (!finished) return finished.error();
        if (*finished) break;
    }
    const auto& c = imp->counts();
    return OJson{{"total", c.total()}, {"failed", imp->failed()}, {"skipped", c.skipped}, {"linked", imp->linked()}};
}

const dispatch::Registrar kRows{
    {"save_backup_file", Runs::task,
     [](platform::App& app, Args& a) -> Outcome {
         std::string default_name, content;
         if (!a.text("default_name", default_name) || !a.text("content", content)) return a.failure();
         return dispatch::reply(business::backup::save_backup_file(app.dialogs.get(), default_name, content));
     }},
    {"export_backup", Runs::task,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         if (!a.text("user_id", user_id)) return a.failure();
         return dispatch::reply(export_backup(app, user_id));
     }},
    {"open_backup_import", Runs::task,
     [](platform::App&, Args& a) -> Outcome {
         std::string user_id, content;
         if (!a.text("user_id", user_id) || !a.text("content", content)) return a.failure();
         Result<void> failure = success();
         OJson answer = open_import(user_id, content, failure);
         if (!failure) return Outcome::failure(failure.error().to_text());
         return Outcome::success(std::move(answer));
     }},
    {"run_backup_import", Runs::task,
     [](platform::App& app, Args& a) -> Outcome {
         std::string import_id;
         if (!a.text("import_id", import_id)) return a.failure();
         return dispatch::reply(run_import(app, import_id));
     }},
    {"backup_import_notice", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         if (!a.text("user_id", user_id)) return a.failure();
         return dispatch::reply(import_notice(app, user_id));
     }},
    {"close_backup_import", Runs::call,
     [](platform::App&, Args& a) -> Outcome {
         std::string import_id;
         if (!a.text("import_id", import_id)) return a.failure();
         (void)take_held(import_id);
         return Outcome::success(nullptr);
     }},
};

}  // namespace

}  // namespace commands::backup

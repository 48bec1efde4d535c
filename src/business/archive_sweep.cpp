#include "business/archive_sweep.hpp"

#include <string>
#include <vector>

#include "business/project_templates.hpp"

namespace business::archive_sweep {

Result<uint64_t> sweep_archives(db::Connection& conn, timeutil::TimePoint now) {
    using std::chrono::seconds;
    const std::string now_text = timeutil::format_utc(now);
    const std::string day_cutoff = timeutil::format_utc(now - seconds(86400));
    const std::string project_cutoff = timeutil::format_utc(now - seconds(604800));

    auto actions = conn.execute(
        "UPDATE Action SET archived_at = ?1, updated_at = ?1 WHERE archived_at IS NULL AND status = 'done' AND "
        "completed_at IS NOT NULL AND datetime(completed_at) < datetime(?2)",
        {now_text, day_cutoff});
    if (!actions) return actions.error();
    // An event is over when the later of its start and its end lies a day
    // back, as the calendar reads it: a stored end before the start (old
    // data, a pulled or imported row) never hides tomorrow's meeting.  An
    // end that names no instant keeps the event.
    auto events = conn.execute(
        "UPDATE Event SET archived_at = ?1, updated_at = ?1 WHERE archived_at IS NULL AND "
        "datetime(start_at) < datetime(?2) AND (end_at IS NULL OR datetime(end_at) < datetime(?2))",
        {now_text, day_cutoff});
    if (!events) return events.error();

    struct ProjectRow {
        std::string id, template_name, stage, updated_at;
    };
    std::vector<ProjectRow> rows;
    {
        auto st = conn.prepare("SELECT id, template, stage, updated_at FROM \"Project\" WHERE archived_at IS NULL");
        if (!st) return st.error();
        TRY_ASSIGN(rows, db::collect_rows<ProjectRow>(*st, [](const db::Statement& row) {
                       ProjectRow p;
                       db::RowReader r(row);
                       r.text("id", p.id)
                           .text("template", p.template_name)
                           .text("stage", p.stage)
                           .text("updated_at", p.updated_at);
                       return r.finish(std::move(p));
                   }));
    }
    uint64_t projects = 0;
    for (const auto& r : rows) {
        if (!project_templates::is_closing_stage(r.template_name, r.stage)) continue;
        // updated_at is written both as "…T…Z" and as SQLite's "YYYY-MM-DD HH:MM:SS":
        // compare the instants they name.
        if (timeutil::compare_instants(r.updated_at, project_cutoff) >= 0) continue;
        auto changed = conn.execute(
            "UPDATE \"Project\" SET archived_at = ?1, updated_at = ?1 WHERE id = ?2 AND archived_at IS NULL",
            {now_text, r.id});
        if (!changed) return changed.error();
        projects += static_cast<uint64_t>(*changed);
    }
    return static_cast<uint64_t>(*actions) + static_cast<uint64_t>(*events) + projects;
}

}  // namespace business::archive_sweep

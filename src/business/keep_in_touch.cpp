/*
 * Plans each contact's single keep-in-touch reminder as its last interaction time plus a cadence.
 * Planner prepares one read, delete and insert statement and reuses them across contacts. The
 * single-contact entry points run one plan in their own transaction, and two of them log a failure
 * instead of returning it. The bulk entry points collect contact ids first, then plan each inside
 * a nested transaction so that one failing contact is rolled back alone.
 */
#include "business/keep_in_touch.hpp"

#include <vector>

#include "storage/keep_in_touch_pending.hpp"
#include "util/log.hpp"
#include "util/log_text.hpp"
#include "util/time.hpp"

namespace business::keep_in_touch {

// A stored cadence of at least one day wins; otherwise importance picks it ("high" 30 days,
// "medium" 90). A cadence of 0 with "low" importance gives none, which makes plan() delete the
// reminder.
std::optional<int64_t> effective_cadence(const std::string& importance, std::optional<int64_t> cadence_days) {
    if (cadence_days && *cadence_days >= 1) return cadence_days;
    if (importance == "high") return 30;
    if (importance == "medium") return 90;
    return std::nullopt;
}

namespace {

// 24 × 60 × 60 × 1000, the unit add_checked multiplies the cadence by: 30 days adds 2,592,000,000
// ms.
constexpr int64_t kMsPerDay = 86400000;

// The statements of one re-plan, prepared once and reused across contacts.
class Planner {
public:
    // Any failing prepare returns its error before any statement moves into the Planner.
    static Result<Planner> make(db::Connection& conn) {
        Planner p;
        auto read = conn.prepare(
            "SELECT importance, last_interaction_at, keep_in_touch_cadence_days, user_id FROM Contact WHERE id = ?1");
        if (!read) return read.error();
        auto del = conn.prepare("DELETE FROM Reminder WHERE contact_id = ?1 AND kind = 'keep_in_touch'");
        if (!del) return del.error();
        auto ins = conn.prepare(
            "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind, dispatched, dismissed, created_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, 'keep_in_touch', 0, 0, ?5, ?5)");
        if (!ins) return ins.error();
        p.read_ = std::move(*read);
        p.delete_ = std::move(*del);
        p.insert_ = std::move(*ins);
        return p;
    }

    // One keep-in-touch reminder per contact: the old one is deleted before the new one is
    // inserted, and its id "kit-" plus the contact id is derived from the contact.
    Result<void> plan(const std::string& contact_id) {
        struct Row {
            std::string importance, last, user_id;
            std::optional<int64_t> cadence;
        };
        std::optional<Row> row;
        // The statement is reset before binding and again after reading, so a previous run or a
        // stopped row walk leaves no state for the next contact.
        read_.reset();
        TRY(read_.bind(1, contact_id));
        // A contact that is gone or unreadable plans nothing; a failing read
        // fails the plan and leaves its reminder as it was.
        auto read = db::for_each_row(read_, [&](const db::Statement& st) {
            Row r;
            db::RowReader fields(st);
            fields.text("importance", r.importance)
                .text("last_interaction_at", r.last)
                .opt_integer("keep_in_touch_cadence_days", r.cadence)
                .text("user_id", r.user_id);
            if (fields.ok()) row = std::move(r);
            return false;
        });
        read_.reset();
        TRY(read);
        // No row, or a row whose fields fail to read, removes the reminder instead of failing.
        if (!row) return remove(contact_id);
        auto cadence = effective_cadence(row->importance, row->cadence);
        if (!cadence) return remove(contact_id);
        auto last = timeutil::parse_rfc3339_offset(row->last);
        // An unparsable last-interaction time returns success without touching the existing
        // reminder.
        if (!last) return success();
        // The due time is computed in the offset of the stored time; an overflow fails the plan.
        auto due = timeutil::add_checked(last->instant, *cadence, kMsPerDay, last->offset_minutes);
        if (!due)
            return Error::message("keep-in-touch cadence of " + std::to_string(*cadence) + " days after " + row->last +
                                  " is out of range");
        // The trigger keeps the last interaction's offset, e.g. a "+08:00" time yields a "+08:00"
        // trigger.
        std::string trigger = timeutil::format_rfc3339(*due, last->offset_minutes);
        TRY(remove(contact_id));
        std::string created = timeutil::now_text();
        insert_.reset();
        TRY(insert_.bind_all({"kit-" + contact_id, row->user_id, contact_id, trigger, created}));
        auto ran = insert_.run();
        insert_.reset();
        return ran;
    }

private:
    Result<void> remove(const std::string& contact_id) {
        delete_.reset();
        TRY(delete_.bind(1, contact_id));
        auto ran = delete_.run();
        delete_.reset();
        return ran;
    }

    db::Statement read_, delete_, insert_;
};

}  // namespace

// Runs in the caller's transaction; Planner::make prepares fresh statements on each call.
Result<void> schedule_for_contact_tx(db::Connection& conn, const std::string& contact_id) {
    auto planner = Planner::make(conn);
    if (!planner) return planner.error();
    return planner->plan(contact_id);
}

Result<void> schedule_for_contact(db::Connection& conn, const std::string& contact_id) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(schedule_for_contact_tx(conn, contact_id));
    return tx->commit();
}

// Errors are logged under the caller's area and never returned, so the contact write that called
// this still succeeds.
void plan_new_contact(db::Connection& conn, const std::string& contact_id, const char* area) {
    auto planned = schedule_for_contact(conn, contact_id);
    if (!planned)
        applog::line(area,
                     std::string("keep_in_touch plan for ") + contact_id + " failed: " + planned.error().to_text());
}

void reschedule_after_interaction(db::Connection& conn, const std::string& contact_id) {
    auto planned = schedule_for_contact(conn, contact_id);
    if (!planned)
        applog::line("interaction", std::string("keep_in_touch re-schedule for ") + contact_id +
                                        " failed: " + planned.error().to_text());
}

namespace {

// Re-plans the contacts named by `select` (one column "id"), one savepoint
// each; `after` (when given) runs in the same savepoint after the plan.
Result<size_t> plan_each(db::Connection& conn, const char* select, const char* after) {
    // Ids are gathered and the select finalised before any write runs. Ids that are null or
    // unreadable are skipped.
    std::vector<std::string> ids;
    {
        auto st = conn.prepare(select);
        if (!st) return st.error();
        TRY(db::for_each_row(*st, [&](const db::Statement& row) {
            auto id = row.opt_text("id");
            if (id && *id) ids.push_back(std::move(**id));
        }));
    }
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    auto planner = Planner::make(conn);
    if (!planner) return planner.error();
    size_t planned_count = 0;
    std::optional<db::Statement> done;
    if (after) {
        auto st = conn.prepare(after);
        if (!st) return st.error();
        done = std::move(*st);
    }
    for (const auto& id : ids) {
        // Each contact gets a nested transaction inside the outer one, so a rollback touches only
        // its own plan and its `after` statement.
        auto unit = db::Transaction::begin(conn);
        if (!unit) return unit.error();
        auto planned = planner->plan(id);
        // `after` runs only once the plan has succeeded, so it shares that contact's fate.
        if (planned && done) {
            done->reset();
            planned = done->bind(1, id);
            if (planned) planned = done->run();
            done->reset();
        }
        if (!planned) {
            // Undo this contact only, say so, and go on: one contact's data
            // never stops the others' reminders.
            { auto undo = std::move(*unit); }
            applog::line("keep_in_touch",
                         "plan for " + logtext::one_line(id) + " failed: " + planned.error().to_text());
            continue;
        }
        TRY(unit->commit());
        // Only committed plans are counted; the total excludes logged failures.
        ++planned_count;
    }
    TRY(tx->commit());
    return planned_count;
}

}  // namespace

Result<size_t> schedule_all(db::Connection& conn) { return plan_each(conn, "SELECT id FROM Contact", nullptr); }

// Plans only the contacts listed in perf_keep_in_touch_pending and returns how many were planned.
Result<size_t> schedule_changed(db::Connection& conn) {
    TRY_ASSIGN(bool current, keep_in_touch_pending::current(conn));
    if (!current) {
        // Made again with every contact listed: the list knows nothing of
        // the time it was missing.
        TRY(keep_in_touch_pending::make_again(conn));
    }
    // Listed ids without a contact stay out of the plan, as the full rebuild
    // leaves the rows of contacts that are gone alone.
    TRY(conn.exec(
        "DELETE FROM \"perf_keep_in_touch_pending\" WHERE \"contact_id\" NOT IN (SELECT \"id\" FROM \"Contact\")"));
    // Each listed row is deleted in the same nested transaction as its plan, so a contact whose
    // plan fails stays listed for the next run.
    return plan_each(conn, "SELECT \"contact_id\" AS id FROM \"perf_keep_in_touch_pending\"",
                     "DELETE FROM \"perf_keep_in_touch_pending\" WHERE \"contact_id\" = ?1");
}

}  // namespace business::keep_in_touch

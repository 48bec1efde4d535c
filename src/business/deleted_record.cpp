/*
 * Reports whether an edited record, or a parent it names, is live, deleted or absent, and builds
 * the refusals in the page's words. Every check looks up one row by id through a per-kind state
 * query. The moved-parent check first asks a per-pair query whether the record already points at
 * the named parent, so a parent deleted after it was set does not block the save. A kind-parent
 * pair with no query is an invalid parameter.
 */
#include "business/deleted_record.hpp"

namespace business::deleted_record {

namespace {

// The kind as the page names it.
const char* label(Kind kind) {
    switch (kind) {
        case Kind::contact:
            return "联系人";
        case Kind::event:
            return "日程";
        case Kind::action:
            return "待办";
        case Kind::project:
            return "项目";
        case Kind::interaction:
            return "互动";
        case Kind::reminder:
            return "提醒";
        case Kind::tag:
            return "标签";
    }
    // Reached only when kind holds a value outside the listed enumerators.
    return "记录";
}

// -1 without a row, 0 for a live one, 1 for a deleted one.
const char* state_query(Kind kind) {
    // MAX over no rows is NULL, so COALESCE turns a missing id into -1. A single row yields its
    // comparison, for example 1 when deleted_at is set and 0 when it is NULL.
    switch (kind) {
        case Kind::contact:
            return "SELECT COALESCE(MAX(deleted_at IS NOT NULL), -1) FROM \"Contact\" WHERE id = ?1";
        case Kind::event:
            return "SELECT COALESCE(MAX(deleted_at IS NOT NULL), -1) FROM \"Event\" WHERE id = ?1";
        case Kind::action:
            return "SELECT COALESCE(MAX(deleted_at IS NOT NULL), -1) FROM \"Action\" WHERE id = ?1";
        case Kind::project:
            return "SELECT COALESCE(MAX(deleted_at IS NOT NULL), -1) FROM \"Project\" WHERE id = ?1";
        case Kind::interaction:
            return "SELECT COALESCE(MAX(deleted_at IS NOT NULL), -1) FROM \"Interaction\" WHERE id = ?1";
        case Kind::reminder:
            return "SELECT COALESCE(MAX(deleted_at IS NOT NULL), -1) FROM \"Reminder\" WHERE id = ?1";
        case Kind::tag:
            return "SELECT COALESCE(MAX(deleted_at IS NOT NULL), -1) FROM \"Tag\" WHERE id = ?1";
    }
    return "SELECT -1";
}

// Counts the record's rows that already name the parent ?2, for the pairs
// an update can change.
struct HoldsQuery {
    Kind record, parent;
    const char* sql;
};
// IS rather than = so that a NULL column matches a NULL bound value. Only these seven
// record-parent pairs are answered.
constexpr HoldsQuery kHoldsQueries[] = {
    {Kind::action, Kind::contact, "SELECT COUNT(*) FROM Action WHERE id = ?1 AND contact_id IS ?2"},
    {Kind::action, Kind::project, "SELECT COUNT(*) FROM Action WHERE id = ?1 AND project_id IS ?2"},
    {Kind::event, Kind::contact, "SELECT COUNT(*) FROM Event WHERE id = ?1 AND contact_id IS ?2"},
    {Kind::event, Kind::project, "SELECT COUNT(*) FROM Event WHERE id = ?1 AND project_id IS ?2"},
    {Kind::interaction, Kind::contact, "SELECT COUNT(*) FROM Interaction WHERE id = ?1 AND contact_id IS ?2"},
    {Kind::interaction, Kind::action, "SELECT COUNT(*) FROM Interaction WHERE id = ?1 AND action_id IS ?2"},
    {Kind::interaction, Kind::event, "SELECT COUNT(*) FROM Interaction WHERE id = ?1 AND event_id IS ?2"},
};

// Linear search over the table; returns nullptr when the pair has no entry, which the caller turns
// into an error.
const char* holds_query(Kind record, Kind parent) {
    for (const auto& q : kHoldsQueries)
        if (q.record == record && q.parent == parent) return q.sql;
    return nullptr;
}

}  // namespace

Error refusal(Kind kind) { return Error::message(std::string("该") + label(kind) + "已被删除，修改未保存"); }

Error parent_refusal(Kind kind) { return Error::message(std::string("该") + label(kind) + "已被删除，无法再添加内容"); }

Result<void> check_parent(db::Connection& conn, Kind kind, const std::optional<std::string>& id) {
    // With no parent named, or an empty id, there is nothing to check. A state of -1 (no row) also
    // passes, leaving what a missing parent means to the caller.
    if (!id || id->empty()) return success();
    TRY_ASSIGN(int64_t state, conn.query_int(state_query(kind), {*id}));
    if (state > 0) return parent_refusal(kind);
    return success();
}

Result<void> check_moved_parent(db::Connection& conn, Kind record, const std::string& record_id, Kind parent,
                                const fields::Field<std::string>& named) {
    // An absent or empty field leaves or clears the link, so no deleted parent is being named.
    if (!named.has_value() || named.value().empty()) return success();
    const char* holds = holds_query(record, parent);
    if (holds == nullptr) return Error::invalid_param("no such parent link");
    TRY_ASSIGN(int64_t kept, conn.query_int(holds, {record_id, named.value()}));
    // A count above zero means the record already holds this parent, so the save holds even if
    // that parent was deleted since. For example, an action on contact X, with X since deleted,
    // sent back naming X passes.
    if (kept > 0) return success();
    return check_parent(conn, parent, named.value());
}

Result<void> check_live(db::Connection& conn, Kind kind, const std::string& id) {
    TRY_ASSIGN(int64_t state, conn.query_int(state_query(kind), {id}));
    if (state < 0) return Error::not_found();
    if (state > 0) return refusal(kind);
    return success();
}

}  // namespace business::deleted_record

#include "business/note.hpp"
#include "business/link_times.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "business/deleted_record.hpp"
#include "storage/recovery.hpp"
#include "util/text_merge.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace business::note {

namespace {

constexpr const char* kSelectLive =
    "SELECT id, user_id, title, body, archived_at, created_at, updated_at, imported_from, imported_at, "
    "deleted_at FROM Note WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NULL";

// The most characters a note's body holds (the bound the command inputs
// and pulled rows are held to): a merge longer than that is not kept.
constexpr size_t kMaxBodyChars = 5'000'000;

constexpr const char* kLinkTypes[] = {"contact", "project", "action", "event", "interaction"};

// The record a link's type names, for the refusal of a link to a deleted one.
deleted_record::Kind linked_kind(const std::string& type) {
    using deleted_record::Kind;
    if (type == "contact") return Kind::contact;
    if (type == "project") return Kind::project;
    if (type == "action") return Kind::action;
    if (type == "event") return Kind::event;
    return Kind::interaction;
}

}  // namespace

std::string now_str() { return timeutil::now_text(); }

Result<models::Note> row_to_note(const db::Statement& row) {
    models::Note n;
    db::RowReader r(row);
    r.text("id", n.id)
        .text("user_id", n.user_id)
        .text("title", n.title)
        .text("body", n.body)
        .text("created_at", n.created_at)
        .text("updated_at", n.updated_at)
        .lenient_text("archived_at", n.archived_at)
        .lenient_text("imported_from", n.imported_from)
        .lenient_text("imported_at", n.imported_at)
        .lenient_text("deleted_at", n.deleted_at);
    return r.finish(std::move(n));
}

Result<void> validate_link_types(const std::vector<models::NoteEntityLink>& links) {
    for (const auto& link : links) {
        bool known = false;
        for (const char* t : kLinkTypes) known = known || link.entity_type == t;
        if (!known) return Error::message("不支持的关联实体类型: " + link.entity_type);
    }
    return success();
}

Result<void> sync_note_entities(db::Connection& conn, const std::string& note_id, const std::string& user_id,
                                const std::vector<models::NoteEntityLink>& links) {
    const std::string now = now_str();
    // A link kept keeps its row untouched; one removed before comes back
    // in its row; a new one takes the id every device gives that link.
    auto put = conn.prepare(
        "INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(note_id, entity_type, entity_id) DO UPDATE SET "
        "deleted_at = NULL, created_at = " +
        link_times::put_on_again("created_at", "excluded.created_at") + " WHERE deleted_at IS NOT NULL");
    if (!put) return put.error();
    // A link the note has keeps standing when its record is deleted since
    // (the note is saved as it is); a new one to a deleted record is refused.
    auto held = conn.prepare(
        "SELECT 1 FROM NoteEntity WHERE note_id = ?1 AND entity_type = ?2 AND entity_id = ?3 AND deleted_at IS NULL");
    if (!held) return held.error();
    std::set<std::pair<std::string, std::string>> wanted;
    for (const auto& link : links) {
        wanted.emplace(link.entity_type, link.entity_id);
        held->reset();
        TRY(held->bind_all({note_id, link.entity_type, link.entity_id}));
        TRY_ASSIGN(bool has, held->step());
        held->reset();
        if (!has) TRY(deleted_record::check_parent(conn, linked_kind(link.entity_type), link.entity_id));
        put->reset();
        TRY(put->bind_all({uuid::named({"note_entity", note_id, link.entity_type, link.entity_id}), note_id, user_id,
                           link.entity_type, link.entity_id, now}));
        TRY(put->run());
    }
    // The note's other links are removed as rows marked deleted, so the
    // removal reaches the other devices.
    auto st =
        conn.prepare("SELECT id, entity_type, entity_id FROM NoteEntity WHERE note_id = ?1 AND deleted_at IS NULL");
    if (!st) return st.error();
    TRY(st->bind_all({note_id}));
    std::vector<std::string> removed;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        auto id = row.text("id");
        auto type = row.text("entity_type");
        auto entity = row.text("entity_id");
        if (id && type && entity && !wanted.count({*type, *entity})) removed.push_back(std::move(*id));
    }));
    for (const auto& id : removed) TRY(conn.execute("UPDATE NoteEntity SET deleted_at = ?1 WHERE id = ?2", {now, id}));
    return success();
}

namespace {
// The list's narrowing to a query (?5).
constexpr const char* kQueryCondition = " AND instr(lower(title || char(10) || body), lower(?5)) > 0";
}  // namespace

namespace {

// One page of the user's live, unarchived notes (see list()) with the
// columns `columns` selects, each row read by `read`.
template <class Row, class Read>
Result<models::Page<Row>> note_list_page(db::Connection& conn, const std::string& user_id,
                                         const std::optional<std::string>& cursor,
                                         const std::optional<std::string>& query, const char* columns, Read read) {
    constexpr int64_t fetch = kPageSize + 1;
    // ?1 the owner, ?2 and ?3 the cursor's time and id, ?4 the page size,
    // ?5 the text to look for.
    std::string sql = std::string("SELECT ") + columns +
                      " FROM Note WHERE user_id = ?1 AND archived_at IS NULL AND deleted_at IS NULL";
    std::optional<std::string> boundary_at, boundary_id;
    size_t comma = cursor ? cursor->find(',') : std::string::npos;
    if (comma != std::string::npos) {
        // Newest first by the instant, whatever offset the time carries; a
        // time that names none after them, by id.
        sql +=
            " AND ((julianday(?2) IS NULL AND julianday(updated_at) IS NULL AND id > ?3) OR julianday(updated_at) < "
            "julianday(?2) OR (julianday(updated_at) IS NULL AND julianday(?2) IS NOT NULL) OR (julianday(updated_at) "
            "= julianday(?2) AND id > ?3))";
        boundary_at = cursor->substr(0, comma);
        boundary_id = cursor->substr(comma + 1);
    }
    std::optional<std::string> text;
    if (query && !query->empty()) {
        sql += kQueryCondition;
        text = query;
    }
    sql += " ORDER BY julianday(updated_at) DESC NULLS LAST, id ASC LIMIT ?4";
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all({user_id, boundary_at, boundary_id, fetch}));
    if (text) TRY(st->bind(5, *text));
    models::Page<Row> page;
    size_t read_rows = 0;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        ++read_rows;
        auto n = read(row);
        if (n) page.items.push_back(std::move(*n));
    }));
    page.has_more = read_rows > static_cast<size_t>(kPageSize);
    if (page.items.size() > static_cast<size_t>(kPageSize)) page.items.resize(kPageSize);
    return page;
}

}  // namespace

Result<models::Page<models::Note>> list(db::Connection& conn, const std::string& user_id,
                                        const std::optional<std::string>& cursor,
                                        const std::optional<std::string>& query) {
    return note_list_page<models::Note>(conn, user_id, cursor, query,
                                        "id, user_id, title, body, archived_at, created_at, updated_at, imported_from, "
                                        "imported_at, deleted_at",
                                        row_to_note);
}

Excerpt excerpt_of(std::string_view text) {
    size_t at = 0;
    for (size_t chars = 0; at < text.size() && chars < kExcerptChars; ++chars) at += utf8::decode(text, at).len;
    return Excerpt{utf8::lossy(text.substr(0, at)), at < text.size()};
}

void to_json(jsonutil::OJson& j, const NoteRow& r) {
    j = jsonutil::OJson::object();
    j["id"] = r.id;
    j["title"] = r.title;
    j["excerpt"] = r.excerpt.text;
    j["excerpt_cut"] = r.excerpt.cut;
    j["created_at"] = r.created_at;
    j["updated_at"] = r.updated_at;
}

Result<models::Page<NoteRow>> list_rows(db::Connection& conn, const std::string& user_id,
                                        const std::optional<std::string>& cursor,
                                        const std::optional<std::string>& query) {
    // One character past the excerpt tells whether the body goes on.
    static const std::string columns =
        "id, title, substr(body, 1, " + std::to_string(kExcerptChars + 1) + ") AS head, created_at, updated_at";
    return note_list_page<NoteRow>(conn, user_id, cursor, query, columns.c_str(), [](const db::Statement& row) {
        NoteRow n;
        std::string head;
        db::RowReader r(row);
        r.text("id", n.id)
            .text("title", n.title)
            .text("head", head)
            .text("created_at", n.created_at)
            .text("updated_at", n.updated_at);
        n.excerpt = excerpt_of(head);
        return r.finish(std::move(n));
    });
}

void to_json(jsonutil::OJson& j, const GoneNoteCopy& c) {
    j = jsonutil::OJson::object();
    j["key"] = c.key;
    j["saved_at"] = c.saved_at;
    j["title"] = c.title.text;
    j["title_cut"] = c.title.cut;
    j["excerpt"] = c.body.text;
    j["excerpt_cut"] = c.body.cut;
}

namespace {

// Reading the start of a kept note copy without reading it whole: its file
// is a JSON object whose last member, "text", is a string holding the
// page's JSON of the draft ({"title", "body", ...}).  Both strings are
// decoded as far as the title's and the body's starts, and no further.

constexpr int kCopyStringEnd = -1;  // a string's closing quote; the end of the bytes
constexpr int kCopyFault = -2;      // not as the program writes it, or the bytes ran out

// The file's bytes one at a time.
struct CopyFileBytes {
    std::string_view s;
    size_t i = 0;
    int next() { return i < s.size() ? static_cast<unsigned char>(s[i++]) : kCopyFault; }
};

// The characters of a JSON string whose opening quote is read, as UTF-8
// bytes one at a time, then kCopyStringEnd; kCopyFault on what is not a
// string's text (a lone surrogate among them).
template <class Src>
class CopyStringBytes {
public:
    explicit CopyStringBytes(Src& src) : src_(src) {}
    int next() {
        if (at_ < pending_.size()) return static_cast<unsigned char>(pending_[at_++]);
        if (ended_) return kCopyStringEnd;
        const int c = src_.next();
        if (c < 0 || (c < 0x20)) return kCopyFault;
        if (c == '"') {
            ended_ = true;
            return kCopyStringEnd;
        }
        if (c != '\\') return c;
        switch (src_.next()) {
            case '"':
                return '"';
            case '\\':
                return '\\';
            case '/':
                return '/';
            case 'b':
                return '\b';
            case 'f':
                return '\f';
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 't':
                return '\t';
            case 'u':
                break;
            default:
                return kCopyFault;
        }
        long cp = hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const long low = src_.next() == '\\' && src_.next() == 'u' ? hex4() : -1;
            if (low < 0xDC00 || low > 0xDFFF) return kCopyFault;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) {
            return kCopyFault;
        }
        pending_.clear();
        at_ = 0;
        utf8::append(pending_, static_cast<char32_t>(cp));
        return static_cast<unsigned char>(pending_[at_++]);
    }

private:
    long hex4() {
        long v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = src_.next();
            const int d = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    }
    Src& src_;
    std::string pending_;
    size_t at_ = 0;
    bool ended_ = false;
};

// The next byte that is not JSON white space.
template <class Src>
int copy_solid(Src& src) {
    int c = src.next();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = src.next();
    return c;
}

// Reads the rest of a string (its opening quote read) into `out`, at most
// `limit` bytes: kCopyStringEnd when it is read whole, 0 when the limit came
// first, kCopyFault.
template <class Src>
int copy_string(CopyStringBytes<Src>& chars, std::string* out, size_t limit) {
    for (;;) {
        if (out && out->size() >= limit) return 0;
        const int c = chars.next();
        if (c < 0) return c;
        if (out) out->push_back(static_cast<char>(c));
    }
}

// A member's name and its colon, the name's opening quote still to come;
// names past 16 bytes are read as "" (none this reader looks for).
template <class Src>
std::optional<std::string> copy_member_name(Src& src) {
    if (copy_solid(src) != '"') return std::nullopt;
    CopyStringBytes<Src> chars(src);
    std::string name;
    const int r = copy_string(chars, &name, 16);
    if (r == kCopyFault || (r == 0 && copy_string(chars, nullptr, 0) != kCopyStringEnd)) return std::nullopt;
    if (r == 0) name.clear();
    if (copy_solid(src) != ':') return std::nullopt;
    return name;
}

// The title's and the body's starts of the draft JSON read from `text`,
// when both come first, each a string; else none (the whole text decides).
template <class Src>
std::optional<std::pair<Excerpt, Excerpt>> draft_start(Src& text) {
    if (copy_solid(text) != '{') return std::nullopt;
    std::optional<Excerpt> title, body;
    for (;;) {
        auto name = copy_member_name(text);
        if (!name || (*name != "title" && *name != "body") || copy_solid(text) != '"') return std::nullopt;
        CopyStringBytes<Src> chars(text);
        std::string start;
        // Bytes enough for one character past the excerpt.
        const int r = copy_string(chars, &start, kExcerptChars * 4 + 4);
        if (r == kCopyFault) return std::nullopt;
        (*name == "title" ? title : body) = excerpt_of(start);
        if (title && body) return std::make_pair(*title, *body);
        if (r == 0 && copy_string(chars, nullptr, 0) != kCopyStringEnd) return std::nullopt;
        if (copy_solid(text) != ',') return std::nullopt;
    }
}

// The kept title's and body's starts from the start of a copy's file, or
// none when they cannot be told from it.
std::optional<std::pair<Excerpt, Excerpt>> copy_file_draft_start(std::string_view file) {
    CopyFileBytes bytes{file};
    if (copy_solid(bytes) != '{') return std::nullopt;
    for (;;) {
        auto name = copy_member_name(bytes);
        // Every member of the file is a string.
        if (!name || copy_solid(bytes) != '"') return std::nullopt;
        CopyStringBytes<CopyFileBytes> chars(bytes);
        if (*name == "text") return draft_start(chars);
        if (copy_string(chars, nullptr, 0) != kCopyStringEnd || copy_solid(bytes) != ',') return std::nullopt;
    }
}

// Bytes of a copy's file read for its start: its other members and, even
// written with every character escaped, the title's and body's starts.
constexpr size_t kCopyStartBytes = 256 * 1024;

}  // namespace

Result<std::vector<GoneNoteCopy>> gone_copies(db::Database& database, const std::string& user_id,
                                              const std::filesystem::path& data_dir) {
    constexpr std::string_view prefix = "note:";
    auto listed = recovery::list_recovery_copies(data_dir, prefix);
    if (!listed) return listed.error();
    std::vector<recovery::RecoveryCopyEntry> gone;
    {
        auto locked = database.lock();
        auto live = locked.conn().prepare("SELECT 1 FROM Note WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NULL");
        if (!live) return live.error();
        for (auto& entry : *listed) {
            if (entry.key.size() <= prefix.size()) continue;
            live->reset();
            TRY(live->bind_all({entry.key.substr(prefix.size()), user_id}));
            TRY_ASSIGN(bool there, live->step());
            live->reset();
            if (!there) gone.push_back(std::move(entry));
        }
    }
    std::vector<GoneNoteCopy> out;
    for (const auto& entry : gone) {
        // The start of the file is enough for a copy as the page writes it.
        auto start = recovery::read_copy_file_start(data_dir, entry.key, kCopyStartBytes);
        if (!start || !*start) continue;
        if (auto found = copy_file_draft_start(**start)) {
            out.push_back(GoneNoteCopy{entry.key, entry.saved_at, std::move(found->first), std::move(found->second)});
            continue;
        }
        auto copy = recovery::find_recovery_copy(data_dir, entry.key);
        // Dropped or damaged since it was listed: nothing to list.
        if (!copy || !*copy) continue;
        // The page keeps a note's text as {"title", "body", ...}.
        auto draft = nlohmann::json::parse((*copy)->text, nullptr, false);
        if (!draft.is_object()) continue;
        auto title = draft.find("title");
        auto body = draft.find("body");
        if (title == draft.end() || !title->is_string() || body == draft.end() || !body->is_string()) continue;
        out.push_back(GoneNoteCopy{entry.key, entry.saved_at, excerpt_of(title->get_ref<const std::string&>()),
                                   excerpt_of(body->get_ref<const std::string&>())});
    }
    return out;
}

Result<int64_t> count(db::Connection& conn, const std::string& user_id, const std::optional<std::string>& query) {
    std::string sql =
        "SELECT COUNT(*) AS n FROM Note WHERE user_id = ?1 AND archived_at IS NULL AND deleted_at IS NULL";
    const bool narrowed = query && !query->empty();
    if (narrowed) sql += kQueryCondition;
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all({user_id}));
    if (narrowed) TRY(st->bind(5, *query));
    TRY_ASSIGN(bool has, st->step());
    if (!has) return int64_t{0};
    return st->integer("n");
}

namespace {

// One link type's candidates: its rows, label, time, detail, archived
// state, searched text and order, each a fixed SQL text.
struct CandidateSql {
    const char* type;
    const char* from;  // the table, with the joins the texts need, as "t"
    const char* label;
    const char* at;
    const char* detail;
    const char* archived;
    const char* searched;
    const char* order;
};

constexpr CandidateSql kCandidateSql[] = {
    {"contact", "Contact t", "COALESCE(NULLIF(t.nickname, ''), t.name, '')", "NULL", "t.company",
     "t.archived_at IS NOT NULL AND t.archived_at <> ''",
     "COALESCE(t.nickname, '') || char(10) || COALESCE(t.name, '') || char(10) || COALESCE(t.company, '') || "
     "char(10) || COALESCE(t.email, '') || char(10) || COALESCE(t.phone, '')",
     "t.updated_at DESC, t.id"},
    {"project", "\"Project\" t", "t.title", "NULL", "t.stage", "t.archived_at IS NOT NULL AND t.archived_at <> ''",
     "t.title", "t.updated_at DESC, t.id"},
    {"event", "Event t", "t.title", "t.start_at", "t.location", "t.archived_at IS NOT NULL AND t.archived_at <> ''",
     "t.title || char(10) || COALESCE(t.location, '')", "julianday(t.start_at) DESC, t.id"},
    {"action", "Action t", "t.title", "t.due_at", "t.status", "t.archived_at IS NOT NULL AND t.archived_at <> ''",
     "t.title || char(10) || COALESCE(t.category, '')", "t.updated_at DESC, t.id"},
    {"interaction", "Interaction t LEFT JOIN \"Contact\" c ON c.id = t.contact_id AND c.user_id = t.user_id",
     "COALESCE(t.summary, '')", "t.occurred_at", "COALESCE(t.channel, c.nickname)", "0",
     "COALESCE(t.summary, '') || char(10) || COALESCE(t.channel, '') || char(10) || COALESCE(c.nickname, '')",
     "julianday(t.occurred_at) DESC, t.id"},
};

}  // namespace

Result<LinkCandidates> link_candidates(db::Connection& conn, const std::string& user_id, const std::string& entity_type,
                                       const std::string& query, int64_t limit) {
    const CandidateSql* kind = nullptr;
    for (const auto& k : kCandidateSql)
        if (entity_type == k.type) kind = &k;
    if (!kind) return Error::message("不支持的关联实体类型: " + entity_type);
    // ?1 the owner, ?2 the text, ?3 the limit.
    const std::string where = std::string(" FROM ") + kind->from +
                              " WHERE t.user_id = ?1 AND t.deleted_at IS NULL AND instr(lower(" + kind->searched +
                              "), lower(?2)) > 0";
    LinkCandidates out;
    {
        auto st = conn.prepare(std::string("SELECT t.id AS id, ") + kind->label + " AS label, " + kind->at +
                               " AS at, " + kind->detail + " AS detail, (" + kind->archived + ") AS archived" + where +
                               " ORDER BY " + kind->order + " LIMIT ?3");
        if (!st) return st.error();
        TRY(st->bind_all({user_id, query, std::max<int64_t>(limit, 0)}));
        TRY(db::for_each_row(*st, [&](const db::Statement& row) {
            LinkCandidate c;
            int64_t archived = 0;
            db::RowReader r(row);
            r.text("id", c.id)
                .text("label", c.label)
                .opt_text("at", c.at)
                .opt_text("detail", c.detail)
                .integer("archived", archived);
            c.archived = archived != 0;
            if (r.ok()) out.items.push_back(std::move(c));
        }));
    }
    auto st = conn.prepare("SELECT COUNT(*) AS n" + where);
    if (!st) return st.error();
    TRY(st->bind_all({user_id, query}));
    TRY_ASSIGN(bool has, st->step());
    if (has) {
        TRY_ASSIGN(out.total, st->integer("n"));
    }
    return out;
}

Result<std::optional<models::Note>> get(db::Connection& conn, const std::string& user_id, const std::string& id) {
    auto st = conn.prepare(kSelectLive);
    if (!st) return st.error();
    TRY(st->bind_all({id, user_id}));
    auto row = st->step();
    if (!row) return row.error();
    if (!*row) return std::optional<models::Note>();
    auto n = row_to_note(*st);
    if (!n) return n.error();
    return std::optional<models::Note>(std::move(*n));
}

Result<models::Note> create(db::Connection& conn, const std::string& user_id, const models::CreateNoteInput& input) {
    TRY(validate_link_types(input.entity_links));
    const std::string id = uuid::v4();
    const std::string now = now_str();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(
        conn.execute("INSERT INTO Note (id, user_id, title, body, created_at, updated_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                     {id, user_id, input.title, input.body, now}));
    TRY(sync_note_entities(conn, id, user_id, input.entity_links));
    auto note = get(conn, user_id, id);
    if (!note) return note.error();
    if (!*note) return Error::not_found();
    TRY(tx->commit());
    return std::move(**note);
}

namespace {

// How often a save merges again when the note changed while it merged.
constexpr int kMergeTries = 3;

// A live note's title and body as stored, or none.
Result<std::optional<std::pair<std::string, std::string>>> stored_text(db::Connection& conn, const std::string& user_id,
                                                                       const std::string& id) {
    using Stored = std::optional<std::pair<std::string, std::string>>;
    auto st = conn.prepare("SELECT title, body FROM Note WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NULL");
    if (!st) return st.error();
    TRY(st->bind_all({id, user_id}));
    auto row = st->step();
    if (!row) return row.error();
    if (!*row) return Stored();
    auto title = st->text_at(0), body = st->text_at(1);
    if (!title || !body) return Stored();
    return Stored(std::pair{std::move(*title), std::move(*body)});
}

// What a save does with the text stored since its edit began.
struct SavePlan {
    std::optional<std::string> against;  // the stored body it was settled with (none: no merge)
    std::string stored_title;
    std::string body;  // the body to write
    bool kept_both = false;
    bool apart = false;  // both cannot stand in one note: the stored text becomes a note of its own
};

SavePlan plan_save(const models::UpdateNoteInput& input,
                   const std::optional<std::pair<std::string, std::string>>& stored) {
    SavePlan plan;
    if (!input.body || !input.base_body || !stored) return plan;
    const std::string& text = stored->second;
    if (text == *input.base_body || text == *input.body) return plan;
    plan.against = text;
    plan.stored_title = stored->first;
    // Both together beyond what a note holds: not merged (the merge could
    // not be kept); the save holds and the stored text is kept apart.
    if (utf8::count(text) + utf8::count(*input.body) > kMaxBodyChars) {
        plan.apart = true;
        return plan;
    }
    auto merged = textmerge::merge_lines(*input.base_body, text, *input.body);
    if (utf8::count(merged.text) > kMaxBodyChars) {
        plan.apart = true;
        return plan;
    }
    plan.body = std::move(merged.text);
    plan.kept_both = merged.kept_both;
    return plan;
}

// The title of a note that keeps a text which could not stand with another in one note.
std::string kept_apart_title(const std::string& title) { return title + "（另一版本）"; }

// Writes a save as planned, inside the transaction under way.
Result<std::optional<models::Note>> write_save(db::Connection& conn, const std::string& user_id, const std::string& id,
                                               const models::UpdateNoteInput& input, const db::Value& title,
                                               const SavePlan& plan, SaveMerge& merge, db::Transaction& tx) {
    db::Value body = input.body.has_value() ? db::Value(input.body.value()) : db::Value(nullptr);
    if (plan.against && !plan.apart) body = db::Value(plan.body);
    const std::string now = now_str();
    // A deleted note is not written into: the caller learns it is gone (null).
    auto changed = conn.execute(
        "UPDATE Note SET title      = COALESCE(?3, title), body       = COALESCE(?4, body),  updated_at = ?5 "
        "WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NULL",
        {id, user_id, title, body, now});
    if (!changed) return changed.error();
    if (*changed == 0) return std::optional<models::Note>();
    if (input.entity_links) {
        // A rejected type undoes the title and body change with the rest.
        TRY(validate_link_types(*input.entity_links));
        TRY(sync_note_entities(conn, id, user_id, *input.entity_links));
    }
    if (plan.against && plan.apart) {
        // The stored text stays whole, in a note of its own, and the save says so.
        const std::string apart_id = uuid::v4();
        const std::string apart_title = kept_apart_title(plan.stored_title);
        TRY(
            conn.execute("INSERT INTO Note (id, user_id, title, body, created_at, updated_at) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                         {apart_id, user_id, apart_title, *plan.against, now}));
        merge.kept_apart = KeptApart{apart_id, apart_title};
    }
    merge.kept_both = plan.against && (plan.kept_both || plan.apart);
    auto note = get(conn, user_id, id);
    if (!note) return note.error();
    TRY(tx.commit());
    return note;
}

}  // namespace

Result<std::optional<models::Note>> update(db::Connection& conn, const std::string& user_id, const std::string& id,
                                           const models::UpdateNoteInput& input, SaveMerge* told) {
    SaveMerge unused;
    SaveMerge& merge = told ? *told : unused;
    merge = SaveMerge{};
    // Title and body are required texts: null keeps them like an absent member.
    db::Value title = input.title.has_value() ? db::Value(input.title.value()) : db::Value(nullptr);
    // The body changed since the edit started from it (another device's
    // text a sync pass brought while the page was open): both changes are
    // merged by lines, the stored text's first where both changed one
    // place, rather than the edit writing over it.  The merge runs before
    // the write transaction (a long one never holds the data file), and is
    // written only when the stored text is still the one merged with.
    const bool may_merge = input.body && input.base_body;
    std::optional<std::pair<std::string, std::string>> stored;
    if (may_merge) {
        TRY_ASSIGN(auto read, stored_text(conn, user_id, id));
        stored = std::move(read);
    }
    for (int tries = 1;; ++tries) {
        const SavePlan plan = plan_save(input, stored);
        auto tx = db::Transaction::begin(conn);
        if (!tx) return tx.error();
        if (may_merge) {
            TRY_ASSIGN(auto now, stored_text(conn, user_id, id));
            const bool same = now.has_value() == stored.has_value() && (!now || now->second == stored->second);
            stored = std::move(now);
            // Changed while it merged: undone (nothing is written yet) and
            // merged again outside, or at the last try here (a merge's time
            // is bounded).
            if (!same && tries < kMergeTries) continue;
            if (!same) return write_save(conn, user_id, id, input, title, plan_save(input, stored), merge, *tx);
        }
        return write_save(conn, user_id, id, input, title, plan, merge, *tx);
    }
}

Result<bool> remove(db::Connection& conn, const std::string& user_id, const std::string& id) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    const std::string now = now_str();
    auto changed = conn.execute(
        "UPDATE Note SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND user_id = ?3 AND deleted_at IS NULL",
        {now, id, user_id});
    if (!changed) return changed.error();
    if (*changed == 0) return false;
    TRY(conn.execute("UPDATE NoteEntity SET deleted_at = ?1 WHERE note_id = ?2 AND deleted_at IS NULL", {now, id}));
    TRY(tx->commit());
    return true;
}

Result<std::vector<models::NoteEntityLink>> list_note_entities(db::Connection& conn, const std::string& user_id,
                                                               const std::string& note_id) {
    auto st = conn.prepare(
        "SELECT entity_type, entity_id FROM NoteEntity WHERE note_id = ?1 AND user_id = ?2 AND deleted_at IS NULL "
        "ORDER BY entity_type, entity_id");
    if (!st) return st.error();
    TRY(st->bind_all({note_id, user_id}));
    return db::collect_rows<models::NoteEntityLink>(*st, [](const db::Statement& row) {
        models::NoteEntityLink link;
        db::RowReader r(row);
        r.text("entity_type", link.entity_type).text("entity_id", link.entity_id);
        return r.finish(std::move(link));
    });
}

Result<std::vector<models::NoteBacklink>> list_backlinks(db::Connection& conn, const std::string& user_id,
                                                         const std::string& entity_type, const std::string& entity_id) {
    auto st = conn.prepare(
        "SELECT n.id AS note_id, n.title AS note_title, substr(n.body, 1, 200) AS snippet, n.updated_at AS updated_at "
        "FROM Note n INNER JOIN NoteEntity ne ON ne.note_id = n.id "
        "WHERE ne.user_id = ?1 AND ne.entity_type = ?2 AND ne.entity_id = ?3 AND ne.deleted_at IS NULL "
        "AND n.archived_at IS NULL AND n.deleted_at IS NULL ORDER BY n.updated_at DESC");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, entity_type, entity_id}));
    return db::collect_rows<models::NoteBacklink>(*st, [](const db::Statement& row) {
        models::NoteBacklink b;
        db::RowReader r(row);
        r.text("note_id", b.note_id)
            .text("note_title", b.note_title)
            .text("snippet", b.snippet)
            .text("updated_at", b.updated_at);
        return r.finish(std::move(b));
    });
}

void to_json(jsonutil::OJson& j, const LinkCandidate& c) {
    using jsonutil::OJson;
    j = OJson::object();
    j["id"] = c.id;
    j["label"] = c.label;
    j["at"] = c.at ? OJson(*c.at) : OJson(nullptr);
    j["detail"] = c.detail ? OJson(*c.detail) : OJson(nullptr);
    j["archived"] = c.archived;
}

void to_json(jsonutil::OJson& j, const LinkCandidates& c) {
    j = jsonutil::OJson::object();
    j["items"] = c.items;
    j["total"] = c.total;
}

}  // namespace business::note

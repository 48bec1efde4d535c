// The Markdown writer shared by the document readers.
#include <algorithm>
#include <array>
#include <cctype>

#include "convert/internal.hpp"
#include "util/utf8.hpp"

namespace convert::md {

// Matches the six ASCII whitespace bytes that std::isspace accepts in the C locale, without
// depending on the current locale; bytes of multibyte UTF-8 sequences never match.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

namespace {

// Reports whether the text after the ampersand at amp would be read as an entity or character
// reference: an optional '#', then letters or digits, then ';'. "&amp;" and "&#169;" give true;
// "&;", "& x" and "AT&T" give false because no name or no semicolon follows.
bool looks_like_entity(std::string_view s, size_t amp) {
    size_t i = amp + 1;
    if (i < s.size() && s[i] == '#') ++i;
    size_t start = i;
    while (i < s.size() && i - start < 32 && std::isalnum(static_cast<unsigned char>(s[i]))) ++i;
    // i > start requires at least one name character; a name longer than 32 characters stops the
    // scan on a letter, so s[i] is not ';' and the result is false.
    return i > start && i < s.size() && s[i] == ';';
}

// Wraps text as an inline code span whose backtick fence is one longer than the longest backtick
// run inside, so no inner run can close it: for "a``b" the longest run is 2, giving "```a``b```".
std::string code_span(std::string_view text) {
    size_t longest = 0, run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    std::string ticks(longest + 1, '`');
    // Spaces are added on both sides when the text starts or ends with a backtick, which would
    // otherwise join the fence, or starts with a space, which a reader may strip together with a
    // trailing one.
    bool pad = !text.empty() && (text.front() == '`' || text.back() == '`' || text.front() == ' ');
    std::string out = ticks;
    if (pad) out += ' ';
    out += text;
    if (pad) out += ' ';
    out += ticks;
    return out;
}

// Turns control characters and line breaks in run text into spaces.
std::string flatten_text(std::string_view t) {
    std::string out(t);
    for (char& c : out) {
        auto u = static_cast<unsigned char>(c);
        // Only single bytes below 0x20 and DEL are replaced, so tabs and newlines become spaces,
        // while bytes from 0x80 up pass through and multibyte UTF-8 characters survive.
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

}  // namespace

// Backslash-escapes the inline Markdown characters listed in kSpecial and leaves every other byte
// as it is; markers that matter only at a line start are left to escape_line_starts.
std::string escape(std::string_view text) {
    // Runs of characters that need nothing are copied whole.
    static constexpr auto kSpecial = [] {
        // The lookup table is built once, indexed by byte value.
        std::array<bool, 256> t{};
        for (unsigned char c : std::string_view("\\`*_[]<~&")) t[c] = true;
        return t;
    }();
    std::string out;
    out.reserve(text.size() + 8);
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!kSpecial[static_cast<unsigned char>(c)]) continue;
        // Copies the untouched run between the previous special character and this one in a single
        // append.
        out.append(text.data() + run, i - run);
        run = i + 1;
        // An ampersand gets a backslash only when it would start an entity reference, so "AT&T"
        // stays unchanged while "&amp;" becomes "\&amp;" and shows literally.
        if (c != '&' || looks_like_entity(text, i)) out += '\\';
        out += c;
    }
    // Copies the tail after the last special character.
    out.append(text.data() + run, text.size() - run);
    return out;
}

// Each line is handled on its own, with its newline put back. After the line's leading spaces, a
// character that would start a block is escaped: '#', '>', '-', '+', '=', '|', or an ordered-list
// number.
std::string escape_line_starts(std::string md) {
    std::string out;
    out.reserve(md.size() + 4);
    size_t pos = 0;
    // The <= lets an empty text, or one ending in '\n', still produce its last empty line; the
    // break at npos ends the loop.
    while (pos <= md.size()) {
        size_t nl = md.find('\n', pos);
        std::string_view line(md.data() + pos, (nl == std::string::npos ? md.size() : nl) - pos);
        size_t lead = 0;
        while (lead < line.size() && line[lead] == ' ') ++lead;
        std::string_view body = line.substr(lead);
        out.append(line.substr(0, lead));
        if (!body.empty()) {
            char c = body[0];
            // Only the first character after the spaces is examined, so " - x" becomes " \- x".
            if (c == '#' || c == '>' || c == '-' || c == '+' || c == '=' || c == '|') {
                out += '\\';
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                size_t d = 0;
                while (d < body.size() && std::isdigit(static_cast<unsigned char>(body[d]))) ++d;
                // Up to nine digits followed by '.' or ')' and then the line end or a blank form a
                // list marker. "12. x" becomes "12\. x", with the backslash placed after the
                // digits; "1.5" and ten-digit numbers are left alone.
                if (d <= 9 && d < body.size() && (body[d] == '.' || body[d] == ')') &&
                    (d + 1 == body.size() || body[d + 1] == ' ' || body[d + 1] == '\t')) {
                    out.append(body.substr(0, d));
                    out += '\\';
                    body = body.substr(d);
                }
            }
        }
        out.append(body);
        if (nl == std::string::npos) break;
        out += '\n';
        pos = nl + 1;
    }
    return out;
}

// Percent-encodes the bytes that would end or break a destination written in parentheses: space,
// parentheses, angle brackets and controls. A space becomes "%20"; other bytes, including '%' and
// UTF-8 bytes, are copied unchanged.
std::string destination(std::string_view url) {
    std::string out;
    for (unsigned char c : url) {
        if (c == ' ' || c == '(' || c == ')' || c == '<' || c == '>' || c < 0x20 || c == 0x7F) {
            static const char* hex = "0123456789ABCDEF";
            out += '%';
            // The high nibble comes first, so '(' (0x28) becomes "%28".
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The fence has at least three backticks and is longer than any backtick run in the code, so the
// code cannot close it early: code holding "````" gets a five-backtick fence.
std::string fence(std::string_view code, std::string_view language) {
    size_t longest = 0, run = 0;
    for (char c : code) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    std::string ticks(std::max<size_t>(3, longest + 1), '`');
    std::string lang;
    // Whitespace and backticks are removed from the info string, because a backtick fence's info
    // string may not contain a backtick and a space would split the language word.
    for (char c : language)
        if (!is_space(c) && c != '`') lang += c;
    std::string body(code);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    return ticks + lang + "\n" + body + (body.empty() ? "" : "\n") + ticks;
}

// The first row becomes the header, with a "---" separator under it, and shorter rows are padded
// with empty cells up to the widest row. Cells are inserted unchanged. When no row has a cell, the
// result is "".
std::string table(std::vector<std::vector<std::string>> rows) {
    size_t cols = 0;
    for (auto& r : rows) cols = std::max(cols, r.size());
    if (rows.empty() || cols == 0) return {};
    std::string out;
    auto put_row = [&](std::vector<std::string>& r) {
        r.resize(cols);
        out += '|';
        for (auto& c : r) {
            out += ' ';
            out += c;
            // Empty cells come out as " |" and filled cells as " x |".
            out += c.empty() ? "|" : " |";
        }
        out += '\n';
    };
    put_row(rows[0]);
    out += '|';
    for (size_t i = 0; i < cols; ++i) out += " --- |";
    out += '\n';
    for (size_t i = 1; i < rows.size(); ++i) put_row(rows[i]);
    // Drops the newline after the last row, so the block carries no trailing line end.
    out.pop_back();
    return out;
}

// The first line gets first and each later line gets rest, which is how list items and quotes mark
// their continuation lines.
std::string prefix_lines(std::string_view text, std::string_view first, std::string_view rest) {
    std::string out;
    size_t pos = 0;
    bool is_first = true;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, (nl == std::string_view::npos ? text.size() : nl) - pos);
        if (is_first)
            out += first;
        else if (!line.empty())
            out += rest;
        else {
            // Keep blank lines blank, but inside a quote they carry the marker.
            std::string r(rest);
            while (!r.empty() && r.back() == ' ') r.pop_back();
            // Trailing spaces of rest are stripped, so a blank line becomes "" under a space
            // indent or ">" under "> ", and it never ends in whitespace.
            out += r;
        }
        out += line;
        is_first = false;
        if (nl == std::string_view::npos) break;
        out += '\n';
        pos = nl + 1;
    }
    return out;
}

// ---------------------------------------------------------------- Inline

void Inline::text(std::string_view utf8, Style style, std::string_view link) {
    // Empty text adds nothing. Otherwise the text joins the last span when that span is plain with
    // the same style and link, so adjacent runs do not close and reopen emphasis between them.
    if (utf8.empty()) return;
    std::string t = flatten_text(utf8);
    if (!spans_.empty()) {
        Span& last = spans_.back();
        if (last.kind == Span::plain && last.style == style && last.link == link) {
            last.text += t;
            return;
        }
    }
    Span s;
    s.text = std::move(t);
    s.style = style;
    s.link = std::string(link);
    spans_.push_back(std::move(s));
}

// The break span carries no text; render turns it into a backslash line break, or into a space in
// cells, and drops it at either end.
void Inline::hard_break() {
    Span s;
    s.kind = Span::brk;
    spans_.push_back(std::move(s));
}

void Inline::image(std::string_view alt, std::string_view src, std::string_view link) {
    Span s;
    s.kind = Span::picture;
    // Alt text is flattened like run text so it stays on one line inside "![...]".
    s.text = flatten_text(alt);
    s.src = std::string(src);
    s.link = std::string(link);
    spans_.push_back(std::move(s));
}

// A paragraph holding breaks or whitespace only still counts as blank; any image makes it
// non-blank.
bool Inline::blank() const {
    for (const auto& s : spans_) {
        if (s.kind == Span::picture) return false;
        if (s.kind == Span::plain)
            for (char c : s.text)
                if (!is_space(c)) return false;
    }
    return true;
}

// Breaks become single spaces, images contribute their alt text, and the result is trimmed.
std::string Inline::plain() const {
    std::string out;
    for (const auto& s : spans_) {
        if (s.kind == Span::plain)
            out += s.text;
        else if (s.kind == Span::brk)
            out += ' ';
        else
            out += s.text;
    }
    return trim(out);
}

namespace {

// Renders a run of spans that share one link target, opening and closing
// emphasis markers as the styles change.  Whitespace at a style boundary
// is moved outside the markers, as CommonMark requires.
struct StyledWriter {
    std::string out;
    // Holds at most one space until the next text or atom, so the space can be placed outside
    // closing markers or dropped at the end.
    std::string pending_ws;
    // Innermost marker last; markers close in reverse order.
    std::vector<char> open;  // 'b', 'i', 's'
    // When set, line breaks become spaces, since a table cell is one line.
    bool for_cell = false;

    static const char* marker(char k) { return k == 'b' ? "**" : k == 'i' ? "*" : "~~"; }
    static bool wants(const Style& s, char k) { return k == 'b' ? s.bold : k == 'i' ? s.italic : s.strike; }

    void close_to(size_t keep) {
        while (open.size() > keep) {
            out += marker(open.back());
            open.pop_back();
        }
    }
    void flush_ws() {
        out += pending_ws;
        pending_ws.clear();
    }
    // Keeps the longest prefix of open markers the new style still wants and closes the rest. With
    // bold then italic open and italic-only text next, keep is 0 because bold is outermost, so "*"
    // then "**" close both, the space follows, and "*" reopens italic.
    void set_style(const Style& s) {
        size_t keep = 0;
        while (keep < open.size() && wants(s, open[keep])) ++keep;
        close_to(keep);
        // Pending whitespace goes between closing and opening markers, since emphasis markers next
        // to inner whitespace would not be read as emphasis.
        flush_ws();
        for (char k : {'b', 'i', 's'}) {
            if (wants(s, k) && std::find(open.begin(), open.end(), k) == open.end()) {
                out += marker(k);
                open.push_back(k);
            }
        }
    }
    // A run of leading or trailing whitespace collapses to one pending space; text made only of
    // whitespace just sets that pending space.
    void text(const std::string& t, const Style& s) {
        size_t a = 0, b = t.size();
        while (a < b && is_space(t[a])) ++a;
        while (b > a && is_space(t[b - 1])) --b;
        if (a == b) {
            if (!t.empty()) pending_ws = " ";
            return;
        }
        if (a > 0) pending_ws = " ";
        set_style(s);
        std::string core = t.substr(a, b - a);
        // Code is not a marker on the stack, so a code span sits inside any open emphasis; other
        // text is escaped.
        out += s.code ? code_span(core) : escape(core);
        // Trailing whitespace stays pending so a later style change can close markers before it.
        if (b < t.size()) pending_ws = " ";
    }
    // Writes ready-made Markdown, such as an image, after any pending space, without escaping.
    void atom(const std::string& md) {
        flush_ws();
        out += md;
    }
    // All markers close at a break and reopen with the next text. Spaces before the break are
    // dropped, and no break is written at the very start.
    void line_break() {
        close_to(0);
        pending_ws.clear();
        while (!out.empty() && out.back() == ' ') out.pop_back();
        if (out.empty()) return;
        out += for_cell ? " " : "\\\n";
    }
    // render reads pending_ws before calling this, because finish discards the trailing space that
    // would tell whether the run ended in whitespace.
    std::string finish() {
        close_to(0);
        pending_ws.clear();
        return std::move(out);
    }
};

}  // namespace

// Consecutive spans with one link form a run, each rendered by its own StyledWriter and wrapped as
// "[inner](dest)" when linked. Runs are joined by at most one space. Cells get '|' escaped, and
// other text gets its line starts escaped.
std::string Inline::render(bool for_cell) const {
    std::string out;
    std::string trailing;  // whitespace held back at a link boundary
    size_t i = 0;
    // A break between two spans of one link stays inside the link; a
    // break where the link changes goes between them.
    auto same_link_after = [&](size_t k, const std::string& link) {
        while (k < spans_.size() && spans_[k].kind == Span::brk) ++k;
        return k < spans_.size() && spans_[k].link == link;
    };
    while (i < spans_.size()) {
        // A break reaching this point sits at the start or where the link changes; spaces before
        // it are removed, and it is skipped when nothing precedes it.
        if (spans_[i].kind == Span::brk) {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            if (!out.empty()) out += for_cell ? " " : "\\\n";
            trailing.clear();
            ++i;
            continue;
        }
        const std::string& link = spans_[i].link;
        size_t j = i;
        // A break joins the run only when the next non-break span has the same link.
        while (j < spans_.size() && (spans_[j].kind == Span::brk ? same_link_after(j, link) : spans_[j].link == link))
            ++j;
        StyledWriter w;
        w.for_cell = for_cell;
        bool lead_ws = false;
        for (size_t k = i; k < j; ++k) {
            const Span& s = spans_[k];
            if (s.kind == Span::brk) {
                w.line_break();
            } else if (s.kind == Span::picture) {
                // Markers are closed before an image so emphasis never wraps it.
                w.close_to(0);
                w.atom("![" + escape(trim(s.text)) + "](" + destination(s.src) + ")");
            } else {
                // Leading whitespace of the run is noted so the space can go before '[' rather
                // than inside the link text.
                if (w.out.empty() && w.pending_ws.empty() && !s.text.empty() && is_space(s.text.front()))
                    lead_ws = true;
                w.text(s.text, s.style);
            }
        }
        // Must be read before finish clears the pending space.
        bool trail_ws = !w.pending_ws.empty();
        std::string inner = w.finish();
        size_t lead = 0;
        while (lead < inner.size() && inner[lead] == ' ') ++lead;
        if (lead > 0) lead_ws = true;
        inner.erase(0, lead);
        if (!inner.empty()) {
            // One space separates this run from earlier output when either side had whitespace at
            // the boundary, unless the output already ends in a space or newline; "see " followed
            // by a linked "here" gives "see [here](...)".
            if ((lead_ws || !trailing.empty()) && !out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
            trailing.clear();
            // A run holding only a hard break is written without brackets, since its link text
            // would be the break alone.
            if (!link.empty() && inner != "\\\n")
                out += "[" + inner + "](" + destination(link) + ")";
            else
                out += inner;
            if (trail_ws) trailing = " ";
        } else if (lead_ws || trail_ws) {
            trailing = " ";
        }
        i = j;
    }
    // Hard breaks at the very start or end carry nothing.
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\\\n") == 0 &&
           (out.size() < 3 || out[out.size() - 3] != '\\'))
        out.resize(out.size() - 2);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Leading spaces are removed after trailing breaks and spaces, so the result starts with
    // content.
    size_t start = 0;
    while (start < out.size() && out[start] == ' ') ++start;
    out.erase(0, start);
    // In cells every '|' is escaped so it cannot split the cell; line-start escaping is skipped
    // there.
    if (for_cell) {
        std::string cell;
        cell.reserve(out.size());
        for (char c : out) {
            if (c == '|') cell += '\\';
            cell += c;
        }
        return cell;
    }
    // Line starts can only be judged once all spans are joined, so they are escaped last.
    return escape_line_starts(std::move(out));
}

// ---------------------------------------------------------------- Blocks

void Blocks::start_block() {
    // Any block other than a list item ends the current list, so a later item starts a new list at
    // level 0.
    if (in_list_) {
        in_list_ = false;
        list_widths_.clear();
    }
    // Blocks are separated by one blank line, and nothing comes before the first.
    if (!out_.empty()) out_ += "\n\n";
}

void Blocks::heading(int level, const std::string& md) {
    if (md.empty()) return;
    // Levels out of range are clamped, so 0 gives "#" and 9 gives "######".
    level = std::clamp(level, 1, 6);
    start_block();
    std::string flat = md;
    // A heading is one line.
    for (size_t p; (p = flat.find("\\\n")) != std::string::npos;) flat.replace(p, 2, " ");
    // Bare newlines are joined after the hard-break pass, so no stray backslash is left behind.
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    out_ += std::string(level, '#') + " " + flat;
}

void Blocks::paragraph(const std::string& md) {
    if (md.empty()) return;
    start_block();
    out_ += md;
}

// Items that follow each other are separated by one newline and form one list; the first item
// after another block gets a blank line. list_widths_ holds each open level's marker width, and an
// item's indent is the sum of the widths above it.
void Blocks::list_item(int level, bool ordered, int number, const std::string& md) {
    if (md.empty()) return;
    if (!in_list_) {
        if (!out_.empty()) out_ += "\n\n";
        in_list_ = true;
        list_widths_.clear();
    } else {
        out_ += '\n';
    }
    size_t lv = static_cast<size_t>(std::clamp(level, 0, 32));
    // An item can go at most one level deeper than the current depth: level 3 right under a
    // level-0 "1. " becomes level 1, indented 3 spaces, and with "- " its continuation lines are
    // indented 5.
    lv = std::min(lv, list_widths_.size());
    list_widths_.resize(lv);
    size_t indent = 0;
    for (size_t w : list_widths_) indent += w;
    // Clamped so the number fits in nine digits, the longest ordered-list number CommonMark
    // accepts; negatives become 0.
    number = std::clamp(number, 0, 999999999);
    std::string marker = ordered ? std::to_string(number) + ". " : "- ";
    std::string pad(indent, ' ');
    out_ += prefix_lines(md, pad + marker, pad + std::string(marker.size(), ' '));
    // Records this level's marker width so a deeper next item indents past it.
    list_widths_.push_back(marker.size());
}

void Blocks::table(std::vector<std::vector<std::string>> rows) {
    // An empty table adds no block and leaves a running list open.
    std::string t = md::table(std::move(rows));
    if (t.empty()) return;
    start_block();
    out_ += t;
}

void Blocks::raw(const std::string& block) {
    if (block.empty()) return;
    start_block();
    out_ += block;
}

// Resets all state, so the same object can build another document.
std::string Blocks::finish() {
    std::string out = std::move(out_);
    out_.clear();
    in_list_ = false;
    list_widths_.clear();
    return out;
}

// ---------------------------------------------------------------- text

std::string finish_document(std::string_view md) {
    // Invalid UTF-8 is replaced lossily before any other step, so the rest works on valid text.
    std::string repaired;
    if (!utf8::is_valid(md)) {
        repaired = utf8::lossy(md);
        md = repaired;
    }
    std::string out;
    out.reserve(md.size() + 1);
    std::string line;
    size_t pos = 0;
    int blank_run = 0;
    bool any = false;
    while (pos < md.size()) {
        size_t nl = md.find('\n', pos);
        if (nl == std::string::npos) nl = md.size();
        // The line without control characters but tabs, copied run by run.
        line.clear();
        size_t run = pos;
        // Copies the line run by run, dropping control characters other than tab, which also
        // removes the '\r' of CRLF line ends.
        for (size_t i = pos; i < nl; ++i) {
            auto c = static_cast<unsigned char>(md[i]);
            if ((c >= 0x20 && c != 0x7F) || c == '\t') continue;
            line.append(md.data() + run, i - run);
            run = i + 1;
        }
        line.append(md.data() + run, nl - run);
        // Trailing spaces would read as a hard break.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        // Blank lines before the first content line are dropped, and each run of blank lines
        // between content becomes one: "\n\na\n\n\n\nb\n\n" yields "a\n\nb\n".
        if (line.empty()) {
            if (any) ++blank_run;
        } else {
            if (any) out += blank_run > 0 ? "\n\n" : "\n";
            out += line;
            any = true;
            blank_run = 0;
        }
        pos = nl + 1;
    }
    // A non-empty result ends with exactly one newline; input with no content gives "".
    if (any) out += '\n';
    return out;
}

bool is_cjk(char32_t c) {
    // Tests the code point against fixed Unicode ranges of East Asian scripts and forms.
    return (c >= 0x2E80 && c <= 0x9FFF) ||  // radicals, kana, CJK symbols, ideographs
           (c >= 0xAC00 && c <= 0xD7AF) ||  // hangul
           (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
           (c >= 0xFE30 && c <= 0xFE4F) ||  // compatibility forms
           (c >= 0xFF00 && c <= 0xFFEF) ||  // full-width forms
           (c >= 0x20000 && c <= 0x3FFFF);  // extension planes
}

// Empty text yields 0.
char32_t first_code_point(std::string_view s) { return s.empty() ? 0 : utf8::decode(s, 0).cp; }

// Decodes the code point that ends at the end of s; empty text yields 0.
char32_t last_code_point(std::string_view s) { return s.empty() ? 0 : utf8::decode_before(s, s.size()).cp; }

// Strips only the six ASCII whitespace bytes of is_space, not Unicode spaces.
std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && is_space(s[a])) ++a;
    while (b > a && is_space(s[b - 1])) --b;
    return std::string(s.substr(a, b - a));
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace convert::md

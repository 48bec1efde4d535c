// Building blocks shared by the document readers of src/convert/:
// the Markdown writer (inline spans with emphasis and links, flat block
// sequences with nested lists, pipe tables, fences) and a few text
// helpers; the Office formats' package access is in convert/ooxml.hpp.
//
// Everything here is pure; no state outlives a call.  Only the convert
// module includes this header.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace convert::md {

// Nesting bound for every recursive walk over document trees; content
// below it is still read, but flattened.
inline constexpr int kMaxDepth = 64;
// What a reader reports for a document nested past what it reads (HTML
// refused before parsing, Word text below kMaxDepth): never a conversion
// that leaves text out.
inline constexpr const char* kTooDeepText = "文档嵌套过深";

// The failure of a conversion that ran out of memory, in the reader or in
// the conversion child.
inline constexpr std::string_view kOutOfMemoryText = "内存不足，文档过大";

struct Style {
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool code = false;
    bool operator==(const Style&) const = default;
};

// One paragraph's worth of inline content, rendered as CommonMark.
class Inline {
public:
    void text(std::string_view utf8, Style style = {}, std::string_view link = {});
    void hard_break();
    void image(std::string_view alt, std::string_view src, std::string_view link = {});
    // True when nothing visible was added (only whitespace, or nothing).
    bool blank() const;
    // Starts a new line unless at the start or just after a break.
    void new_line() {
        if (!blank() && spans_.back().kind != Span::brk) hard_break();
    }
    // The Markdown text.  In a table cell, breaks become spaces and every
    // "|" is escaped.
    std::string render(bool for_cell = false) const;
    // The bare text, without any markup.
    std::string plain() const;
    void clear() { spans_.clear(); }
    void append(const Inline& other) { spans_.insert(spans_.end(), other.spans_.begin(), other.spans_.end()); }

private:
    struct Span {
        enum Kind { plain, brk, picture } kind = plain;
        std::string text;  // text, or the image's alt text
        Style style;
        std::string link;
        std::string src;
    };
    std::vector<Span> spans_;
};

// Escapes text so that it reads as itself inside a paragraph.
std::string escape(std::string_view text);
// Escapes what would start a block (heading, quote, list, rule) at the
// start of each line of rendered inline Markdown.
std::string escape_line_starts(std::string md);
// A link or image destination, with spaces, parentheses and angle
// brackets percent-encoded.
std::string destination(std::string_view url);
// A fenced code block; the fence is longer than any backtick run inside.
std::string fence(std::string_view code, std::string_view language);
// A pipe table; the first row is the header.  Cells are Markdown already
// rendered for a cell.  Short rows are padded; no rows gives "".
std::string table(std::vector<std::vector<std::string>> rows);
// Prefixes the first line with first and every further non-empty line
// with rest.
std::string prefix_lines(std::string_view text, std::string_view first, std::string_view rest);

// A flat sequence of blocks, as Word, PowerPoint and PDF give them: each
// list item carries its nesting level, and the writer turns levels into
// the indentation CommonMark needs.
class Blocks {
public:
    void heading(int level, const std::string& md);
    void paragraph(const std::string& md);
    void list_item(int level, bool ordered, int number, const std::string& md);
    void table(std::vector<std::vector<std::string>> rows);
    // Any finished block text (a quote, a fence, a rule).
    void raw(const std::string& block);
    bool empty() const { return out_.empty(); }
    std::string finish();

private:
    void start_block();
    std::string out_;
    std::vector<size_t> list_widths_;
    bool in_list_ = false;
};

// The final pass over a converter's output: valid UTF-8 (U+FFFD for
// broken bytes), no control characters but line breaks and tabs, no
// trailing spaces, at most one blank line in a row, one final newline
// (none for an empty text).
std::string finish_document(std::string_view md);

// CJK ideographs, kana, hangul and full-width punctuation: text in which
// words are not separated by spaces.
bool is_cjk(char32_t c);
// The first and last characters of a UTF-8 text (0 when empty; U+FFFD
// where the bytes there form no well-formed character).
char32_t first_code_point(std::string_view s);
char32_t last_code_point(std::string_view s);
// ASCII white space: what trim() removes.
bool is_space(char c);
std::string trim(std::string_view s);
std::string lower_ascii(std::string_view s);

}  // namespace convert::md

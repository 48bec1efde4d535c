// Building blocks shared by the document readers of src/convert_*.cpp:
// the Markdown writer (inline spans with emphasis and links, flat block
// sequences with nested lists, pipe tables, fences), the bounded ZIP and
// XML access used by the Office formats, and a few text helpers.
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

#include <pugixml.hpp>

namespace convert::md {

// Nesting bound for every recursive walk over document trees; content
// below it is still read, but flattened.
inline constexpr int kMaxDepth = 64;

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
std::string trim(std::string_view s);
std::string lower_ascii(std::string_view s);

}  // namespace convert::md

namespace convert::ooxml {

// Caps on what a ZIP package may make us unpack.
inline constexpr uint64_t kMaxEntryBytes = 256ull << 20;
inline constexpr uint64_t kMaxTotalBytes = 1024ull << 20;
inline constexpr uint64_t kMaxEntries = 50000;

// A read-only ZIP package held in memory.
class Package {
public:
    // Fails with a reason when the bytes are not a ZIP archive.
    static std::optional<Package> open(std::string_view bytes, std::string* why);
    Package(Package&&) noexcept;
    Package& operator=(Package&&) = delete;
    ~Package();

    bool has(const std::string& name) const;
    // The entry's bytes; none when missing.  Fails (why set, none returned)
    // when the entry is damaged or larger than the caps allow.
    std::optional<std::string> read(const std::string& name, std::string* why);
    std::vector<std::string> names() const;

private:
    Package() = default;
    struct Impl;
    Impl* impl_ = nullptr;
};

// Parses XML text without DTD processing or entity expansion (only the
// five predefined entities and character references).  Whitespace-only
// text is kept when it is an element's only content (w:t, a:t).
bool parse_xml(pugi::xml_document& doc, const std::string& text);
// Reads and parses an entry; false with why set when it is missing,
// damaged or not XML.
bool load_xml(Package& pkg, const std::string& name, pugi::xml_document& doc, std::string* why);

// The local name of an element or attribute (after any "prefix:").
std::string_view local_name(const char* qualified);
inline std::string_view lname(const pugi::xml_node& n) { return local_name(n.name()); }
// The first child element with this local name.
pugi::xml_node child(const pugi::xml_node& n, std::string_view local);
// The value of the attribute with this local name ("" when absent).
const char* attr(const pugi::xml_node& n, std::string_view local);
bool has_attr(const pugi::xml_node& n, std::string_view local);
// The value of a relationship reference (r:id, r:embed…): the attribute
// with this local name whose prefix is bound to the relationships
// namespace, not a plain attribute of the same local name ("" when absent).
const char* rel_attr(const pugi::xml_node& n, std::string_view local);

struct Relationship {
    std::string type;
    std::string target;  // resolved to a package path, or the external URL
    bool external = false;
};
// The relationships of a part, keyed by id ("word/document.xml" reads
// "word/_rels/document.xml.rels").  Missing rels give an empty map.
std::map<std::string, Relationship> read_relationships(Package& pkg, const std::string& part);
// The package's main part: the target of the root officeDocument
// relationship when it exists, else the fallback.
std::string main_part(Package& pkg, const std::string& fallback);

// What the main part of a package holds.
enum class DocumentKind { word, sheet, presentation, unknown };
// The kind of a part: from its content type in [Content_Types].xml when
// that names one of the three, else from its root element.  A Word file
// renamed to .xlsx reads as word here, so each reader can refuse it.
DocumentKind kind_of_part(Package& pkg, const std::string& part);
// A reader goes on unless the part is known to be of another kind.
inline bool may_be(DocumentKind found, DocumentKind wanted) {
    return found == wanted || found == DocumentKind::unknown;
}

// Resolves a relative target against the folder of a part
// ("word/document.xml" + "media/a.png" = "word/media/a.png").
std::string resolve_part(const std::string& part, const std::string& target);

}  // namespace convert::ooxml

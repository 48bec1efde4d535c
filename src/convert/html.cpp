// HTML to Markdown: the charset from the byte-order mark, a <meta> tag or
// detection (GBK pages are common); head, scripts and styles skipped;
// headings, paragraphs, nested lists with their start numbers, emphasis,
// code and fenced pre blocks with their language, blockquotes, links,
// images and tables.
#include <gumbo.h>
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "convert/document.hpp"
#include "convert/internal.hpp"
#include "util/utf8.hpp"

namespace convert {

namespace {

// ---------------------------------------------------------------- charset

std::string iconv_to_utf8(std::string_view in, const char* from) {
    // If iconv cannot open this conversion, the bytes go through utf8::lossy instead.
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8::lossy(in);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[16384];
    // Converts in 16 KiB pieces. E2BIG only means buf is full, so after its contents are appended
    // the loop goes on.
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        // On a bad or cut-off sequence, src points at the byte that failed. One U+FFFD is added,
        // that one byte is skipped, and the converter's state is reset, so the next byte is read
        // as a fresh start.
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An invalid or cut-off sequence: one replacement, then go on.
            out += "\xEF\xBF\xBD";
            ++src;
            --left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

std::string meta_charset(std::string_view bytes) {
    // Only the first 4096 bytes are scanned, lower-cased. A <meta tag counts when "charset"
    // appears before its >, which covers both charset="..." and content="...; charset=...".
    // Example: <meta charset="GBK"> gives "gbk".
    std::string head = md::lower_ascii(bytes.substr(0, 4096));
    size_t pos = 0;
    while ((pos = head.find("<meta", pos)) != std::string::npos) {
        size_t end = head.find('>', pos);
        if (end == std::string::npos) end = head.size();
        size_t cs = head.find("charset", pos);
        if (cs != std::string::npos && cs < end) {
            size_t i = cs + 7;
            while (i < end && (head[i] == ' ' || head[i] == '=' || head[i] == '"' || head[i] == '\'')) ++i;
            size_t j = i;
            while (j < end && (std::isalnum(static_cast<unsigned char>(head[j])) || head[j] == '-' || head[j] == '_' ||
                               head[j] == ':' || head[j] == '.'))
                ++j;
            if (j > i) return head.substr(i, j - i);
        }
        // The next search starts at this tag's end.
        pos = end;
    }
    return {};
}

std::string iconv_name(std::string label) {
    // Labels are mapped to iconv names: GB labels go to GB18030 (hz-gb-2312 to HZ), Big5 labels to
    // BIG5-HKSCS, and Latin-1 and ASCII labels to WINDOWS-1252. Every other label passes through
    // lower-cased.
    label = md::lower_ascii(label);
    if (label == "gb2312" || label == "gbk" || label == "x-gbk" || label == "gb_2312-80" || label == "cp936" ||
        label == "gb18030" || label == "euc-cn" || label == "hz-gb-2312")
        return label == "hz-gb-2312" ? "HZ" : "GB18030";
    if (label == "big5" || label == "big5-hkscs" || label == "cn-big5" || label == "x-x-big5") return "BIG5-HKSCS";
    if (label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii" ||
        label == "windows-1252")
        return "WINDOWS-1252";
    return label;
}

std::string decode_html(std::string_view bytes) {
    // The order is: byte-order mark, then the meta label, then plain UTF-8 validity, then
    // detection.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return utf8::lossy(bytes.substr(3));
    if (bytes.substr(0, 2) == "\xFF\xFE") return iconv_to_utf8(bytes.substr(2), "UTF-16LE");
    if (bytes.substr(0, 2) == "\xFE\xFF") return iconv_to_utf8(bytes.substr(2), "UTF-16BE");
    std::string label = meta_charset(bytes);
    bool valid_utf8 = utf8::is_valid(bytes);
    if (!label.empty()) {
        std::string name = iconv_name(label);
        // A UTF-8 label is followed only when the bytes really are valid UTF-8; otherwise
        // detection decides.
        if (name == "utf-8" || name == "utf8") {
            if (valid_utf8) return std::string(bytes);
        } else {
            // Opening a converter once checks that iconv knows the name. A label iconv does not
            // know falls through to the later steps.
            iconv_t cd = iconv_open("UTF-8", name.c_str());
            if (cd != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(cd);
                return iconv_to_utf8(bytes, name.c_str());
            }
        }
    }
    if (valid_utf8) return std::string(bytes);
    uchardet_t ud = uchardet_new();
    // Detection looks at 1 MiB of input at most.
    uchardet_handle_data(ud, bytes.data(), std::min<size_t>(bytes.size(), 1 << 20));
    uchardet_data_end(ud);
    std::string detected = uchardet_get_charset(ud);
    uchardet_delete(ud);
    // When detection names no charset, GB18030 is assumed.
    if (detected.empty()) detected = "GB18030";  // the likeliest legacy encoding for our users
    return iconv_to_utf8(bytes, iconv_name(detected).c_str());
}

// ---------------------------------------------------------------- walker

struct Ctx {
    // What nested content inherits: formatting, the current link, and a depth counted toward
    // md::kMaxDepth. Each step down works on a copy, so changes never leak to siblings.
    md::Style style;
    std::string link;
    int depth = 0;
    // Inside a cell, heading or term: block content (paragraphs, lists,
    // inner tables) is flattened into lines of the one inline text.
    bool flatten = false;
};

struct Part {
    // The kind lets Sink::join keep a list tight directly after its item's paragraph.
    enum Kind { para, list, other } kind;
    std::string text;
};

// Collected output of a run of block content.
struct Sink {
    // current gathers inline text until a block boundary. last_space records whether that text
    // ends in a space (true at the start), so spaces at element edges never double.
    std::vector<Part> parts;
    md::Inline current;
    bool last_space = true;

    // Turns any pending inline text into a paragraph part, then resets for fresh text.
    void flush() {
        if (!current.blank()) parts.push_back({Part::para, current.render()});
        current.clear();
        last_space = true;
    }
    void add(Part::Kind kind, std::string text) {
        flush();
        // Pending inline text is flushed first, so order is kept; an empty block is dropped.
        if (!text.empty()) parts.push_back({kind, std::move(text)});
    }
    // Blocks joined by blank lines; inside a list item a paragraph is
    // followed by its nested list directly, so the list stays tight.
    std::string join(bool in_item) {
        // Example: in an item, "text" followed by a nested list gives "text\n- sub". Anywhere
        // else, blocks are split by a blank line.
        flush();
        std::string out;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                out += (in_item && parts[i].kind == Part::list && parts[i - 1].kind == Part::para) ? "\n" : "\n\n";
            out += parts[i].text;
        }
        return out;
    }
};

std::string attr_of(const GumboNode* n, const char* name) {
    // Gives an empty string for non-element nodes and for attributes that are absent.
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) return {};
    GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
    return a ? a->value : "";
}

// Elements whose content never becomes text: metadata, scripts, styles, embedded media, form
// controls, and svg and math.
bool skipped(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_MATH:
        case GUMBO_TAG_CANVAS:
        case GUMBO_TAG_SELECT:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_BUTTON:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_META:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_AUDIO:
        case GUMBO_TAG_VIDEO:
        case GUMBO_TAG_MAP:
        case GUMBO_TAG_DATALIST:
            return true;
        default:
            return false;
    }
}

// Tags that start a new block when walked normally, and a new line when flattened.
bool is_block(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_CENTER:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_FIELDSET:
        case GUMBO_TAG_LEGEND:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_HGROUP:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_MENU:
        case GUMBO_TAG_DIR:
            return true;
        default:
            return false;
    }
}

// Whitespace collapsed to single spaces; a line break between two CJK
// characters disappears, as it carries no space in CJK text.
std::string collapse(std::string_view t) {
    // Example: two CJK characters split by a line break join with no space, while "a\n b" becomes
    // "a b". Only a whitespace run that holds a newline can vanish, and only when the characters
    // on both sides are CJK.
    std::string out;
    out.reserve(t.size());
    size_t i = 0;
    while (i < t.size()) {
        char c = t[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            bool newline = false;
            size_t j = i;
            while (j < t.size() && (t[j] == ' ' || t[j] == '\t' || t[j] == '\n' || t[j] == '\r' || t[j] == '\f')) {
                if (t[j] == '\n') newline = true;
                ++j;
            }
            // The character before the run is taken from the output built so far, and the one
            // after it from the rest of the input.
            bool cjk_gap = newline && !out.empty() && j < t.size() && md::is_cjk(md::last_code_point(out)) &&
                           md::is_cjk(md::first_code_point(t.substr(j)));
            if (!cjk_gap) out += ' ';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

class HtmlWriter {
public:
    std::string document(const GumboNode* root) {
        Sink sink;
        // The whole page is walked as block content from the document node.
        children(root, Ctx{}, sink);
        return sink.join(false);
    }

private:
    void add_text(Sink& sink, std::string_view raw, const Ctx& ctx) {
        // Whitespace is collapsed, and a leading space is dropped when the text so far ends in
        // one. Example: "a " followed by " b" gives "a b".
        std::string t = collapse(raw);
        if (t.empty()) return;
        if (sink.last_space && t[0] == ' ') t.erase(0, 1);
        if (t.empty()) return;
        sink.current.text(t, ctx.style, ctx.link);
        sink.last_space = t.back() == ' ';
    }

    // All text below a node, flattened and without recursion (for content
    // nested deeper than we walk).
    void flat_text(const GumboNode* node, Sink& sink, const Ctx& ctx) {
        // Used past the depth bound. It walks with an explicit stack, with children pushed in
        // reverse so they pop in order. Skipped elements are left out, and each block element adds
        // a space so words do not merge. Styles and links stay as given.
        std::vector<const GumboNode*> stack{node};
        while (!stack.empty()) {
            const GumboNode* n = stack.back();
            stack.pop_back();
            if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
                add_text(sink, n->v.text.text, ctx);
            } else if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
                if (skipped(n->v.element.tag)) continue;
                if (is_block(n->v.element.tag)) add_text(sink, " ", ctx);
                const GumboVector& kids = n->v.element.children;
                for (unsigned i = kids.length; i > 0; --i)
                    stack.push_back(static_cast<const GumboNode*>(kids.data[i - 1]));
            }
        }
    }

    void children(const GumboNode* node, const Ctx& ctx, Sink& sink) {
        // Only elements and the document have children to visit; any other node adds nothing.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) return;
        const GumboVector& kids =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) visit(static_cast<const GumboNode*>(kids.data[i]), ctx, sink);
    }

    // Content rendered on its own, as the inside of a heading, cell or item.
    std::string inline_only(const GumboNode* node, const Ctx& ctx, bool for_cell) {
        // Renders into a fresh sink with flatten set, so blocks inside become lines of one inline
        // text. Past the bound, all text is taken flat. Only current is rendered; with flatten
        // set, nothing reaches parts.
        Sink sink;
        Ctx c = ctx;
        c.depth += 1;
        c.flatten = true;
        if (c.depth > md::kMaxDepth)
            flat_text(node, sink, c);
        else
            inline_children(node, c, sink);
        return sink.current.render(for_cell);
    }

    void inline_children(const GumboNode* node, const Ctx& ctx, Sink& sink) {
        // Non-element nodes add nothing. Block children go to flattened_block, and everything else
        // is inline.
        if (node->type != GUMBO_NODE_ELEMENT) return;
        const GumboVector& kids = node->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
            if (k->type == GUMBO_NODE_ELEMENT && is_block(k->v.element.tag)) {
                flattened_block(k, ctx, sink);
                continue;
            }
            visit_inline(k, ctx, sink);
        }
    }

    // A block inside flattened content: its text on a line of its own.
    void flattened_block(const GumboNode* k, const Ctx& ctx, Sink& sink) {
        // A horizontal rule is dropped in flattened content. Every other block gets a new line
        // before and after it, and last_space is reset so its first space is dropped.
        if (k->v.element.tag == GUMBO_TAG_HR) return;
        sink.current.new_line();
        sink.last_space = true;
        if (ctx.depth >= md::kMaxDepth) {
            flat_text(k, sink, ctx);
        } else {
            Ctx c = ctx;
            c.depth += 1;
            inline_children(k, c, sink);
        }
        sink.current.new_line();
        sink.last_space = true;
    }

    // Returns true when the node was inline content and has been added.
    bool visit_inline(const GumboNode* n, const Ctx& ctx, Sink& sink) {
        // Returns false only for block elements, leaving them to the caller. Comments and other
        // non-element nodes count as handled and add nothing.
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
            add_text(sink, n->v.text.text, ctx);
            return true;
        }
        if (n->type != GUMBO_NODE_ELEMENT) return true;
        GumboTag tag = n->v.element.tag;
        if (skipped(tag)) return true;
        if (is_block(tag)) return false;
        // At the bound, the element's text is added flat, and no further formatting or links apply
        // inside it.
        if (ctx.depth >= md::kMaxDepth) {
            flat_text(n, sink, ctx);
            return true;
        }
        Ctx c = ctx;
        c.depth += 1;
        switch (tag) {
            case GUMBO_TAG_BR:
                sink.current.hard_break();
                sink.last_space = true;
                return true;
            case GUMBO_TAG_IMG: {
                std::string src = attr_of(n, "src");
                std::string alt = attr_of(n, "alt");
                // Images with no src, or with inline data: sources, show their alt text. The rest
                // keep src and the enclosing link.
                if (src.rfind("data:", 0) == 0 || src.empty())
                    add_text(sink, alt, ctx);
                else
                    sink.current.image(alt, src, ctx.link);
                sink.last_space = false;
                return true;
            }
            case GUMBO_TAG_B:
            case GUMBO_TAG_STRONG:
                c.style.bold = true;
                break;
            case GUMBO_TAG_I:
            case GUMBO_TAG_EM:
            case GUMBO_TAG_CITE:
            case GUMBO_TAG_DFN:
            case GUMBO_TAG_VAR:
                c.style.italic = true;
                break;
            case GUMBO_TAG_S:
            case GUMBO_TAG_STRIKE:
            case GUMBO_TAG_DEL:
                c.style.strike = true;
                break;
            case GUMBO_TAG_CODE:
            case GUMBO_TAG_KBD:
            case GUMBO_TAG_SAMP:
            case GUMBO_TAG_TT:
                c.style.code = true;
                break;
            case GUMBO_TAG_A: {
                // A javascript: href (in any case), or an empty one, keeps the outer link rather
                // than setting a new one.
                std::string href = md::trim(attr_of(n, "href"));
                if (!href.empty() && md::lower_ascii(href).rfind("javascript:", 0) != 0) c.link = href;
                break;
            }
            default:
                break;
        }
        const GumboVector& kids = n->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
            // A block inside an inline element, such as a div inside a link, is flattened in
            // flattened context. Otherwise it is walked as a block that keeps the inline's style
            // and link.
            if (visit_inline(k, c, sink)) continue;
            if (c.flatten)
                flattened_block(k, c, sink);
            else
                visit(k, c, sink);
        }
        return true;
    }

    void visit(const GumboNode* n, const Ctx& ctx, Sink& sink) {
        if (visit_inline(n, ctx, sink)) return;
        GumboTag tag = n->v.element.tag;
        Ctx c = ctx;
        c.depth += 1;
        switch (tag) {
            case GUMBO_TAG_H1:
            case GUMBO_TAG_H2:
            case GUMBO_TAG_H3:
            case GUMBO_TAG_H4:
            case GUMBO_TAG_H5:
            case GUMBO_TAG_H6: {
                // Relies on H1 through H6 being consecutive values of GumboTag.
                int level = 1 + (tag - GUMBO_TAG_H1);
                Ctx h = c;
                h.style.bold = false;
                std::string text = inline_only(n, h, false);
                // Backslash-newline pairs and any other newlines become spaces, so a heading
                // always stays on one line.
                for (size_t p; (p = text.find("\\\n")) != std::string::npos;) text.replace(p, 2, " ");
                std::replace(text.begin(), text.end(), '\n', ' ');
                if (!text.empty()) sink.add(Part::other, std::string(level, '#') + " " + text);
                return;
            }
            case GUMBO_TAG_UL:
            case GUMBO_TAG_OL:
            case GUMBO_TAG_MENU:
            case GUMBO_TAG_DIR:
                sink.add(Part::list, list(n, tag == GUMBO_TAG_OL, c));
                return;
            // An item outside any list still gets a bullet, and its continuation lines are
            // indented by two spaces.
            case GUMBO_TAG_LI: {
                // An item outside any list.
                Sink inner;
                children(n, c, inner);
                std::string body = inner.join(true);
                if (!body.empty()) sink.add(Part::list, md::prefix_lines(body, "- ", "  "));
                return;
            }
            case GUMBO_TAG_BLOCKQUOTE: {
                Sink inner;
                children(n, c, inner);
                std::string body = inner.join(false);
                // Every line of the quote, blank lines included, gets the "> " prefix.
                if (!body.empty()) sink.add(Part::other, md::prefix_lines(body, "> ", "> "));
                return;
            }
            case GUMBO_TAG_PRE:
                sink.add(Part::other, pre(n));
                return;
            case GUMBO_TAG_HR:
                sink.add(Part::other, "---");
                return;
            case GUMBO_TAG_TABLE:
                sink.add(Part::other, table(n, c));
                return;
            // A definition term becomes its own bold paragraph; dd goes through the default
            // branch.
            case GUMBO_TAG_DT: {
                Ctx b = c;
                b.style.bold = true;
                std::string text = inline_only(n, b, false);
                if (!text.empty()) sink.add(Part::para, text);
                return;
            }
            default:
                // Other blocks, such as p, div and section, end the pending inline text before and
                // after their content.
                sink.flush();
                children(n, c, sink);
                sink.flush();
                return;
        }
    }

    // The largest number a list item shows; a page's start or value is held
    // within it before counting, so counting on from it never overflows.
    static constexpr long kMaxListNumber = 999999999;

    static long list_number(const std::string& attr) {
        // strtol gives 0 for text that is not a number, and values are held to plus or minus
        // 999999999, so incrementing stays in range.
        return std::clamp<long>(std::strtol(attr.c_str(), nullptr, 10), -kMaxListNumber, kMaxListNumber);
    }

    std::string list(const GumboNode* n, bool ordered, const Ctx& ctx) {
        // The number comes from ol's start and is reset by each li's value. It rises until
        // kMaxListNumber, and the number shown is held to 0 through kMaxListNumber. Example:
        // start="-2" shows 0, 0, 0, 1 for four items.
        long number = 1;
        if (ordered) {
            std::string start = attr_of(n, "start");
            if (!start.empty()) number = list_number(start);
        }
        std::vector<std::string> items;
        bool loose = false;
        const GumboVector& kids = n->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
            if (k->type != GUMBO_NODE_ELEMENT) continue;
            GumboTag t = k->v.element.tag;
            if (t == GUMBO_TAG_UL || t == GUMBO_TAG_OL) {
                // A list placed directly in a list belongs to the item before it.
                std::string nested = list(k, t == GUMBO_TAG_OL, ctx);
                // A nested list directly inside ul or ol is appended after a newline to the item
                // before it. With no item yet, it stands as an item of its own. Empty nested lists
                // are dropped.
                if (nested.empty()) continue;
                if (items.empty())
                    items.push_back(nested);
                else
                    items.back() += "\n" + nested;
                continue;
            }
            if (t != GUMBO_TAG_LI) continue;
            if (ordered) {
                std::string v = attr_of(k, "value");
                if (!v.empty()) number = list_number(v);
            }
            Sink inner;
            Ctx c = ctx;
            c.depth += 1;
            if (c.depth > md::kMaxDepth)
                flat_text(k, inner, c);
            else
                children(k, c, inner);
            std::string body = inner.join(true);
            long shown = std::clamp<long>(number, 0, kMaxListNumber);
            // Empty items still use up a number, so later items keep their values.
            if (number < kMaxListNumber) ++number;
            if (body.empty()) continue;
            // If any one item holds a blank line, the whole list is loose, and all its items are
            // split by blank lines.
            if (body.find("\n\n") != std::string::npos) loose = true;
            std::string marker = ordered ? std::to_string(shown) + ". " : "- ";
            // Continuation lines are indented by the marker's width. Example: four spaces after
            // "10. ".
            items.push_back(md::prefix_lines(body, marker, std::string(marker.size(), ' ')));
        }
        std::string out;
        for (const auto& item : items) {
            if (!out.empty()) out += loose ? "\n\n" : "\n";
            out += item;
        }
        return out;
    }

    std::string pre(const GumboNode* n) {
        std::string lang;
        // Takes the first class token that starts with "language-" or "lang-" and has text after
        // the prefix.
        auto lang_of = [](const std::string& cls) -> std::string {
            size_t p = 0;
            while (p < cls.size()) {
                size_t e = cls.find(' ', p);
                if (e == std::string::npos) e = cls.size();
                std::string tok = cls.substr(p, e - p);
                for (const char* pre : {"language-", "lang-"})
                    if (tok.rfind(pre, 0) == 0 && tok.size() > std::strlen(pre)) return tok.substr(std::strlen(pre));
                p = e + 1;
            }
            return {};
        };
        // The language comes from pre's class first, otherwise from the first code element that
        // has one.
        lang = lang_of(attr_of(n, "class"));
        std::string code;
        std::vector<const GumboNode*> stack{n};
        while (!stack.empty()) {
            const GumboNode* k = stack.back();
            stack.pop_back();
            // Text is kept exactly, with no collapsing; br adds a newline; skipped elements add no
            // text.
            if (k->type == GUMBO_NODE_TEXT || k->type == GUMBO_NODE_WHITESPACE || k->type == GUMBO_NODE_CDATA) {
                code += k->v.text.text;
            } else if (k->type == GUMBO_NODE_ELEMENT) {
                if (k->v.element.tag == GUMBO_TAG_BR) code += '\n';
                if (k->v.element.tag == GUMBO_TAG_CODE && lang.empty()) lang = lang_of(attr_of(k, "class"));
                if (skipped(k->v.element.tag)) continue;
                const GumboVector& kids = k->v.element.children;
                for (unsigned i = kids.length; i > 0; --i)
                    stack.push_back(static_cast<const GumboNode*>(kids.data[i - 1]));
            }
        }
        // A whitespace-only pre gives an empty string, which sink.add then drops.
        if (md::trim(code).empty()) return {};
        return md::fence(code, lang);
    }

    std::string table(const GumboNode* n, const Ctx& ctx) {
        std::vector<std::vector<std::string>> rows;
        // Rows still covered by a row-spanning cell, per column: those
        // places are filled with empty cells so later cells keep their column.
        std::vector<long> spanned;
        // Pads the row with empty cells up to upto. Each covered column passed uses up one row of
        // its span.
        auto fill_spanned = [&](std::vector<std::string>& row, size_t upto) {
            while (row.size() < upto) {
                size_t col = row.size();
                if (col < spanned.size() && spanned[col] > 0) --spanned[col];
                row.emplace_back();
            }
        };
        auto covered = [&](size_t col) { return col < spanned.size() && spanned[col] > 0; };
        auto add_row = [&](const GumboNode* tr) {
            std::vector<std::string> row;
            const GumboVector& cells = tr->v.element.children;
            for (unsigned i = 0; i < cells.length; ++i) {
                const GumboNode* td = static_cast<const GumboNode*>(cells.data[i]);
                if (td->type != GUMBO_NODE_ELEMENT) continue;
                if (td->v.element.tag != GUMBO_TAG_TD && td->v.element.tag != GUMBO_TAG_TH) continue;
                while (covered(row.size())) fill_spanned(row, row.size() + 1);
                Ctx c = ctx;
                c.style.bold = false;
                row.push_back(inline_only(td, c, true));
                // colspan is held to 1 through 64; a missing or bad value parses as 0 and so
                // becomes 1.
                long cols = std::clamp<long>(std::strtol(attr_of(td, "colspan").c_str(), nullptr, 10), 1, 64);
                std::string rs = attr_of(td, "rowspan");
                long down = rs.empty() ? 1 : std::strtol(rs.c_str(), nullptr, 10);
                // rowspan="0" reaches to the end of the row group.
                down = down == 0 ? 65534 : std::clamp<long>(down, 1, 65534);
                size_t first = row.size() - 1;
                for (long k = 1; k < cols; ++k) row.emplace_back();
                if (down > 1) {
                    if (spanned.size() < row.size()) spanned.resize(row.size(), 0);
                    // Every column of the cell covers the next down-1 rows. Example: rowspan=3 and
                    // colspan=2 starting at column 0 set columns 0 and 1 to 2.
                    for (size_t col = first; col < row.size(); ++col) spanned[col] = down - 1;
                }
            }
            // Spanned places after the row's last cell.
            size_t last = 0;
            // Covered places beyond the last real cell are filled up to the last covered column.
            for (size_t col = row.size(); col < spanned.size(); ++col)
                if (spanned[col] > 0) last = col + 1;
            fill_spanned(row, last);
            // A row that is left with no cells at all is dropped.
            if (!row.empty()) rows.push_back(std::move(row));
        };
        const GumboVector& kids = n->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
            if (k->type != GUMBO_NODE_ELEMENT) continue;
            GumboTag t = k->v.element.tag;
            if (t == GUMBO_TAG_TR) {
                add_row(k);
            } else if (t == GUMBO_TAG_THEAD || t == GUMBO_TAG_TBODY || t == GUMBO_TAG_TFOOT) {
                // Spans are cleared on entering and on leaving thead, tbody or tfoot, so no span
                // crosses a row group.
                spanned.clear();  // a row span ends with its row group
                const GumboVector& trs = k->v.element.children;
                for (unsigned j = 0; j < trs.length; ++j) {
                    const GumboNode* tr = static_cast<const GumboNode*>(trs.data[j]);
                    if (tr->type == GUMBO_NODE_ELEMENT && tr->v.element.tag == GUMBO_TAG_TR) add_row(tr);
                }
                spanned.clear();
            }
        }
        std::string caption;
        // A caption may stand anywhere among the table's children; the last one wins, and it is
        // placed above the table.
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
            if (k->type == GUMBO_NODE_ELEMENT && k->v.element.tag == GUMBO_TAG_CAPTION)
                caption = inline_only(k, ctx, false);
        }
        std::string t = md::table(std::move(rows));
        if (!caption.empty()) return t.empty() ? caption : caption + "\n\n" + t;
        return t;
    }
};

// ---------------------------------------------------------------- nesting

// The parser's work grows with the square of the nesting (each new block
// looks through every element still open), so a page nested thousands of
// levels deep is refused before parsing.  The count follows the tags
// cheaply: elements that close themselves or are usually left open (void
// elements, p, li, table cells and rows) are not counted, "/>" closes only
// inside SVG and MathML (HTML ignores it), and an end tag closes back to its
// element when that is among the last open ones.  Real pages stay far below
// the bound.
constexpr size_t kMaxHtmlNesting = 4'096;

bool ascii_in(std::string_view name, std::initializer_list<std::string_view> set) {
    // Exact comparison; callers pass names that are already lower-cased.
    return std::find(set.begin(), set.end(), name) != set.end();
}

bool counted_element(std::string_view name) {
    // True for elements that stay on the open stack; void and usually-unclosed elements do not
    // count.
    return !ascii_in(
        name, {"area",     "base",    "basefont", "bgsound",  "br",    "col",    "embed", "frame", "hr",    "img",
               "input",    "keygen",  "link",     "meta",     "param", "source", "track", "wbr",   "p",     "li",
               "dt",       "dd",      "option",   "optgroup", "tr",    "td",     "th",    "thead", "tbody", "tfoot",
               "colgroup", "caption", "rb",       "rt",       "rtc",   "rp",     "html",  "head",  "body"});
}

bool raw_text_element(std::string_view name) {
    // Elements whose content the scan skips up to their own end tag.
    return ascii_in(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"});
}

std::string lower_ascii(std::string_view s) {
    // ASCII-only lower-casing for tag names; other bytes are left as they are.
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool nested_too_deep(std::string_view text) {
    // An end tag searches only the last 256 open names. A name not found there closes nothing, so
    // stray end tags cost bounded time.
    constexpr size_t kLookBack = 256;
    std::vector<std::string> open;
    size_t foreign = 0;  // open svg and math elements
    auto name_at = [&](size_t i) {
        size_t j = i;
        while (j < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '-' || text[j] == ':'))
            ++j;
        return j;
    };
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        // An unclosed comment ends the scan.
        if (text.compare(i, 4, "<!--") == 0) {
            size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos) break;
            i = end + 3;
            continue;
        }
        // Doctypes, other <! markup and processing instructions are skipped up to their '>'; one
        // with no '>' ends the scan.
        if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '?')) {
            i = text.find('>', i);
            if (i == std::string_view::npos) break;
            continue;
        }
        const bool closing = i + 1 < text.size() && text[i + 1] == '/';
        const size_t start = i + (closing ? 2 : 1);
        // A '<' that is not followed by a letter (after an optional '/') is plain text.
        if (start >= text.size() || !std::isalpha(static_cast<unsigned char>(text[start]))) {
            ++i;
            continue;
        }
        const size_t end_name = name_at(start);
        const std::string name = lower_ascii(text.substr(start, end_name - start));
        // The tag's end, past quoted attribute values.
        size_t j = end_name;
        char quote = 0;
        // A '>' inside a quoted attribute value does not end the tag.
        for (; j < text.size(); ++j) {
            if (quote) {
                if (text[j] == quote) quote = 0;
            } else if (text[j] == '"' || text[j] == '\'') {
                quote = text[j];
            } else if (text[j] == '>') {
                break;
            }
        }
        // A tag still open at the end of the text ends the scan.
        if (j >= text.size()) break;
        const bool self_closing = text[j - 1] == '/';
        i = j + 1;
        if (closing) {
            // Pops the matching element along with every element opened after it, lowering the svg
            // and math count for each of those popped.
            const size_t floor = open.size() > kLookBack ? open.size() - kLookBack : 0;
            for (size_t k = open.size(); k > floor; --k) {
                if (open[k - 1] == name) {
                    for (size_t m = k - 1; m < open.size(); ++m)
                        if (open[m] == "svg" || open[m] == "math") --foreign;
                    open.resize(k - 1);
                    break;
                }
            }
            continue;
        }
        // After a plaintext tag everything is text, so the scan ends.
        if (name == "plaintext") break;
        if (raw_text_element(name)) {
            // Its text runs to its own end tag, whatever it holds.
            size_t k = i;
            for (;;) {
                k = text.find("</", k);
                // With no end tag, the raw text runs to the end and nothing more can nest, so the
                // answer is false.
                if (k == std::string_view::npos) return false;
                if (lower_ascii(text.substr(k + 2, name.size())) == name) break;
                k += 2;
            }
            i = k;
            continue;
        }
        if ((self_closing && foreign > 0) || !counted_element(name)) continue;
        if (name == "svg" || name == "math") ++foreign;
        open.push_back(name);
        // Refuses once more than 4096 counted elements are open at the same time.
        if (open.size() > kMaxHtmlNesting) return true;
    }
    return false;
}

}  // namespace

DocumentOutcome html_to_markdown(std::string_view bytes) {
    // Decode, check the nesting, parse, then write. The parse output is destroyed both on a normal
    // return and when the writer throws.
    std::string text = decode_html(bytes);
    if (nested_too_deep(text)) return DocumentOutcome::fail(md::kTooDeepText);
    GumboOptions options = kGumboDefaultOptions;
    GumboOutput* out = gumbo_parse_with_options(&options, text.data(), text.size());
    // A parse that returns nothing gives a failure with an error text.
    if (!out) return DocumentOutcome::fail("HTML 解析失败");
    HtmlWriter writer;
    std::string md;
    try {
        md = writer.document(out->document);
    } catch (...) {
        gumbo_destroy_output(&options, out);
        throw;
    }
    gumbo_destroy_output(&options, out);
    return DocumentOutcome::ok(md::finish_document(md));
}

}  // namespace convert

// PDF to Markdown: words from poppler rebuilt into lines and paragraphs,
// headings from font size, bullets and numbered items, hyphenated line ends
// joined, no space put between two CJK characters, page numbers dropped.
// A PDF without extractable text fails instead of giving an empty text.
//
// Pages are read through poppler's own text layer (TextOutputDev's word
// list), the one pdftotext uses.  poppler-cpp's text boxes cost more than
// the extraction itself: each word's text goes through a freshly opened
// iconv converter, and each word gets its own copy of the page's font
// table.  The text here is the one poppler-cpp gave, character for
// character.
#include <Catalog.h>
#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <regex>

#include "convert/document.hpp"
#include "convert/internal.hpp"
#include "util/utf8.hpp"

namespace convert {

namespace {

struct Word {
    std::string_view text;  // inside the page's one character buffer
    size_t chars;           // its characters (code points)
    double x0, y0, x1, y1, size;
    bool space_after;
};

struct Line {
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double size = 0;   // the font size most of its characters have
    size_t chars = 0;  // its characters (code points)
};

// poppler's global state (built-in font tables, CMaps) is made once per
// process; its reports on damaged objects, by default printed on standard
// error, are dropped.
void init_poppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!globalParams) globalParams = std::make_unique<GlobalParams>();
        setErrorCallback([](ErrorCategory, Goffset, const char*) {});
    });
}

// A document over bytes that outlive it (poppler copies nothing).
std::unique_ptr<PDFDoc> open_document(std::string_view bytes) {
    auto* stream = new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object(objNull));
    return std::make_unique<PDFDoc>(stream, std::optional<GooString>(GooString()),
                                    std::optional<GooString>(GooString()));
}

// Appends a word's characters as UTF-8 and returns how many there were.
// A word's text ends at a NUL character or at a surrogate code point
// (which has no UTF-8 form); characters beyond U+10FFFF are left out.
size_t append_word_text(std::string& out, const TextWord& w) {
    size_t n = 0;
    for (int j = 0; j < w.getLength(); ++j) {
        Unicode u = *w.getChar(j);
        if (u == 0 || (u >= 0xD800 && u <= 0xDFFF)) break;
        if (u > 0x10FFFF) continue;
        if (u < 0x80)
            out.push_back(static_cast<char>(u));
        else
            utf8::append(out, u);
        ++n;
    }
    return n;
}

using md::is_space;

bool blank(std::string_view s) { return std::all_of(s.begin(), s.end(), is_space); }

// md::trim without a copy.
void trim_in_place(std::string& s) {
    size_t b = s.size();
    while (b > 0 && is_space(s[b - 1])) --b;
    s.erase(b);
    size_t a = 0;
    while (a < s.size() && is_space(s[a])) ++a;
    s.erase(0, a);
}

// Appends b to a, with a space unless both sides are CJK (a line break
// inside CJK text carries no space).
void join_words(std::string& a, std::string_view b, bool space) {
    if (a.empty()) {
        a = b;
        return;
    }
    if (space && !(md::is_cjk(md::last_code_point(a)) && md::is_cjk(md::first_code_point(b))) && a.back() != ' ')
        a += ' ';
    a += b;
}

bool lone_cjk_glyph(std::string_view t) { return utf8::count(t) == 1 && md::is_cjk(md::first_code_point(t)); }

// Whether two words on one line are separated by a space in the text.
// Between CJK glyphs the page's layout opens gaps that are no spaces:
// glyphs set apart one by one ("公 司 简 介") come out as words of one
// glyph each across a wide gap.  A gap too narrow for such a split, or
// one between words of several glyphs, is a space character of the text
// ("张三 李四", "第一节 背景").
bool space_between(const Word& prev, const Word& next) {
    double em = std::max(next.size, 1.0);
    double gap = next.x0 - prev.x1;
    bool cjk_pair = md::is_cjk(md::last_code_point(prev.text)) && md::is_cjk(md::first_code_point(next.text));
    if (!cjk_pair) return prev.space_after || gap > 0.2 * em;
    if (gap >= 0.4 * em) return !lone_cjk_glyph(prev.text) && !lone_cjk_glyph(next.text);
    return prev.space_after || gap > 0.15 * em;
}

// The font size most of a line's characters have; the smaller one when
// two sizes have as many.  A line holds few sizes: a short list beats a map.
class SizeTally {
public:
    void add(double size, size_t chars) {
        for (auto& [s, n] : sizes_)
            if (s == size) {
                n += chars;
                return;
            }
        sizes_.emplace_back(size, chars);
    }
    bool empty() const { return sizes_.empty(); }
    void clear() { sizes_.clear(); }
    double most() const {
        auto best = sizes_.front();
        for (const auto& [s, n] : sizes_)
            if (n > best.second || (n == best.second && s < best.first)) best = {s, n};
        return best.first;
    }

private:
    std::vector<std::pair<double, size_t>> sizes_;
};

std::vector<Line> build_lines(const std::vector<Word>& words) {
    std::vector<Line> lines;
    SizeTally size_weight;
    auto finish = [&](Line& l) {
        if (!size_weight.empty()) l.size = size_weight.most();
        size_weight.clear();
        trim_in_place(l.text);
        l.chars = utf8::count(l.text);
        if (!l.text.empty()) lines.push_back(std::move(l));
        l = Line{};
    };
    Line cur;
    const Word* prev = nullptr;
    for (const Word& w : words) {
        double h = std::max(w.y1 - w.y0, 1.0);
        bool same_line = false;
        if (prev) {
            double ph = std::max(prev->y1 - prev->y0, 1.0);
            double dy = std::fabs((w.y0 + w.y1) / 2 - (prev->y0 + prev->y1) / 2);
            same_line = dy < 0.5 * std::min(h, ph) && w.x0 >= prev->x1 - 0.5 * std::max(h, ph);
        }
        if (!same_line && prev) finish(cur);
        if (cur.text.empty()) {
            cur.x0 = w.x0;
            cur.y0 = w.y0;
            cur.y1 = w.y1;
            cur.text = w.text;
        } else {
            if (space_between(*prev, w) && cur.text.back() != ' ') cur.text += ' ';
            cur.text += w.text;
            cur.y0 = std::min(cur.y0, w.y0);
            cur.y1 = std::max(cur.y1, w.y1);
        }
        cur.x1 = std::max(cur.x1, w.x1);
        size_weight.add(std::round(w.size * 2) / 2, w.chars);
        prev = &w;
    }
    if (prev) finish(cur);
    return lines;
}

// The page number a line shows ("7", "- 7 -", "7 / 20", "第 7 页",
// "Page 7 of 20"), or -1 when the line is anything else.
long page_number_shown(const std::string& t) {
    // Every form starts with a digit, a dash, "第" or "P" and holds a
    // digit: other lines skip the expressions (compiling them alone costs
    // a tenth of converting a long document).
    if (t.size() > 40 || t.empty()) return -1;
    unsigned char c = static_cast<unsigned char>(t[0]);
    bool may_start = (c >= '0' && c <= '9') || c == '-' || c == 'P' || c == 'p' || t.starts_with("–") ||
                     t.starts_with("—") || t.starts_with("第");
    if (!may_start || std::none_of(t.begin(), t.end(), [](char d) { return d >= '0' && d <= '9'; })) return -1;
    static const std::regex kForms[] = {
        std::regex(R"(^(\d{1,5})$)"),
        std::regex(R"(^(?:-|–|—)\s*(\d{1,5})\s*(?:-|–|—)$)"),
        std::regex(R"(^(\d{1,5})\s*/\s*\d{1,5}$)"),
        std::regex(R"(^第\s*(\d{1,5})\s*页(?:\s*(?:,|，|/)?\s*共\s*\d{1,5}\s*页)?$)"),
        std::regex(R"(^[Pp](?:age|AGE)?\.?\s*(\d{1,5})(?:\s*(?:of|OF|/)\s*\d{1,5})?$)"),
    };
    std::smatch m;
    for (const auto& form : kForms)
        if (std::regex_match(t, m, form)) return std::stol(m[1].str());
    return -1;
}

// Drops the page numbers among the first and last lines of the pages: a
// number counts as one when it is the page's place in the document, or
// when the same place on the page before or after shows the number one
// lower or higher (numbering that starts later).  Any other line made of
// digits (a date, a year, a table's last value) stays.
void drop_page_numbers(std::vector<std::vector<Line>>& pages) {
    size_t n = pages.size();
    for (bool last : {true, false}) {
        std::vector<long> shown(n, -1);
        for (size_t i = 0; i < n; ++i)
            if (!pages[i].empty()) shown[i] = page_number_shown(last ? pages[i].back().text : pages[i].front().text);
        for (size_t i = 0; i < n; ++i) {
            long v = shown[i];
            if (v < 0) continue;
            bool in_step = v == static_cast<long>(i + 1) || (i > 0 && shown[i - 1] >= 0 && shown[i - 1] == v - 1) ||
                           (i + 1 < n && shown[i + 1] >= 0 && shown[i + 1] == v + 1);
            if (!in_step) continue;
            if (last)
                pages[i].pop_back();
            else
                pages[i].erase(pages[i].begin());
        }
    }
}

// A bullet at the start of a line: the marker's length in bytes, or 0.
size_t bullet_prefix(const std::string& t) {
    static const char* kBullets[] = {"•", "●", "▪", "■", "◦", "○", "◆", "◇", "‣", "⁃", "·", "", "*", "-", "–"};
    for (const char* b : kBullets) {
        size_t n = std::strlen(b);
        if (t.compare(0, n, b) == 0 && t.size() > n && (t[n] == ' ' || static_cast<unsigned char>(t[n]) >= 0x80))
            return n;
    }
    return 0;
}

// "12. " or "3) " at the start of a line: the number, and the text after it.
bool numbered_prefix(const std::string& t, int& number, size_t& skip) {
    size_t d = 0;
    while (d < t.size() && d < 4 && std::isdigit(static_cast<unsigned char>(t[d]))) ++d;
    if (d == 0 || d >= t.size() || (t[d] != '.' && t[d] != ')')) return false;
    if (d + 1 >= t.size() || t[d + 1] != ' ') return false;
    number = std::atoi(t.substr(0, d).c_str());
    skip = d + 2;
    return true;
}

void join_lines(std::string& para, const std::string& next) {
    if (para.empty()) {
        para = next;
        return;
    }
    size_t n = para.size();
    if (n >= 2 && para[n - 1] == '-' && std::isalpha(static_cast<unsigned char>(para[n - 2])) && !next.empty() &&
        std::islower(static_cast<unsigned char>(next[0]))) {
        para.pop_back();
        para += next;
        return;
    }
    join_words(para, next, true);
}

// One page's words rebuilt into lines; no lines when the page cannot be
// read (it keeps its place all the same).
std::vector<Line> read_page(PDFDoc& doc, int index) {
    if (!doc.getCatalog()->getPage(index + 1)) return {};
    TextOutputDev dev(nullptr, false, 0, false, false);
    // The document's own cross-reference table serves every page (a copy
    // per page, poppler's option for drawing pages on several threads,
    // costs a twentieth of the whole conversion).
    doc.displayPageSlice(&dev, index + 1, 72, 72, 0, false, false, false, -1, -1, -1, -1, nullptr, nullptr, nullptr,
                         nullptr, false);
    std::unique_ptr<TextWordList> list = dev.makeWordList();
    int n = list ? list->getLength() : 0;
    // Every word's text goes into one buffer, sized first so that the
    // words' views into it stay valid.
    size_t units = 0;
    for (int i = 0; i < n; ++i) units += static_cast<size_t>(list->get(i)->getLength());
    std::string chars;
    chars.reserve(units * 4);
    std::vector<Word> words;
    words.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const TextWord& w = *list->get(i);
        size_t start = chars.size();
        size_t n_chars = append_word_text(chars, w);
        std::string_view t(chars.data() + start, chars.size() - start);
        if (blank(t)) {
            chars.resize(start);
            continue;
        }
        double x0, y0, x1, y1;
        w.getBBox(&x0, &y0, &x1, &y1);
        words.push_back({t, n_chars, x0, y0, x1, y1, w.getFontSize(), w.getSpaceAfter()});
    }
    return build_lines(words);
}

}  // namespace

DocumentOutcome pdf_to_markdown(std::string_view bytes) {
    if (bytes.substr(0, 1024).find("%PDF") == std::string_view::npos) return DocumentOutcome::none();
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return DocumentOutcome::fail("文件过大");
    const char* unreadable = "无法打开 PDF 文档（文件已损坏或需要密码）";
    if (bytes.size() < 10) return DocumentOutcome::fail(unreadable);
    init_poppler();
    auto doc = open_document(bytes);
    if (!doc->isOk()) {
        if (doc->getErrorCode() == errEncrypted) return DocumentOutcome::fail("PDF 文档已加密，需要密码");
        return DocumentOutcome::fail(unreadable);
    }

    int n_pages = std::max(0, doc->getNumPages());
    std::vector<std::vector<Line>> pages;
    pages.reserve(static_cast<size_t>(n_pages));
    for (int i = 0; i < n_pages; ++i) pages.push_back(read_page(*doc, i));
    std::map<double, size_t> size_chars;
    drop_page_numbers(pages);
    for (auto& lines : pages)
        for (auto& l : lines) size_chars[l.size] += l.chars;
    if (size_chars.empty())
        return DocumentOutcome::fail("PDF 中没有可提取的文字（可能是扫描件或图片，需要先进行文字识别）");

    double body = std::max_element(size_chars.begin(), size_chars.end(), [](auto& a, auto& b) {
                      return a.second < b.second;
                  })->first;
    std::vector<double> heading_sizes;
    for (auto& [size, chars] : size_chars)
        if (size >= body * 1.15 && size > 0) heading_sizes.push_back(size);
    std::sort(heading_sizes.rbegin(), heading_sizes.rend());
    auto heading_level = [&](const Line& l) {
        if (l.chars > 120) return 0;
        for (size_t i = 0; i < heading_sizes.size(); ++i)
            if (heading_sizes[i] == l.size) return static_cast<int>(std::min<size_t>(i + 1, 3));
        return 0;
    };

    md::Blocks blocks;
    for (auto& page_lines : pages) {
        double right = 0;
        for (auto& l : page_lines) right = std::max(right, l.x1);
        enum class Kind { none, para, heading, bullet, number } kind = Kind::none;
        std::string text;
        int level = 0, number = 0;
        const Line* prev = nullptr;
        auto flush = [&] {
            md::Inline in;
            in.text(text);
            switch (kind) {
                case Kind::heading:
                    blocks.heading(level, in.render());
                    break;
                case Kind::bullet:
                    blocks.list_item(0, false, 0, in.render());
                    break;
                case Kind::number:
                    blocks.list_item(0, true, number, in.render());
                    break;
                case Kind::para:
                    blocks.paragraph(in.render());
                    break;
                case Kind::none:
                    break;
            }
            text.clear();
            kind = Kind::none;
        };
        for (const Line& l : page_lines) {
            int hl = heading_level(l);
            double h = std::max(l.y1 - l.y0, 1.0);
            size_t bskip = bullet_prefix(l.text);
            int num = 0;
            size_t nskip = 0;
            bool numbered = hl == 0 && numbered_prefix(l.text, num, nskip);
            bool starts_new = kind == Kind::none || hl != 0 || (kind == Kind::heading) || bskip > 0 || numbered;
            if (!starts_new && prev) {
                double gap = l.y0 - prev->y1;
                bool big_gap = gap > 0.7 * h || gap < -2 * h;
                bool size_change = std::fabs(l.size - prev->size) > 0.6;
                bool indented = kind == Kind::para && l.x0 > prev->x0 + 1.5 * std::max(l.size, 1.0);
                // A line that stops well short of the right edge ends its
                // paragraph (less slack for CJK text, which fills its lines).
                double slack = md::is_cjk(md::last_code_point(prev->text)) ? 2.5 : 8.0;
                bool prev_short = kind == Kind::para && prev->x1 < right - slack * std::max(prev->size, 1.0);
                starts_new = big_gap || size_change || indented || prev_short;
            }
            if (kind == Kind::heading && hl != 0 && prev && hl == level && std::fabs(l.y0 - prev->y1) < 0.7 * h) {
                starts_new = false;  // a heading set on two lines
            }
            if (starts_new) {
                flush();
                if (hl) {
                    kind = Kind::heading;
                    level = hl;
                    text = l.text;
                } else if (bskip) {
                    kind = Kind::bullet;
                    text = md::trim(l.text.substr(bskip));
                } else if (numbered) {
                    kind = Kind::number;
                    number = num;
                    text = md::trim(l.text.substr(nskip));
                } else {
                    kind = Kind::para;
                    text = l.text;
                }
            } else {
                join_lines(text, l.text);
            }
            prev = &l;
        }
        flush();
    }
    return DocumentOutcome::ok(md::finish_document(blocks.finish()));
}

}  // namespace convert

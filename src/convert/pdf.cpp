// PDF to Markdown: words from poppler rebuilt into lines and paragraphs,
// headings from font size, bullets and numbered items, hyphenated line ends
// joined, no space put between two CJK characters, page numbers dropped.
// A PDF without extractable text fails instead of giving an empty text.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <regex>

#include "convert/convert.hpp"
#include "convert/internal.hpp"
#include "util/utf8.hpp"

namespace convert {

namespace {

struct Word {
    std::string text;
    double x0, y0, x1, y1, size;
    bool space_after;
};

struct Line {
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double size = 0;  // the font size most of its characters have
};

void quiet(const std::string&, void*) {}

// poppler's UTF-16 text as UTF-8.  (ustring::to_utf8 opens an iconv
// converter on every call, which costs more than the text extraction of
// a whole page.)
std::string utf8_of(const poppler::ustring& u) {
    std::string out;
    out.reserve(u.size() * 3);
    for (size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        utf8::append(out, c);  // a lone surrogate is written as U+FFFD
    }
    return out;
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

std::vector<Line> build_lines(const std::vector<Word>& words) {
    std::vector<Line> lines;
    std::map<double, size_t> size_weight;
    auto finish = [&](Line& l) {
        if (!size_weight.empty()) {
            l.size = std::max_element(size_weight.begin(), size_weight.end(), [](auto& a, auto& b) {
                         return a.second < b.second;
                     })->first;
        }
        size_weight.clear();
        l.text = md::trim(l.text);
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
        size_weight[std::round(w.size * 2) / 2] += utf8::count(w.text);
        prev = &w;
    }
    if (prev) finish(cur);
    return lines;
}

// The page number a line shows ("7", "- 7 -", "7 / 20", "第 7 页",
// "Page 7 of 20"), or -1 when the line is anything else.
long page_number_shown(const std::string& t) {
    static const std::regex kForms[] = {
        std::regex(R"(^(\d{1,5})$)"),
        std::regex(R"(^(?:-|–|—)\s*(\d{1,5})\s*(?:-|–|—)$)"),
        std::regex(R"(^(\d{1,5})\s*/\s*\d{1,5}$)"),
        std::regex(R"(^第\s*(\d{1,5})\s*页(?:\s*(?:,|，|/)?\s*共\s*\d{1,5}\s*页)?$)"),
        std::regex(R"(^[Pp](?:age|AGE)?\.?\s*(\d{1,5})(?:\s*(?:of|OF|/)\s*\d{1,5})?$)"),
    };
    if (t.size() > 40) return -1;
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

}  // namespace

DocumentOutcome pdf_to_markdown(std::string_view bytes) {
    // poppler reports damaged objects on standard error by default.
    poppler::set_debug_error_function(quiet, nullptr);
    if (bytes.substr(0, 1024).find("%PDF") == std::string_view::npos) return DocumentOutcome::none();
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return DocumentOutcome::fail("文件过大");
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc) return DocumentOutcome::fail("无法打开 PDF 文档（文件已损坏或需要密码）");
    if (doc->is_locked()) return DocumentOutcome::fail("PDF 文档已加密，需要密码");

    std::vector<std::vector<Line>> pages;
    std::map<double, size_t> size_chars;
    int n_pages = doc->pages();
    for (int i = 0; i < n_pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) {
            pages.emplace_back();  // keeps each page at its place
            continue;
        }
        std::vector<Word> words;
        for (auto& box : page->text_list(poppler::page::text_list_include_font)) {
            std::string t = utf8_of(box.text());
            if (md::trim(t).empty()) continue;
            auto r = box.bbox();
            words.push_back({t, r.left(), r.top(), r.right(), r.bottom(), box.get_font_size(), box.has_space_after()});
        }
        pages.push_back(build_lines(words));
    }
    drop_page_numbers(pages);
    for (auto& lines : pages)
        for (auto& l : lines) size_chars[l.size] += utf8::count(l.text);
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
        if (utf8::count(l.text) > 120) return 0;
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

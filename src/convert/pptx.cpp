// PowerPoint (.pptx) to Markdown: slides in presentation order, "## title"
// per slide, bullets with their levels, tables, pictures as references,
// speaker notes as a quoted "备注：" paragraph, slides separated by "---".
#include <algorithm>
#include <cstring>

#include "convert/document.hpp"
#include "convert/internal.hpp"
#include "convert/ooxml.hpp"

namespace convert {

namespace {

using namespace ooxml;

// True when s ends with suffix; a suffix longer than s gives false instead of reaching before the
// string's start.
bool ends_with(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Trailing number of a part name ("ppt/slides/slide10.xml" -> 10).
int part_number(const std::string& name) {
    size_t dot = name.rfind('.');
    size_t end = dot == std::string::npos ? name.size() : dot;
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
    // Reads the digit run just before the last dot, or before the end when there is no dot:
    // "slide10.xml" gives 10, a name with no digits there gives 0. Only the first nine digits of
    // the run are read, so atoi stays within int range.
    return start == end ? 0 : std::atoi(name.substr(start, std::min<size_t>(end - start, 9)).c_str());
}

// Turns one package into Markdown: run picks the slide parts and their order, slide walks each
// slide's shape tree into blocks and a title, and speaker_notes adds the slide's notes. The reader
// holds the package by reference, so it must not outlive it.
class PptxReader {
public:
    explicit PptxReader(Package& pkg) : pkg_(pkg) {}

    DocumentOutcome run() {
        MainPart found = find_main_part(pkg_, DocumentKind::presentation);
        // Known to be another kind of document: none rather than a failure, so the input is not
        // reported as a broken presentation.
        if (found.foreign) return DocumentOutcome::none();
        const std::string& pres = found.path;
        std::vector<std::string> slides;
        pugi::xml_document doc;
        std::string why;
        bool listed = false;
        if (pkg_.has(pres)) {
            // A presentation part that is damaged or not XML fails the whole conversion.
            if (!load_xml(pkg_, pres, doc, &why)) return DocumentOutcome::fail(why);
            // The presentation's own order; slide parts it does not name
            // are removed slides and stay out.
            if (pugi::xml_node list = child(doc.document_element(), "sldIdLst")) {
                listed = true;
                auto rels = read_relationships(pkg_, pres);
                for (pugi::xml_node s = list.first_child(); s; s = s.next_sibling()) {
                    if (lname(s) != "sldId") continue;
                    // A slide whose relationship is missing, external or points at a part the
                    // package lacks is skipped, so later slides number one lower.
                    auto it = rels.find(rel_attr(s, "id"));
                    if (it != rels.end() && !it->second.external && pkg_.has(it->second.target))
                        slides.push_back(it->second.target);
                }
            }
        }
        // Also taken when the presentation part is missing or has no sldIdLst.
        if (!listed) {
            // No slide list at all: the slide parts by their numbers.
            for (const auto& n : pkg_.names())
                if (n.rfind("ppt/slides/slide", 0) == 0 && ends_with(n, ".xml")) slides.push_back(n);
            // Sorted by the number in the name, not by the text, so slide10 follows slide9 and
            // does not come between slide1 and slide2.
            std::sort(slides.begin(), slides.end(),
                      [](const std::string& a, const std::string& b) { return part_number(a) < part_number(b); });
            // A presentation part with no slides still gives an empty document; none only when
            // neither slides nor that part exist.
            if (slides.empty() && !pkg_.has(pres)) return DocumentOutcome::none();
        }
        std::string out;
        // Counts the slides as they are output; used for the fallback title of a slide that has
        // none.
        int number = 0;
        for (const auto& part : slides) {
            ++number;
            std::string md;
            // One unreadable slide fails the whole conversion, not just that slide.
            if (!slide(part, number, md, &why)) return DocumentOutcome::fail(why);
            if (!out.empty()) out += "\n\n---\n\n";
            out += md;
        }
        return DocumentOutcome::ok(md::finish_document(out));
    }

private:
    // One rendered paragraph of a text body with its list level (0 to 8) and whether it is a
    // bullet or a numbered item.
    struct ParagraphOut {
        int level = 0;
        bool bullet = false;
        bool ordered = false;
        std::string md;
    };

    // Only runs, fields and line breaks among the paragraph's direct children give text; paragraph
    // properties and anything else are skipped. Bold and italic take "1" or "true"; any strike
    // value but noStrike counts. A click link is kept only when its relationship is external; an
    // internal target keeps just the text.
    void runs(const pugi::xml_node& p, md::Inline& out, const std::map<std::string, Relationship>& rels) {
        for (pugi::xml_node r = p.first_child(); r; r = r.next_sibling()) {
            std::string_view name = lname(r);
            if (name == "br") {
                out.hard_break();
                continue;
            }
            if (name != "r" && name != "fld") continue;
            pugi::xml_node rpr = child(r, "rPr");
            md::Style st;
            st.bold = std::strcmp(attr(rpr, "b"), "1") == 0 || std::strcmp(attr(rpr, "b"), "true") == 0;
            st.italic = std::strcmp(attr(rpr, "i"), "1") == 0 || std::strcmp(attr(rpr, "i"), "true") == 0;
            std::string strike = attr(rpr, "strike");
            st.strike = !strike.empty() && strike != "noStrike";
            std::string link;
            if (auto h = child(rpr, "hlinkClick")) {
                auto it = rels.find(rel_attr(h, "id"));
                if (it != rels.end() && it->second.external) link = it->second.target;
            }
            out.text(child(r, "t").child_value(), st, link);
        }
    }

    // The paragraphs of a text body.  In body placeholders every paragraph
    // is a bullet unless it says buNone; elsewhere only with buChar/buAutoNum.
    std::vector<ParagraphOut> text_body(const pugi::xml_node& body, bool bullets_by_default,
                                        const std::map<std::string, Relationship>& rels) {
        std::vector<ParagraphOut> out;
        for (pugi::xml_node p = child(body, "p"); p; p = p.next_sibling()) {
            if (lname(p) != "p") continue;
            md::Inline line;
            runs(p, line, rels);
            // Blank paragraphs are dropped here, so they neither become empty items nor reset list
            // numbering in put.
            if (line.blank()) continue;
            ParagraphOut po;
            pugi::xml_node ppr = child(p, "pPr");
            // A missing lvl reads as 0; clamping to 0..8 keeps the level inside put's nine
            // counters.
            po.level = std::clamp(std::atoi(attr(ppr, "lvl")), 0, 8);
            po.bullet = bullets_by_default;
            // The checks run in this order, so buChar or buBlip overrides buNone, and buAutoNum
            // makes the paragraph both a bullet and numbered.
            if (child(ppr, "buNone")) po.bullet = false;
            if (child(ppr, "buChar") || child(ppr, "buBlip")) po.bullet = true;
            if (child(ppr, "buAutoNum")) po.bullet = po.ordered = true;
            po.md = line.render();
            out.push_back(std::move(po));
        }
        return out;
    }

    static void put(md::Blocks& blocks, const std::vector<ParagraphOut>& paras) {
        std::vector<int> counters(9, 0);
        for (const auto& p : paras) {
            if (p.bullet) {
                // Deeper levels restart whenever an item appears at this level: ordered items at
                // levels 0, 1, 1, 0, 1 are numbered 1, 1, 2, 2, 1.
                for (int k = p.level + 1; k < 9; ++k) counters[k] = 0;
                int n = p.ordered ? ++counters[p.level] : 0;
                blocks.list_item(p.level, p.ordered, n, p.md);
            } else {
                // A plain paragraph between items restarts every level's numbering.
                std::fill(counters.begin(), counters.end(), 0);
                blocks.paragraph(p.md);
            }
        }
    }

    // Cells continued from a merge (hMerge or vMerge "1") come out empty so the row keeps its
    // column count; a cell's non-blank paragraphs are joined by hard breaks. Rows without cells
    // are dropped.
    void table(const pugi::xml_node& tbl, md::Blocks& blocks, const std::map<std::string, Relationship>& rels) {
        std::vector<std::vector<std::string>> rows;
        for (pugi::xml_node tr = child(tbl, "tr"); tr; tr = tr.next_sibling()) {
            if (lname(tr) != "tr") continue;
            std::vector<std::string> row;
            for (pugi::xml_node tc = child(tr, "tc"); tc; tc = tc.next_sibling()) {
                if (lname(tc) != "tc") continue;
                md::Inline cell;
                bool merged = std::strcmp(attr(tc, "hMerge"), "1") == 0 || std::strcmp(attr(tc, "vMerge"), "1") == 0;
                if (!merged) {
                    for (pugi::xml_node p = child(child(tc, "txBody"), "p"); p; p = p.next_sibling()) {
                        md::Inline para;
                        runs(p, para, rels);
                        if (para.blank()) continue;
                        if (!cell.blank()) cell.hard_break();
                        cell.append(para);
                    }
                }
                row.push_back(cell.render(true));
            }
            if (!row.empty()) rows.push_back(std::move(row));
        }
        blocks.table(std::move(rows));
    }

    // Walks a shape tree in document order, adding blocks for text, tables and pictures and
    // filling title from the first non-blank title placeholder. depth bounds the nesting of groups
    // and alternate content.
    void shapes(const pugi::xml_node& tree, md::Blocks& blocks, std::string& title,
                const std::map<std::string, Relationship>& rels, int depth) {
        for (pugi::xml_node sp = tree.first_child(); sp; sp = sp.next_sibling()) {
            std::string_view name = lname(sp);
            if (name == "sp") {
                pugi::xml_node ph = child(child(child(sp, "nvSpPr"), "nvPr"), "ph");
                std::string type = attr(ph, "type");
                pugi::xml_node body = child(sp, "txBody");
                // A shape without a text body gives nothing, not even a title.
                if (!body) continue;
                // Once a title is set, later title placeholders fall through and come out as
                // ordinary paragraphs; a blank first title leaves title empty for a later one.
                if (ph && (type == "title" || type == "ctrTitle") && title.empty()) {
                    md::Inline t;
                    for (pugi::xml_node p = child(body, "p"); p; p = p.next_sibling()) {
                        md::Inline para;
                        runs(p, para, rels);
                        if (para.blank()) continue;
                        // A title set on several paragraphs becomes one line, its parts joined by
                        // a space.
                        if (!t.blank()) t.text(" ");
                        t.append(para);
                    }
                    title = t.render();
                    continue;
                }
                // Slide number, date, footer and header placeholders are left out.
                if (type == "sldNum" || type == "dt" || type == "ftr" || type == "hdr") continue;
                // A placeholder with no type, or of type body or obj, makes its paragraphs bullets
                // by default.
                bool body_placeholder = ph && (type.empty() || type == "body" || type == "obj");
                put(blocks, text_body(body, body_placeholder, rels));
            } else if (name == "graphicFrame") {
                // Only the frame's first table is output; frames holding anything else give
                // nothing.
                for (auto x : sp.select_nodes(".//*[local-name()='tbl']")) {
                    table(x.node(), blocks, rels);
                    break;
                }
            } else if (name == "pic") {
                pugi::xml_node cnv = child(child(sp, "nvPicPr"), "cNvPr");
                std::string alt = attr(cnv, "descr");
                if (alt.empty()) alt = attr(cnv, "name");
                // Only the first blip is used; without a relationship for its embed id the picture
                // is left out. alt falls back to the shape's name when it has no description.
                for (auto x : sp.select_nodes(".//*[local-name()='blip']")) {
                    auto it = rels.find(rel_attr(x.node(), "embed"));
                    if (it != rels.end()) {
                        md::Inline img;
                        img.image(alt, it->second.target);
                        blocks.paragraph(img.render());
                    }
                    break;
                }
            } else if ((name == "grpSp" || name == "AlternateContent" || name == "Choice") && depth < md::kMaxDepth) {
                // In alternate content only the first Choice is followed, never the Fallback;
                // beyond md::kMaxDepth nested groups are skipped without output.
                shapes(name == "AlternateContent" ? child(sp, "Choice") : sp, blocks, title, rels, depth + 1);
            }
        }
    }

    bool slide(const std::string& part, int number, std::string& out, std::string* why) {
        pugi::xml_document doc;
        if (!load_xml(pkg_, part, doc, why)) return false;
        auto rels = read_relationships(pkg_, part);
        md::Blocks blocks;
        std::string title;
        shapes(child(child(doc.document_element(), "cSld"), "spTree"), blocks, title, rels, 0);
        // A slide without a title is headed by its place in the output, "幻灯片 3" for the third.
        out = "## " + (title.empty() ? "幻灯片 " + std::to_string(number) : title);
        std::string body = blocks.finish();
        if (!body.empty()) out += "\n\n" + body;
        std::string notes = speaker_notes(rels);
        if (!notes.empty()) out += "\n\n" + notes;
        return true;
    }

    // The notes come from the first notesSlide relationship by id; only body placeholders count,
    // the first paragraph is prefixed "备注：" and the whole text is quoted line by line.
    std::string speaker_notes(const std::map<std::string, Relationship>& slide_rels) {
        if (const Relationship* notes = find_related(slide_rels, "/notesSlide")) {
            pugi::xml_document doc;
            // A damaged or missing notes part drops only the notes, never the slide.
            if (!load_xml(pkg_, notes->target, doc, nullptr)) return {};
            auto rels = read_relationships(pkg_, notes->target);
            std::vector<std::string> paras;
            for (pugi::xml_node sp = child(child(child(doc.document_element(), "cSld"), "spTree"), "sp"); sp;
                 sp = sp.next_sibling()) {
                if (lname(sp) != "sp") continue;
                pugi::xml_node ph = child(child(child(sp, "nvSpPr"), "nvPr"), "ph");
                if (std::strcmp(attr(ph, "type"), "body") != 0) continue;
                for (pugi::xml_node p = child(child(sp, "txBody"), "p"); p; p = p.next_sibling()) {
                    md::Inline line;
                    runs(p, line, rels);
                    if (!line.blank()) paras.push_back(line.render());
                }
            }
            if (paras.empty()) return {};
            std::string text = "备注：" + paras[0];
            for (size_t i = 1; i < paras.size(); ++i) text += "\n\n" + paras[i];
            return md::prefix_lines(text, "> ", "> ");
        }
        return {};
    }

    Package& pkg_;
};

}  // namespace

DocumentOutcome pptx_to_markdown(std::string_view bytes) {
    // Bytes that do not open as a ZIP package give none, not a failure.
    auto pkg = Package::open(bytes, nullptr);
    if (!pkg) return DocumentOutcome::none();
    PptxReader reader(*pkg);
    return reader.run();
}

}  // namespace convert

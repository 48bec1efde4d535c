// Word (.docx) to Markdown: headings from paragraph styles (through the
// basedOn chain) or outline levels, lists with nesting from numbering.xml,
// bold/italic/strike runs (direct, paragraph-style and character-style),
// hyperlinks from relationships and HYPERLINK fields, pipe tables, tracked
// insertions kept and deletions dropped, images as references.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "convert/document.hpp"
#include "convert/internal.hpp"
#include "convert/ooxml.hpp"

namespace convert {

namespace {

using namespace ooxml;

// A toggle element with no val attribute counts as on. The val is lower-cased first, so "0",
// "false", "off" and "none" turn it off in any case; every other value, including one that is not
// recognised, turns it on.
bool on_off(const pugi::xml_node& n) {
    if (!has_attr(n, "val")) return true;
    std::string v = md::lower_ascii(attr(n, "val"));
    return !(v == "0" || v == "false" || v == "off" || v == "none");
}

// Each flag stays unset until some layer names it. An explicit off at a nearer layer therefore
// survives an on from a base layer. Example: the run says italic off and its style says italic on;
// the result is not italic.
struct RunFormat {
    std::optional<bool> bold, italic, strike;
    // A null rpr leaves every flag as it was. dstrike can only switch strike on. Being read after
    // strike, an on dstrike wins over an off strike, while an off dstrike changes nothing.
    void apply_rpr(const pugi::xml_node& rpr) {
        if (!rpr) return;
        if (auto b = child(rpr, "b")) bold = on_off(b);
        if (auto i = child(rpr, "i")) italic = on_off(i);
        if (auto s = child(rpr, "strike")) strike = on_off(s);
        if (auto s = child(rpr, "dstrike"); s && on_off(s)) strike = true;
    }
    // Callers apply the most specific properties first and then call this once for each base,
    // nearest first. A flag that is already set is never overwritten, so the first layer that
    // speaks decides.
    void under(const RunFormat& base) {
        if (!bold) bold = base.bold;
        if (!italic) italic = base.italic;
        if (!strike) strike = base.strike;
    }
};

// One style from the styles part, kept in styles_ under its styleId. outline and ilvl stay -1 and
// num_id stays empty when the style gives none, which lets callers tell "not set" apart from level
// 0.
struct StyleInfo {
    std::string name;  // lower-cased
    std::string based_on;
    int outline = -1;
    std::string num_id;
    int ilvl = -1;
    RunFormat run;
};

// The values a list level takes when it gives no numFmt or no start: decimal numbers counting from
// 1.
struct LevelInfo {
    std::string fmt = "decimal";
    int start = 1;
};

// The largest number a list item shows.  A document's start value is held
// within it, so counting on from it never overflows.
constexpr int kMaxListNumber = 999999999;

// strtol reads a leading number and gives 0 for text that is not a number. The result is clamped
// to plus or minus kMaxListNumber. Example: "5000000000" becomes 999999999, so later increments
// stay within int.
int list_start(const char* val) {
    return static_cast<int>(std::clamp<long>(std::strtol(val, nullptr, 10), -kMaxListNumber, kMaxListNumber));
}

// One complex field that is open in the run stream. instr gathers instrText until the separate
// mark. At separate, in_result turns true and link gets the target parsed from instr, which is
// empty for any field that is not a HYPERLINK.
struct FieldState {
    bool in_result = false;
    std::string instr;
    std::string link;
};

// The URL of a HYPERLINK field instruction, "#anchor" for \l, or "".
std::string hyperlink_of(const std::string& instr) {
    // Example: ` HYPERLINK "doc.htm" \l "part" ` yields the tokens doc.htm, then the \l switch,
    // then part, so the result is "doc.htm#part".
    std::string s = md::trim(instr);
    // Only instructions whose first nine characters spell "hyperlink", in any case, are read. Any
    // other field yields "", so it adds no link.
    if (md::lower_ascii(s.substr(0, 9)) != "hyperlink") return {};
    std::string url, anchor;
    size_t i = 9;
    bool next_is_anchor = false;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        if (i >= s.size()) break;
        std::string tok;
        // A quoted token runs to the next quote, or to the end of the text when the quote is not
        // closed. Quoted tokens are never taken as switches.
        if (s[i] == '"') {
            size_t e = s.find('"', i + 1);
            if (e == std::string::npos) e = s.size();
            tok = s.substr(i + 1, e - i - 1);
            i = e + 1;
        } else {
            // An unquoted token ends at the next space. \l marks the token after it as the anchor,
            // and every other backslash switch token is dropped.
            size_t e = s.find(' ', i);
            if (e == std::string::npos) e = s.size();
            tok = s.substr(i, e - i);
            i = e;
            if (tok == "\\l") {
                next_is_anchor = true;
                continue;
            }
            if (!tok.empty() && tok[0] == '\\') continue;
        }
        // Only the first token that is not an anchor becomes the URL. A later \l replaces an
        // earlier anchor.
        if (next_is_anchor) {
            anchor = tok;
            next_is_anchor = false;
        } else if (url.empty()) {
            url = tok;
        }
    }
    // With only an anchor and no URL, the result is "#part", a link within the document.
    if (!anchor.empty()) return url + "#" + anchor;
    return url;
}

// State is built up across paragraphs and is not reset: relationships, styles, numbering, list
// counters, open fields, pending text boxes and the emitted blocks. Each reader therefore holds
// the result of one run() call.
class DocxReader {
public:
    explicit DocxReader(Package& pkg) : pkg_(pkg) {}

    // none() is returned when there is no word main part, when the main part is of another kind,
    // or when the document has no body. fail() is returned only when the main part's XML cannot be
    // loaded, or when text lay below the nesting bound.
    DocumentOutcome run() {
        MainPart found = find_main_part(pkg_, DocumentKind::word);
        if (!found.present || found.foreign) return DocumentOutcome::none();
        const std::string& main = found.path;
        pugi::xml_document doc;
        std::string why;
        if (!load_xml(pkg_, main, doc, &why)) return DocumentOutcome::fail(why);
        // rels_ must be filled before styles and numbering are loaded, because related_part looks
        // the style and numbering parts up in it.
        rels_ = read_relationships(pkg_, main);
        load_styles(main);
        load_numbering(main);
        pugi::xml_node body = child(doc.document_element(), "body");
        if (!body) return DocumentOutcome::none();
        walk_body(body, 0);
        // Text below the nesting bound was not read: no conversion that
        // silently leaves it out.
        if (too_deep_) return DocumentOutcome::fail(md::kTooDeepText);
        // blocks_.finish joins the emitted blocks, and finish_document gives the whole Markdown
        // its final pass.
        return DocumentOutcome::ok(md::finish_document(blocks_.finish()));
    }

private:
    // True while depth is below the nesting bound.  At the bound, a node
    // with text below it marks the document too deep.
    bool within(int depth, const pugi::xml_node& n) {
        // At or past kMaxDepth, this returns false so the caller skips the subtree. too_deep_ is
        // set only when that subtree holds a non-empty t element, so deep but empty structure
        // still converts.
        if (depth < md::kMaxDepth) return true;
        if (!too_deep_ && has_text(n)) too_deep_ = true;
        return false;
    }

    // Searches with an explicit stack, so a subtree nested beyond the bound is searched without
    // deep recursion. Only an element named t whose first text child is non-empty counts.
    static bool has_text(const pugi::xml_node& root) {
        std::vector<pugi::xml_node> stack{root};
        while (!stack.empty()) {
            pugi::xml_node n = stack.back();
            stack.pop_back();
            if (n.type() == pugi::node_element && lname(n) == "t" && *n.child_value() != '\0') return true;
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) stack.push_back(c);
        }
        return false;
    }

    // The main part's related part of a type (rels_ holds the main part's
    // relationships by now), else the customary path.
    std::string related_part(const char* type_suffix, const char* fallback) {
        // Picks the relationship whose type ends in type_suffix. The fallback path is used only
        // when no such relationship exists, not when the part it names fails to load.
        const Relationship* rel = find_related(rels_, type_suffix);
        return rel ? rel->target : fallback;
    }

    void load_styles(const std::string& main) {
        pugi::xml_document doc;
        // A missing or unreadable styles part is not an error. styles_ then stays empty, and
        // paragraphs get no headings or formatting from styles.
        if (!load_xml(pkg_, related_part("/styles", "word/styles.xml"), doc, nullptr)) return;
        for (pugi::xml_node s = doc.document_element().first_child(); s; s = s.next_sibling()) {
            if (lname(s) != "style") continue;
            StyleInfo info;
            // Names are lower-cased so heading_level matches "Heading 1" and "heading 1" alike.
            info.name = md::lower_ascii(attr(child(s, "name"), "val"));
            info.based_on = attr(child(s, "basedOn"), "val");
            pugi::xml_node ppr = child(s, "pPr");
            // atoi gives 0 for a value that is not a number, which reads as outline level 0 and so
            // as heading level 1.
            if (auto o = child(ppr, "outlineLvl")) info.outline = std::atoi(attr(o, "val"));
            if (auto np = child(ppr, "numPr")) {
                info.num_id = attr(child(np, "numId"), "val");
                if (auto l = child(np, "ilvl")) info.ilvl = std::atoi(attr(l, "val"));
            }
            info.run.apply_rpr(child(s, "rPr"));
            // A repeated styleId replaces the earlier entry.
            styles_[attr(s, "styleId")] = std::move(info);
        }
    }

    void load_numbering(const std::string& main) {
        pugi::xml_document doc;
        // Read in two passes. The first pass gathers each abstractNum's levels by abstractNumId.
        // The second pass gives each num a copy of its abstract's levels, so its overrides stay
        // private to it, and stores that copy in nums_ under its numId.
        if (!load_xml(pkg_, related_part("/numbering", "word/numbering.xml"), doc, nullptr)) return;
        std::map<std::string, std::map<int, LevelInfo>> abstract;
        for (pugi::xml_node n = doc.document_element().first_child(); n; n = n.next_sibling()) {
            if (lname(n) == "abstractNum") {
                auto& levels = abstract[attr(n, "abstractNumId")];
                for (pugi::xml_node l = n.first_child(); l; l = l.next_sibling()) {
                    if (lname(l) != "lvl") continue;
                    LevelInfo li;
                    if (auto f = child(l, "numFmt")) li.fmt = attr(f, "val");
                    if (auto st = child(l, "start")) li.start = list_start(attr(st, "val"));
                    // Levels are keyed by atoi of ilvl, so a missing or non-numeric ilvl lands on
                    // level 0. A repeated ilvl keeps the last one read.
                    levels[std::atoi(attr(l, "ilvl"))] = li;
                }
            }
        }
        for (pugi::xml_node n = doc.document_element().first_child(); n; n = n.next_sibling()) {
            if (lname(n) != "num") continue;
            // An abstractNumId that is not known creates an empty entry through operator[]. That
            // num then has no levels, and its items use the LevelInfo defaults.
            auto levels = abstract[attr(child(n, "abstractNumId"), "val")];
            for (pugi::xml_node o = n.first_child(); o; o = o.next_sibling()) {
                if (lname(o) != "lvlOverride") continue;
                int il = std::atoi(attr(o, "ilvl"));
                // startOverride sets only the start. An lvl inside the override may set the format
                // and start as well; it is read after startOverride, so its start wins.
                if (auto so = child(o, "startOverride")) levels[il].start = list_start(attr(so, "val"));
                if (auto l = child(o, "lvl")) {
                    if (auto f = child(l, "numFmt")) levels[il].fmt = attr(f, "val");
                    if (auto st = child(l, "start")) levels[il].start = list_start(attr(st, "val"));
                }
            }
            nums_[attr(n, "numId")] = std::move(levels);
        }
    }

    // Walks a style's basedOn chain (cycles and long chains cut off).
    template <class F>
    void for_style_chain(std::string id, F&& f) const {
        // f is called on each style from id upward through basedOn. The walk stops when f returns
        // true, when the id is empty or unknown, or after 32 hops. A cycle such as A based on B
        // based on A therefore ends after 32 calls.
        for (int hops = 0; hops < 32 && !id.empty(); ++hops) {
            auto it = styles_.find(id);
            if (it == styles_.end()) return;
            if (f(it->second)) return;
            id = it->second.based_on;
        }
    }

    int heading_level(const pugi::xml_node& ppr) const {
        if (auto o = child(ppr, "outlineLvl")) {
            // A direct outlineLvl of 0 to 8 on the paragraph gives heading level 1 to 9. A value
            // outside that range falls through to the styles.
            int v = std::atoi(attr(o, "val"));
            if (v >= 0 && v < 9) return v + 1;
        }
        int level = 0;
        // The first style in the chain that decides sets the level: "title" gives 1, "heading N"
        // with N from 1 to 9 gives N, and a style outline level of 0 to 8 gives that level plus
        // one. Example: a style named "heading 3" gives 3, even if its base style has outline
        // level 0.
        for_style_chain(attr(child(ppr, "pStyle"), "val"), [&](const StyleInfo& s) {
            if (s.name == "title") return level = 1, true;
            if (s.name.rfind("heading ", 0) == 0) {
                // atoi reads what follows "heading ". "heading 10" gives 10, which is rejected, so
                // the walk moves on to the base styles.
                int n = std::atoi(s.name.c_str() + 8);
                if (n >= 1 && n <= 9) return level = n, true;
            }
            if (s.outline >= 0 && s.outline < 9) return level = s.outline + 1, true;
            return false;
        });
        // 0 means the paragraph is not a heading.
        return level;
    }

    RunFormat paragraph_run_format(const pugi::xml_node& ppr) const {
        RunFormat f;
        // Gathers the run properties of the paragraph style and its bases, nearest style first.
        // The lambda never stops the walk, so every style in the chain is layered in.
        for_style_chain(attr(child(ppr, "pStyle"), "val"), [&](const StyleInfo& s) {
            f.under(s.run);
            return false;
        });
        return f;
    }

    // The list numbering of a paragraph: (numId, level), or none.
    std::optional<std::pair<std::string, int>> numbering_of(const pugi::xml_node& ppr) const {
        std::string num_id;
        int ilvl = -1;
        // Values given directly on the paragraph win. Only the parts still missing are looked up
        // along the style chain, and that walk stops as soon as both are known.
        if (auto np = child(ppr, "numPr")) {
            if (auto n = child(np, "numId")) num_id = attr(n, "val");
            if (auto l = child(np, "ilvl")) ilvl = std::atoi(attr(l, "val"));
        }
        if (num_id.empty() || ilvl < 0) {
            for_style_chain(attr(child(ppr, "pStyle"), "val"), [&](const StyleInfo& s) {
                if (num_id.empty() && !s.num_id.empty()) num_id = s.num_id;
                if (ilvl < 0 && s.ilvl >= 0) ilvl = s.ilvl;
                return !num_id.empty() && ilvl >= 0;
            });
        }
        // numId "0" switches numbering off, so a paragraph can leave a list its style would put it
        // in. A numId not found in nums_ also gives no list.
        if (num_id.empty() || num_id == "0" || !nums_.count(num_id)) return std::nullopt;
        // A missing level counts as 0, and levels are held to 0 through 8, matching the nine
        // counters kept for each list.
        return std::make_pair(num_id, std::clamp(ilvl < 0 ? 0 : ilvl, 0, 8));
    }

    void walk_body(const pugi::xml_node& parent, int depth) {
        // Only p and tbl produce blocks. Content controls, custom XML, tracked insertions, moves
        // and smart tags are entered one level deeper. Of AlternateContent only the Choice branch
        // is entered. Every other element, such as sectPr or del, adds nothing.
        for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element) continue;
            std::string_view name = lname(n);
            if (name == "p") {
                paragraph(n, depth);
            } else if (name == "tbl") {
                table(n, depth);
            } else if ((name == "sdt" || name == "sdtContent" || name == "customXml" || name == "ins" ||
                        name == "moveTo" || name == "smartTag") &&
                       within(depth, n)) {
                // For sdt only its sdtContent is walked, so sdtPr adds no text.
                walk_body(name == "sdt" ? child(n, "sdtContent") : n, depth + 1);
            } else if (name == "AlternateContent" && within(depth, n)) {
                walk_body(child(n, "Choice"), depth + 1);
            }
        }
    }

    // A paragraph, then the text boxes anchored in it, as paragraphs of
    // their own in the same place.
    void paragraph(const pugi::xml_node& p, int depth) {
        // boxes_ is set aside and emptied, so the text boxes met in this paragraph's runs are
        // gathered apart from those of any enclosing paragraph. A box's own paragraphs come back
        // here. The outer list is restored before this paragraph's boxes are walked.
        std::vector<pugi::xml_node> outer = std::move(boxes_);
        boxes_.clear();
        paragraph_text(p);
        std::vector<pugi::xml_node> mine = std::move(boxes_);
        boxes_ = std::move(outer);
        // The boxes are walked one level deeper, after the paragraph's own text, so they come out
        // as blocks right after it.
        for (const auto& box : mine)
            if (within(depth, box)) walk_body(box, depth + 1);
    }

    void paragraph_text(const pugi::xml_node& p) {
        pugi::xml_node ppr = child(p, "pPr");
        int level = heading_level(ppr);
        md::Inline line;
        RunFormat base = paragraph_run_format(ppr);
        // Headings drop bold from the paragraph style, and the heading flag drops it from runs
        // too, so no bold marks appear inside a heading line.
        if (level > 0) base.bold = false;
        collect_inline(p, line, base, {}, 0, level > 0);
        // A blank paragraph makes no block. It returns before the numbering step, so it does not
        // advance any list counter either.
        if (line.blank()) return;
        if (level > 0) {
            blocks_.heading(level, line.render());
            return;
        }
        if (auto num = numbering_of(ppr)) {
            // at() always finds the entry, because numbering_of only returns numIds that are
            // present in nums_.
            auto& levels = nums_.at(num->first);
            LevelInfo li;
            if (auto it = levels.find(num->second); it != levels.end()) li = it->second;
            // A level with format "none" shows no marker, so its items come out as plain
            // paragraphs and do not count.
            if (li.fmt != "none") {
                auto& counters = counters_[num->first];
                // Counters are kept per numId and per level. The first item takes the level's
                // start, and each later item adds one until kMaxListNumber is reached. Example:
                // start 3 gives 3, 4, 5.
                if (counters[num->second] == kUnset)
                    counters[num->second] = li.start;
                else if (counters[num->second] < kMaxListNumber)
                    ++counters[num->second];
                // Each item resets every deeper level. After 1, a, b, the next top item is 2, and
                // the next sub-item starts again from its own start value.
                for (int k = num->second + 1; k < 9; ++k) counters[k] = kUnset;
                // Every format other than bullet renders as an ordered list, so letter or roman
                // formats show as numbers.
                blocks_.list_item(num->second, li.fmt != "bullet", counters[num->second], line.render());
                return;
            }
        }
        blocks_.paragraph(line.render());
    }

    std::string link_of(const pugi::xml_node& h) const {
        // The r:id relationship gives the target, and w:anchor is appended after "#". An id that
        // is not found in rels_ falls back to the anchor alone. With neither an id nor an anchor,
        // the result is "", which drops any outer link.
        std::string id = rel_attr(h, "id");
        if (!id.empty()) {
            auto it = rels_.find(id);
            if (it != rels_.end()) {
                std::string anchor = attr(h, "anchor");
                return it->second.target + (anchor.empty() ? "" : "#" + anchor);
            }
        }
        std::string anchor = attr(h, "anchor");
        return anchor.empty() ? "" : "#" + anchor;
    }

    std::string current_link(const std::string& element_link) const {
        // The innermost open field that has a link wins over the element link. Example: a
        // HYPERLINK field inside a hyperlink element links to the field's target.
        for (auto it = fields_.rbegin(); it != fields_.rend(); ++it)
            if (!it->link.empty()) return it->link;
        return element_link;
    }

    bool in_instruction() const {
        // True while any open field has not yet reached its separate mark. Run content then
        // belongs to an instruction and is skipped, including the results of fields nested inside
        // it.
        for (const auto& f : fields_)
            if (!f.in_result) return true;
        return false;
    }

    // The elements of a drawing, picture or object, in document order:
    // one branch of each alternate-content choice, and text box contents
    // (handed to boxes when given) instead of the elements inside them.
    static void drawing_elements(const pugi::xml_node& n, std::vector<pugi::xml_node>& out,
                                 std::vector<pugi::xml_node>* boxes) {
        // A depth-first walk in document order with an explicit stack. Children are pushed in
        // reverse so they pop first to last. The root n is not added. Below kMaxDepth, nodes are
        // still added but not descended into. A txbxContent goes to boxes, when boxes is given,
        // and is never searched itself.
        std::vector<std::pair<pugi::xml_node, int>> stack{{n, 0}};
        while (!stack.empty()) {
            auto [node, depth] = stack.back();
            stack.pop_back();
            if (node != n) {
                if (lname(node) == "txbxContent") {
                    if (boxes) boxes->push_back(node);
                    continue;
                }
                out.push_back(node);
            }
            if (depth >= md::kMaxDepth) continue;
            std::vector<pugi::xml_node> kids;
            if (lname(node) == "AlternateContent") {
                pugi::xml_node branch = child(node, "Choice");
                // Choice is preferred; Fallback is used only when there is no Choice.
                if (!branch) branch = child(node, "Fallback");
                if (branch) kids.push_back(branch);
            } else {
                for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
                    if (c.type() == pugi::node_element) kids.push_back(c);
            }
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, depth + 1});
        }
    }

    void image(const pugi::xml_node& n, md::Inline& out, const std::string& link) {
        // DrawingML picture (a:blip r:embed) or VML (v:imagedata r:id).
        std::string rid, alt;
        std::vector<pugi::xml_node> shapes;
        drawing_elements(n, shapes, nullptr);
        for (pugi::xml_node e : shapes) {
            std::string_view name = lname(e);
            if (name == "docPr" && alt.empty()) {
                alt = attr(e, "descr");
                if (alt.empty()) alt = attr(e, "title");
            } else if (name == "blip" && rid.empty()) {
                rid = rel_attr(e, "embed");
                if (rid.empty()) rid = rel_attr(e, "link");
            } else if (name == "imagedata" && rid.empty()) {
                rid = rel_attr(e, "id");
                if (alt.empty()) alt = attr(e, "title");
            }
        }
        if (rid.empty()) return;
        auto it = rels_.find(rid);
        if (it == rels_.end()) return;
        out.image(alt, it->second.target, link);
    }

    void collect_inline(const pugi::xml_node& parent, md::Inline& out, const RunFormat& base, const std::string& link,
                        int depth, bool heading) {
        // Walks a paragraph's inline content, carrying down the base format, the link of the
        // enclosing element and the heading flag. depth counts each wrapper level toward the
        // bound.
        for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element) continue;
            std::string_view name = lname(n);
            if (name == "r") {
                run(n, out, base, link, heading);
            } else if (name == "hyperlink") {
                // A hyperlink replaces the link for its own content.
                if (within(depth, n)) collect_inline(n, out, base, link_of(n), depth + 1, heading);
            } else if (name == "fldSimple") {
                // A HYPERLINK instruction supplies the link. Other simple fields keep the
                // enclosing link, and their cached result text still shows.
                std::string target = hyperlink_of(attr(n, "instr"));
                if (within(depth, n)) collect_inline(n, out, base, target.empty() ? link : target, depth + 1, heading);
            } else if (name == "del" || name == "moveFrom" || name == "pPr" || name == "rPr") {
                // Tracked deletions are dropped; properties carry no text.
            } else if (name == "AlternateContent") {
                if (within(depth, n)) collect_inline(child(n, "Choice"), out, base, link, depth + 1, heading);
            } else if (name == "tbl" || name == "p") {
                // A table or paragraph nested inline (inside a cell's sdt): its text.
                if (within(depth, n)) {
                    // Spaces on both sides keep the nested text from running into the words next
                    // to it.
                    out.text(" ");
                    collect_inline(n, out, base, link, depth + 1, heading);
                    out.text(" ");
                }
            } else if (within(depth, n)) {
                // ins, moveTo, smartTag, sdt, sdtContent, customXml, oMath…
                collect_inline(n, out, base, link, depth + 1, heading);
            }
        }
    }

    void run(const pugi::xml_node& r, md::Inline& out, const RunFormat& base, const std::string& element_link,
             bool heading) {
        // Formatting is layered nearest first: direct rPr, then the character style and its bases,
        // then the paragraph's base format.
        RunFormat f;
        pugi::xml_node rpr = child(r, "rPr");
        f.apply_rpr(rpr);
        for_style_chain(attr(child(rpr, "rStyle"), "val"), [&](const StyleInfo& s) {
            f.under(s.run);
            return false;
        });
        f.under(base);
        md::Style st;
        st.bold = f.bold.value_or(false) && !heading;
        st.italic = f.italic.value_or(false);
        st.strike = f.strike.value_or(false);
        for (pugi::xml_node n = r.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element) continue;
            std::string_view name = lname(n);
            // begin pushes a frame, but no more than 64 frames are kept open. separate parses the
            // instruction collected so far, and end pops the innermost frame.
            if (name == "fldChar") {
                std::string type = attr(n, "fldCharType");
                if (type == "begin") {
                    if (fields_.size() < 64) fields_.push_back({});
                } else if (type == "separate") {
                    if (!fields_.empty()) {
                        fields_.back().in_result = true;
                        // Parsed once, at separate, by which time instrText spread over several
                        // runs has all been gathered.
                        fields_.back().link = hyperlink_of(fields_.back().instr);
                    }
                } else if (type == "end") {
                    if (!fields_.empty()) fields_.pop_back();
                }
                continue;
            }
            if (name == "instrText") {
                // instrText goes to the innermost field while that field is still in its
                // instruction part; otherwise it is dropped.
                if (!fields_.empty() && !fields_.back().in_result) fields_.back().instr += n.child_value();
                continue;
            }
            // Text, breaks and drawings inside any field instruction are skipped.
            if (in_instruction()) continue;
            std::string link = current_link(element_link);
            if (name == "t") {
                out.text(n.child_value(), st, link);
            } else if (name == "tab" || name == "ptab") {
                out.text(" ", st, link);
            } else if (name == "br") {
                std::string type = attr(n, "type");
                // Only text-wrapping breaks (no type, or textWrapping) become hard breaks; page
                // and column breaks add nothing.
                if (type.empty() || type == "textWrapping") out.hard_break();
            } else if (name == "cr") {
                out.hard_break();
            } else if (name == "noBreakHyphen") {
                out.text("-", st, link);
            } else if (name == "drawing" || name == "pict" || name == "object" || name == "AlternateContent") {
                // Only one branch of an alternate content counts, for its
                // picture and its text boxes alike.
                pugi::xml_node shape = n;
                if (name == "AlternateContent") {
                    shape = child(n, "Choice");
                    if (!shape) shape = child(n, "Fallback");
                }
                // image() ignores text boxes. The second walk only collects them into boxes_ and
                // throws the other elements away, leaving paragraph() or cell_text to read the
                // boxes after the text.
                image(shape, out, link);
                std::vector<pugi::xml_node> ignored;
                drawing_elements(shape, ignored, &boxes_);
            }
        }
    }

    void cell_text(const pugi::xml_node& n, md::Inline& out, int depth) {
        // Flattens a cell into one inline. Each non-blank paragraph joins the cell with a hard
        // break before it. Text boxes are set aside as in paragraph() and placed right after their
        // paragraph. Other elements are entered recursively, except tcPr and tracked deletions.
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            std::string_view name = lname(c);
            if (name == "p") {
                std::vector<pugi::xml_node> outer = std::move(boxes_);
                boxes_.clear();
                md::Inline para;
                // Cell paragraphs are never headings, and each starts with no link.
                collect_inline(c, para, paragraph_run_format(child(c, "pPr")), {}, depth + 1, false);
                std::vector<pugi::xml_node> mine = std::move(boxes_);
                boxes_ = std::move(outer);
                if (!para.blank()) {
                    if (!out.blank()) out.hard_break();
                    out.append(para);
                }
                for (const auto& box : mine)
                    if (within(depth, box)) cell_text(box, out, depth + 1);
            } else if (name != "tcPr" && name != "del" && name != "moveFrom" && within(depth, c)) {
                cell_text(c, out, depth + 1);
            }
        }
    }

    void table(const pugi::xml_node& tbl, int depth) {
        std::vector<std::vector<std::string>> rows;
        // Rows are taken from tr elements, including those inside content controls, custom XML or
        // insertions. Each lambda receives itself as an argument so that it can recurse.
        auto add_rows = [&](const pugi::xml_node& parent, auto&& self, int d) -> void {
            for (pugi::xml_node tr = parent.first_child(); tr; tr = tr.next_sibling()) {
                std::string_view name = lname(tr);
                if ((name == "sdt" || name == "sdtContent" || name == "customXml" || name == "ins") && within(d, tr)) {
                    self(name == "sdt" ? child(tr, "sdtContent") : tr, self, d + 1);
                    continue;
                }
                if (name != "tr") continue;
                std::vector<std::string> row;
                auto add_cells = [&](const pugi::xml_node& rp, auto&& cself, int cd) -> void {
                    for (pugi::xml_node tc = rp.first_child(); tc; tc = tc.next_sibling()) {
                        std::string_view cn = lname(tc);
                        if ((cn == "sdt" || cn == "sdtContent" || cn == "customXml") && within(cd, tc)) {
                            cself(cn == "sdt" ? child(tc, "sdtContent") : tc, cself, cd + 1);
                            continue;
                        }
                        if (cn != "tc") continue;
                        pugi::xml_node tcpr = child(tc, "tcPr");
                        int span = 1;
                        // gridSpan is held to 1 through 64; a missing or bad value gives 1. Extra
                        // columns are filled with empty cells, so a span of 3 gives the text
                        // followed by two empty cells.
                        if (auto g = child(tcpr, "gridSpan")) span = std::clamp(std::atoi(attr(g, "val")), 1, 64);
                        bool continued = false;
                        if (auto vm = child(tcpr, "vMerge")) {
                            std::string v = attr(vm, "val");
                            // A vMerge with no val, or with "continue", carries on a merge from
                            // above. The cell keeps its column but stays empty, while the cell
                            // that restarts the merge keeps its text.
                            continued = v.empty() || v == "continue";
                        }
                        md::Inline cell;
                        if (!continued) cell_text(tc, cell, depth + 1);
                        row.push_back(cell.render(true));
                        for (int k = 1; k < span; ++k) row.emplace_back();
                    }
                };
                add_cells(tr, add_cells, d);
                // Rows with no cells are dropped.
                if (!row.empty()) rows.push_back(std::move(row));
            }
        };
        add_rows(tbl, add_rows, depth);
        blocks_.table(std::move(rows));
    }

    // Marks a counter that has not started. Starts are clamped to plus or minus 999999999, so no
    // real count can equal INT32_MIN.
    static constexpr int kUnset = INT32_MIN;

    Package& pkg_;
    std::map<std::string, Relationship> rels_;
    std::map<std::string, StyleInfo> styles_;
    std::map<std::string, std::map<int, LevelInfo>> nums_;
    // Nine level counters for each numId, all unset when made. operator[] makes them on the first
    // item of that numId.
    struct Counters : std::array<int, 9> {
        Counters() { fill(kUnset); }
    };
    std::map<std::string, Counters> counters_;
    // The stack of open complex fields. It is kept across runs and paragraphs, since a field's
    // begin, separate and end may lie in different runs.
    std::vector<FieldState> fields_;
    // Text boxes met in the runs of the paragraph being read.
    std::vector<pugi::xml_node> boxes_;
    md::Blocks blocks_;
    bool too_deep_ = false;
};

}  // namespace

DocumentOutcome docx_to_markdown(std::string_view bytes) {
    // Bytes that do not open as a package give none(), not a failure.
    auto pkg = Package::open(bytes, nullptr);
    if (!pkg) return DocumentOutcome::none();
    DocxReader reader(*pkg);
    return reader.run();
}

}  // namespace convert

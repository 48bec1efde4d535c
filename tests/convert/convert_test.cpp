// Document conversion: the per-format readers on small documents built
// here, the engine's texts and JSON form, and the child process protocol.
#include "convert/convert.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>
#include <gumbo.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "child_fixture.hpp"
#include "commands/dispatch.hpp"
#include "support/pdf_file.hpp"
#include "support/temp_home.hpp"
#include "support/zip_file.hpp"

namespace fs = std::filesystem;

namespace {

using convertfixture::failure;
using convertfixture::Scratch;
using convertfixture::script_child;

using Entries = testsupport::ZipEntries;

// Every Office fixture below is built through this one helper. An entry list may leave out parts a
// real package carries, such as the content types part.
std::string make_zip(const Entries& entries) { return testsupport::zip_file(entries); }

// Unwraps a converted outcome. Any other kind fails the check and prints the outcome's text, which
// carries the reason on failure. The text is still returned, so the caller's own comparison also
// shows what came out.
std::string md_of(const convert::DocumentOutcome& o) {
    EXPECT_EQ(o.kind, convert::DocumentOutcome::converted) << o.text;
    return o.text;
}

// ------------------------------------------------------------------ DOCX

const char* kW =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";

// Builds a minimal Word package around body. The root relationship names word/document.xml, and
// the styles and numbering parts are fixed, with extra_numbering spliced inside the numbering
// element. extra_rels is appended to the document relationships. The content types entry is only
// an empty <Types/>.
std::string docx(const std::string& body, const std::string& extra_rels = "", const std::string& extra_numbering = "") {
    std::string doc = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ") + kW +
                      "><w:body>" + body + "</w:body></w:document>";
    // The styles the fixtures rely on. "1" is named heading 1 and is expected as a level-one
    // heading, and MyHeading only inherits from it yet is expected as # too. Outline2 has no
    // heading name but has outline level 1, and is expected as ##. Loop and Loop2 each name the
    // other as base, a cycle that must still end. Strong is a bold character style.
    std::string styles = std::string("<w:styles ") + kW + R"(>
<w:style w:type="paragraph" w:styleId="Normal"><w:name w:val="Normal"/></w:style>
<w:style w:type="paragraph" w:styleId="1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:rPr><w:b/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="MyHeading"><w:name w:val="我的标题"/><w:basedOn w:val="1"/></w:style>
<w:style w:type="paragraph" w:styleId="Outline2"><w:name w:val="Custom"/><w:pPr><w:outlineLvl w:val="1"/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Loop"><w:name w:val="Loop"/><w:basedOn w:val="Loop2"/></w:style>
<w:style w:type="paragraph" w:styleId="Loop2"><w:name w:val="Loop2"/><w:basedOn w:val="Loop"/></w:style>
<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:rPr><w:b/></w:rPr></w:style>
</w:styles>)";
    // numId 1 uses abstract list 0: bullets at level 0 and decimal from 1 at level 1. numId 2 uses
    // abstract list 1, whose level 0 starts at 3 in chineseCounting format; the tests expect it
    // written as 3. and 4. in Markdown.
    std::string numbering = std::string("<w:numbering ") + kW + R"(>
<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/></w:lvl><w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>
<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:start w:val="3"/><w:numFmt w:val="chineseCounting"/></w:lvl></w:abstractNum>
<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>
<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>
)" + extra_numbering + "</w:numbering>";
    // rIdLink is an external link whose target holds a space; it is expected percent-encoded as
    // a%20b. rIdImg names media/image1.png relative to word/, and is expected in the output as
    // word/media/image1.png.
    std::string rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
<Relationship Id="rIdNum" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>
<Relationship Id="rIdLink" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/a b" TargetMode="External"/>
<Relationship Id="rIdImg" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>
)" + extra_rels +
        "</Relationships>";
    // The package's root relationship, pointing at the main document part.
    std::string root_rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
    return make_zip({{"[Content_Types].xml", "<Types/>"},
                     {"_rels/.rels", root_rels},
                     {"word/document.xml", doc},
                     {"word/styles.xml", styles},
                     {"word/numbering.xml", numbering},
                     {"word/_rels/document.xml.rels", rels}});
}

// Builds a paragraph. With an empty ppr, the properties element is left out entirely rather than
// written empty.
std::string p(const std::string& ppr, const std::string& runs) {
    return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + runs + "</w:p>";
}
// Builds a run whose text keeps its spaces through xml:space="preserve", so fixtures such as " 和 "
// and the all-space paragraph reach the reader unchanged. The run properties are omitted when rpr
// is empty.
std::string r(const std::string& text, const std::string& rpr = "") {
    return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
           "</w:t></w:r>";
}
// Builds a list paragraph: num picks the w:num definition and lvl its level. So li(1, 1, "x") is a
// decimal item nested under the bullets of list 1.
std::string li(int num, int lvl, const std::string& text) {
    return p("<w:numPr><w:ilvl w:val=\"" + std::to_string(lvl) + "\"/><w:numId w:val=\"" + std::to_string(num) +
                 "\"/></w:numPr>",
             r(text));
}

// One paragraph of each shape the Word reader writes differently: runs with bold, italic and
// strike; an inherited heading and an outline-level heading; two lists with nested levels; an
// external link and an anchor-only link; a table whose cell holds a pipe; and an inline image
// described only by docPr's descr.
std::string cjk_docx() {
    std::string body = p("<w:pStyle w:val=\"1\"/>", r("项目概述")) +
                       p("", r("这是") + r("重要", "<w:b/>") + r("的") + r("说明", "<w:i/>") +
                                 r("，已删除", "<w:strike/>") + r("。")) +
                       p("<w:pStyle w:val=\"MyHeading\"/>", r("继承的标题")) +
                       p("<w:pStyle w:val=\"Outline2\"/>", r("大纲二级")) + li(1, 0, "苹果") + li(1, 1, "红富士") +
                       li(1, 1, "国光") + li(1, 0, "香蕉") + li(2, 0, "第三") + li(2, 0, "第四") +
                       p("", "<w:hyperlink r:id=\"rIdLink\">" + r("示例网站") + "</w:hyperlink>" + r(" 和 ") +
                                 "<w:hyperlink w:anchor=\"sec1\">" + r("本节") + "</w:hyperlink>") +
                       "<w:tbl><w:tr><w:tc><w:p>" + r("姓名") + "</w:p></w:tc><w:tc><w:p>" + r("电话|分机") +
                       "</w:p></w:tc></w:tr><w:tr><w:tc><w:p>" + r("张三") + "</w:p></w:tc><w:tc><w:p>" + r("123") +
                       "</w:p></w:tc></w:tr></w:tbl>" +
                       p("",
                         "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"图片 1\" "
                         "descr=\"公司标志\"/><a:graphic><a:graphicData><a:blip "
                         "r:embed=\"rIdImg\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
    return docx(body);
}

// A heading and one paragraph: what the child tests convert.
std::string heading_docx() { return docx(p("<w:pStyle w:val=\"1\"/>", r("标题")) + p("", r("正文"))); }

// Expected results by case: the inherited style gives # and the outline level gives ##. The
// decimal items under the first bullet restart at 1, indented two spaces (the width of "- "). List
// 2 counts on from its start of 3. The pipe in a cell is escaped, the anchor becomes #sec1, and
// the image's alt text is its descr with its path resolved from word/.
TEST(ConvertDocx, CjkDocumentWithHeadingsListsTableLinkAndImage) {
    std::string md = md_of(convert::docx_to_markdown(cjk_docx()));
    EXPECT_EQ(md,
              "# 项目概述\n\n"
              "这是**重要**的*说明*~~，已删除~~。\n\n"
              "# 继承的标题\n\n"
              "## 大纲二级\n\n"
              "- 苹果\n"
              "  1. 红富士\n"
              "  2. 国光\n"
              "- 香蕉\n"
              "3. 第三\n"
              "4. 第四\n\n"
              "[示例网站](https://example.com/a%20b) 和 [本节](#sec1)\n\n"
              "| 姓名 | 电话\\|分机 |\n"
              "| --- | --- |\n"
              "| 张三 | 123 |\n\n"
              "![公司标志](word/media/image1.png)\n");
}

// Paragraphs for the parts of Word text that are not plain runs: an insertion and a deletion; a
// complex HYPERLINK field next to a simple PAGE field; a line break; text that would read as
// Markdown syntax; a paragraph of spaces only; a paragraph in the looping style; and a bold
// character style switched off by an explicit w:b of 0.
std::string tracked_docx() {
    std::string body =
        p("", r("保留") + "<w:ins w:id=\"1\">" + r("插入") + "</w:ins>" +
                  "<w:del w:id=\"2\"><w:r><w:delText>删除</w:delText></w:r></w:del>") +
        p("",
          "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> HYPERLINK "
          "\"https://tandrel.example/x\" </w:instrText></w:r>"
          "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
              r("字段链接") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" + "<w:fldSimple w:instr=\"PAGE\">" +
              r("7") + "</w:fldSimple>") +
        p("", r("第一行") + "<w:r><w:br/></w:r>" + r("第二行")) + p("", r("# 不是标题 *也不是强调* [括号]")) +
        p("", r("1. 不是列表")) + p("", r("   ")) + p("<w:pStyle w:val=\"Loop\"/>", r("循环样式不卡住")) +
        p("", r("粗体", "<w:rStyle w:val=\"Strong\"/>") + r("关掉", "<w:rStyle w:val=\"Strong\"/><w:b w:val=\"0\"/>"));
    return docx(body);
}

// Inserted text stays and deleted text goes. The HYPERLINK field's result becomes a link, and the
// PAGE field keeps its cached 7. The break becomes a backslash line end. The leading # and 1., and
// the * and [ ] inside the text, are escaped. The all-space paragraph disappears. The run with w:b
// val 0 loses the bold its Strong style gives.
TEST(ConvertDocx, TrackedChangesFieldsBreaksAndEscaping) {
    std::string md = md_of(convert::docx_to_markdown(tracked_docx()));
    EXPECT_EQ(md,
              "保留插入\n\n"
              "[字段链接](https://tandrel.example/x)7\n\n"
              "第一行\\\n第二行\n\n"
              "\\# 不是标题 \\*也不是强调\\* \\[括号\\]\n\n"
              "1\\. 不是列表\n\n"
              "循环样式不卡住\n\n"
              "**粗体**关掉\n");
}

// ------------------------------------------------------------------ XLSX

const char* kRelsHead =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
// The root relationship with a %s placeholder for the main part's path. It is shared by the
// workbook, presentation and small Office fixtures below.
const char* kRootRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="%s"/></Relationships>)";

// Replaces the first %s only; the template holds exactly one. So root_rels("xl/workbook.xml")
// gives a relationship whose Target is that path.
std::string root_rels(const std::string& target) {
    std::string s = kRootRels;
    s.replace(s.find("%s"), 2, target);
    return s;
}

// Builds a two-sheet workbook. date1904 switches the date system, and sheet1 and sheet2 are the
// contents of the two worksheet parts; either may be empty. The shared strings and styles parts
// are the same for every call.
std::string xlsx(bool date1904, const std::string& sheet1, const std::string& sheet2) {
    const char* ns =
        R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    // The workbook lists the second part first, under a name holding a pipe. The expected output
    // follows this list, so order comes neither from sheetId nor from part names.
    std::string wb =
        std::string("<workbook ") + ns + ">" + (date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>") +
        R"(<sheets><sheet name="销售|汇总" sheetId="2" r:id="rId2"/><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    // rId1 is relative to xl/, while rId2 is absolute from the package root. Both forms must
    // resolve to the worksheet parts.
    std::string rels =
        std::string(kRelsHead) +
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
    // Shared string 2 is rich text split over two runs, with a phonetic guide in rPh. It is
    // expected as the runs joined, with the guide left out. Cells pick strings by index, 0 to 3.
    std::string sst =
        std::string("<sst ") + ns +
        R"(><si><t>产品</t></si><si><t>日期</t></si><si><r><t>富</t></r><r><t>文本</t></r><rPh><t>ふりがな</t></rPh></si><si><t>数量</t></si></sst>)";
    // Cell style index s picks the s-th xf of cellXfs: 0 is general, 1 built-in 14, 2 the custom
    // date and time 164, 3 built-in 10, 4 the currency format 165 and 5 built-in 3. The expected
    // rows show what each gives; for example, s="3" turns 0.125 into 12.50%.
    std::string styles =
        std::string("<styleSheet ") + ns +
        R"(><numFmts><numFmt numFmtId="164" formatCode="yyyy/m/d h:mm"/><numFmt numFmtId="165" formatCode="&quot;¥&quot;#,##0.00"/></numFmts>
<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="10"/><xf numFmtId="165"/><xf numFmtId="3"/></cellXfs></styleSheet>)";
    // A "</sheetData>…<sheetData>" inside the data puts elements after the cells.
    auto ws = [&](const std::string& data) {
        // Wraps the rows in one sheetData element. The loop then erases each empty
        // "<sheetData></sheetData>" pair, whose 11 plus 12 characters make the 23 erased.
        std::string w = std::string("<worksheet ") + ns + "><sheetData>" + data + "</sheetData></worksheet>";
        // Two inputs leave such a pair. Empty data leaves a worksheet with no sheetData at all.
        // Data ending in "<sheetData>" would otherwise keep a second, empty sheetData after the
        // merge cells.
        for (size_t p; (p = w.find("<sheetData></sheetData>")) != std::string::npos;) w.erase(p, 23);
        return w;
    };
    return make_zip({{"_rels/.rels", root_rels("xl/workbook.xml")},
                     {"xl/workbook.xml", wb},
                     {"xl/_rels/workbook.xml.rels", rels},
                     {"xl/sharedStrings.xml", sst},
                     {"xl/styles.xml", styles},
                     {"xl/worksheets/sheet1.xml", ws(sheet1)},
                     {"xl/worksheets/sheet2.xml", ws(sheet2)}});
}

// Rows start at column B, so column A never appears in the output. E is the widest column, so
// every row has four cells. The merge C6:D6 sits after the cells because sheetData is closed and
// reopened at the end.
std::string sales_sheet() {
    return
        R"(<row r="2"><c r="B2" t="s"><v>0</v></c><c r="C2" t="s"><v>1</v></c><c r="D2" t="s"><v>3</v></c></row>
<row r="3"><c r="B3" t="s"><v>2</v></c><c r="C3" s="1"><v>45292</v></c><c r="D3"><f>SUM(D4:D5)</f><v>0.30000000000000004</v></c></row>
<row r="4"><c r="B4" t="inlineStr"><is><t>内联</t></is></c><c r="C4" s="2"><v>45292.5</v></c><c r="D4" s="3"><v>0.125</v></c><c r="E4" t="b"><v>1</v></c></row>
<row r="5"><c r="B5" t="e"><v>#DIV/0!</v></c><c r="C5" s="4"><v>1234567.5</v></c><c r="D5"><v>123456789012</v></c><c r="E5" s="5"><v>-1234</v></c></row>
<row r="6"><c r="B6" t="str"><f>A1&amp;"x"</f><v>文本结果</v></c><c r="C6"><f>NOW()</f></c><c r="D6"><v>1E-3</v></c></row>)"
        R"(</sheetData><mergeCells count="1"><mergeCell ref="C6:D6"/></mergeCells><sheetData>)";
}

// Serials 60 and 61 under date style 1. The 1900 system counts a 29 February 1900, so they are
// expected as 1900-02-29 and 1900-03-01.
std::string plain_sheet() {
    return R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2.5</v></c></row><row r="2"><c r="A2" s="1"><v>60</v></c><c r="B2" s="1"><v>61</v></c></row>)";
}

// Worked values: 45292 with style 1 is 2024-01-01, and 45292.5 with style 2 adds 12:00. The cached
// 0.30000000000000004 prints as 0.3, and 123456789012 in general format as 1.23457E+11. NOW() with
// no cached value is shown as its formula. D6's 1E-3 lies under the merge and comes out empty.
TEST(ConvertXlsx, SheetsInWorkbookOrderWithDatesFormulasAndMergedCells) {
    std::string md = md_of(convert::xlsx_to_markdown(xlsx(false, plain_sheet(), sales_sheet())));
    EXPECT_EQ(md,
              "## 销售|汇总\n\n"
              "| 产品 | 日期 | 数量 | |\n"
              "| --- | --- | --- | --- |\n"
              "| 富文本 | 2024-01-01 | 0.3 | |\n"
              "| 内联 | 2024-01-01 12:00 | 12.50% | TRUE |\n"
              "| #DIV/0! | ¥1,234,567.50 | 1.23457E+11 | -1,234 |\n"
              "| 文本结果 | =NOW() | | |\n\n"
              "## Sheet1\n\n"
              "| 1 | 2.5 |\n"
              "| --- | --- |\n"
              "| 1900-02-29 | 1900-03-01 |\n");
    // The 1904 system counts from 1904-01-01.
    std::string md1904 = md_of(convert::xlsx_to_markdown(xlsx(true, plain_sheet(), "")));
    // In the 1904 system serial 0 is 1904-01-01. So serial 60, through the 29 days of February
    // 1904, is 1 March, and 61 is 2 March.
    EXPECT_NE(md1904.find("| 1904-03-01 | 1904-03-02 |"), std::string::npos) << md1904;
    // An empty second sheet part still yields its heading, with nothing under it before the next
    // sheet.
    EXPECT_NE(md1904.find("## 销售|汇总\n\n## Sheet1"), std::string::npos) << md1904;
}

// ------------------------------------------------------------------ PPTX

std::string pptx(int slides) {
    const char* ns =
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
    // Every deck begins with the root relationship to the presentation part. Slide, notes and
    // relationship parts are appended as each slide is built, and the presentation part and its
    // relationships come last.
    Entries e{{"_rels/.rels", root_rels("ppt/presentation.xml")}};
    std::string ids, rels = kRelsHead;
    for (int i = 1; i <= slides; ++i) {
        // List ids start at 256, and entry i names relationship rIdi, which points at
        // slides/slidei.xml. So the list order here is plain part order.
        ids += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"rId" + std::to_string(i) + "\"/>";
        rels += "<Relationship Id=\"rId" + std::to_string(i) +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide\" "
                "Target=\"slides/slide" +
                std::to_string(i) + ".xml\"/>";
        // A title placeholder shape; its text is expected as the slide's ## heading.
        auto title_sp = [&](const std::string& t) {
            return "<p:sp><p:nvSpPr><p:cNvPr id=\"1\" name=\"T\"/><p:cNvSpPr/><p:nvPr><p:ph "
                   "type=\"title\"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>" +
                   t + "</a:t></a:r></a:p></p:txBody></p:sp>";
        };
        std::string tree;
        std::string srels = kRelsHead;
        // Slide 1 holds a body placeholder whose lvl 1 paragraphs nest under the first, including
        // a run linked through rL, plus a paragraph with buNone expected as plain text. It also
        // holds a text box with no placeholder: its first paragraph is plain, and its buAutoNum
        // paragraphs are expected numbered.
        if (i == 1) {
            tree =
                title_sp("季度回顾") +
                R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="B"/><p:cNvSpPr/><p:nvPr><p:ph idx="1"/></p:nvPr></p:nvSpPr><p:txBody>
<a:p><a:r><a:rPr b="1"/><a:t>收入</a:t></a:r><a:r><a:t>增长</a:t></a:r></a:p>
<a:p><a:pPr lvl="1"/><a:r><a:t>华东</a:t></a:r></a:p>
<a:p><a:pPr lvl="1"/><a:r><a:rPr><a:hlinkClick r:id="rL"/></a:rPr><a:t>详情</a:t></a:r></a:p>
<a:p><a:pPr><a:buNone/></a:pPr><a:r><a:t>无项目符号</a:t></a:r></a:p></p:txBody></p:sp>)"
                R"(<p:sp><p:nvSpPr><p:cNvPr id="3" name="Box"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:txBody><a:p><a:r><a:t>文本框</a:t></a:r></a:p><a:p><a:pPr><a:buAutoNum type="arabicPeriod"/></a:pPr><a:r><a:t>编号一</a:t></a:r></a:p><a:p><a:pPr><a:buAutoNum type="arabicPeriod"/></a:pPr><a:r><a:t>编号二</a:t></a:r></a:p></p:txBody></p:sp>)";
            // rN is the notes relationship. Its target climbs out of slides/ with ../ and resolves
            // to ppt/notesSlides/notesSlide1.xml.
            srels +=
                R"(<Relationship Id="rL" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/q3" TargetMode="External"/>)"
                R"(<Relationship Id="rN" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide" Target="../notesSlides/notesSlide1.xml"/>)";
            // The notes slide holds a slide-image placeholder with no text and a body placeholder
            // of two paragraphs. The expected output quotes the paragraphs as a blockquote, with
            // 备注： before the first.
            e.push_back(
                {"ppt/notesSlides/notesSlide1.xml",
                 std::string("<p:notes ") + ns +
                     R"(><p:cSld><p:spTree><p:sp><p:nvSpPr><p:cNvPr id="1" name="I"/><p:cNvSpPr/><p:nvPr><p:ph type="sldImg"/></p:nvPr></p:nvSpPr></p:sp><p:sp><p:nvSpPr><p:cNvPr id="2" name="N"/><p:cNvSpPr/><p:nvPr><p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>先讲收入</a:t></a:r></a:p><a:p><a:r><a:t>再讲成本</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:notes>)"});
        } else if (i == 2) {
            // Slide 2 holds a table in a graphic frame and a picture whose alt text is its descr.
            // The image target ../media/image2.png is expected resolved to ppt/media/image2.png.
            tree =
                title_sp("数据") +
                R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="Table"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><a:graphic><a:graphicData><a:tbl><a:tr><a:tc><a:txBody><a:p><a:r><a:t>地区</a:t></a:r></a:p></a:txBody></a:tc><a:tc><a:txBody><a:p><a:r><a:t>金额</a:t></a:r></a:p></a:txBody></a:tc></a:tr><a:tr><a:tc><a:txBody><a:p><a:r><a:t>华北</a:t></a:r></a:p></a:txBody></a:tc><a:tc><a:txBody><a:p><a:r><a:t>100</a:t></a:r></a:p></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>)"
                R"(<p:pic><p:nvPicPr><p:cNvPr id="5" name="Picture 5" descr="趋势图"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rImg"/></p:blipFill></p:pic>)";
            srels +=
                R"(<Relationship Id="rImg" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image2.png"/>)";
        } else if (i == 3) {
            // Slide 3 has no title and keeps its only text inside a group shape. The expected
            // heading is made from the slide number, ## 幻灯片 3, and the group's text is still read.
            tree =
                R"(<p:grpSp><p:sp><p:nvSpPr><p:cNvPr id="6" name="G"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:txBody><a:p><a:r><a:t>组内文字</a:t></a:r></a:p></p:txBody></p:sp></p:grpSp>)";
        } else {
            // Slides 4 and up carry only a title, so the test can write their expected Markdown in
            // a loop.
            tree = title_sp("第 " + std::to_string(i) + " 页");
        }
        srels += "</Relationships>";
        e.push_back({"ppt/slides/slide" + std::to_string(i) + ".xml",
                     std::string("<p:sld ") + ns + "><p:cSld><p:spTree>" + tree + "</p:spTree></p:cSld></p:sld>"});
        e.push_back({"ppt/slides/_rels/slide" + std::to_string(i) + ".xml.rels", srels});
    }
    rels += "</Relationships>";
    e.push_back({"ppt/presentation.xml",
                 std::string("<p:presentation ") + ns + "><p:sldIdLst>" + ids + "</p:sldIdLst></p:presentation>"});
    e.push_back({"ppt/_rels/presentation.xml.rels", rels});
    return make_zip(e);
}

// Ten slides make part names sort differently from numbers: slide10.xml comes before slide2.xml by
// name, but the expected order follows the presentation's list. Slides are separated by --- lines.
TEST(ConvertPptx, TenSlidesInOrderWithBulletsTableImageAndNotes) {
    std::string md = md_of(convert::pptx_to_markdown(pptx(10)));
    std::string want =
        "## 季度回顾\n\n"
        "- **收入**增长\n"
        "  - 华东\n"
        "  - [详情](https://example.com/q3)\n\n"
        "无项目符号\n\n"
        "文本框\n\n"
        "1. 编号一\n"
        "2. 编号二\n\n"
        "> 备注：先讲收入\n"
        ">\n"
        "> 再讲成本\n\n"
        "---\n\n"
        "## 数据\n\n"
        "| 地区 | 金额 |\n"
        "| --- | --- |\n"
        "| 华北 | 100 |\n\n"
        "![趋势图](ppt/media/image2.png)\n\n"
        "---\n\n"
        "## 幻灯片 3\n\n"
        "组内文字\n";
    // Each earlier slide's text ends in a newline, so the separator before slide i is "\n---\n\n".
    for (int i = 4; i <= 10; ++i) want += "\n---\n\n## 第 " + std::to_string(i) + " 页\n";
    EXPECT_EQ(md, want);
}

// ------------------------------------------------------------------ HTML

std::string to_gbk(const std::string& utf8) {
    // Converts UTF-8 to GB18030 for the legacy-encoding pages. A character of n UTF-8 bytes takes
    // at most 2n in GB18030 (a three-byte CJK character takes two), so twice the input plus 16 is
    // enough room.
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* dst = out.data();
    size_t out_left = out.size();
    // out_left is the room still unused after the call, so the resize below keeps exactly the
    // bytes written.
    iconv(cd, &in, &in_left, &dst, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

// A page with one instance of each construct the HTML reader treats specially. Nothing from head,
// title, style, script or noscript may appear, including the <p> inside the script's string.
std::string structure_html() {
    return R"HTML(<!DOCTYPE html><html><head><title>不要</title><style>p{color:red}</style>
<script>document.write("<p>不要</p>")</script></head><body>
<h1>会议 <b>纪要</b></h1>
<p>第一段，<strong>加粗</strong>、<em>斜体</em>、<del>删除</del>与<code>a|b</code>。
换行在中文之间不留空格。</p>
<p>Words   with
 spaces &amp; a <a href="https://example.com/x?a=1&amp;b=(2)">link</a>, <a href="javascript:alert(1)">bad</a>,
<img src="img/logo.png" alt="标志"> and <img src="data:image/png;base64,AAAA" alt="inline"><br>next line</p>
<ol start="3"><li>三<ul><li>嵌套 A</li><li>嵌套 B</li></ul></li><li>四</li></ol>
<blockquote><p>引用一</p><p>引用二</p></blockquote>
<pre><code class="language-python">def f():
    return "`"
</code></pre>
<table><thead><tr><th>名称</th><th>值</th></tr></thead><tbody><tr><td colspan="2">合并</td></tr><tr><td>x</td><td>1</td></tr></tbody></table>
<hr><p>* 不是列表</p><noscript>不要</noscript></body></html>)HTML";
}

// Expected results by case: whitespace collapses to single spaces, but a line break between two
// CJK characters is removed. &amp; and the parentheses in the href become & and %28 %29. The
// javascript: link and the data: image keep only their text and alt. br gives a backslash line
// end, and items under "3. " are indented three spaces. colspan="2" yields the cell plus an empty
// one, and a leading * is escaped.
TEST(ConvertHtml, StructureEmphasisCodeListsAndTables) {
    std::string md = md_of(convert::html_to_markdown(structure_html()));
    EXPECT_EQ(md,
              "# 会议 **纪要**\n\n"
              "第一段，**加粗**、*斜体*、~~删除~~与`a|b`。换行在中文之间不留空格。\n\n"
              "Words with spaces & a [link](https://example.com/x?a=1&b=%282%29), bad, ![标志](img/logo.png) and "
              "inline\\\nnext line\n\n"
              "3. 三\n"
              "   - 嵌套 A\n"
              "   - 嵌套 B\n"
              "4. 四\n\n"
              "> 引用一\n"
              ">\n"
              "> 引用二\n\n"
              "```python\n"
              "def f():\n"
              "    return \"`\"\n"
              "```\n\n"
              "| 名称 | 值 |\n"
              "| --- | --- |\n"
              "| 合并 | |\n"
              "| x | 1 |\n\n"
              "---\n\n"
              "\\* 不是列表\n");
}

// List numbers from the page are bounded before counting: a start or value
// past what a long holds, or negative, never wraps the items after it.
TEST(ConvertHtml, ListNumbersStayInBounds) {
    // The expected numbers read as a count from the given start, each shown clamped to
    // 0..999999999. Start 999999998 gives 999999998, 999999999, then 999999999 again. Start -1
    // gives -1, 0, 1, shown as 0, 0, 1.
    struct Case {
        const char* html;
        const char* md;
    };
    const Case cases[] = {
        {R"(<ol start="77777777777777777777777777"><li>a</li><li>b</li></ol>)", "999999999. a\n999999999. b\n"},
        {R"(<ol start="999999998"><li>a</li><li>b</li><li>c</li></ol>)", "999999998. a\n999999999. b\n999999999. c\n"},
        {R"(<ol><li value="9223372036854775807">a</li><li>b</li></ol>)", "999999999. a\n999999999. b\n"},
        {R"(<ol start="-77777777777777777777777"><li>a</li><li>b</li></ol>)", "0. a\n0. b\n"},
        {R"(<ol start="-1"><li>a</li><li>b</li><li>c</li></ol>)", "0. a\n0. b\n1. c\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(md_of(convert::html_to_markdown(c.html)), c.md) << c.html;
}

// A Word list whose start value is past what an int holds counts on without
// wrapping, as the HTML list above does.
TEST(ConvertDocx, ListStartStaysInBounds) {
    // Abstract list 7 starts at a value wider than 64 bits, and num 8 reuses it with a start
    // override of 2147483647, the largest int. Every item is expected at 999999999, so counting
    // past the override does not wrap to a negative number. The paragraph between the lists is not
    // a list item.
    std::string numbering =
        R"(<w:abstractNum w:abstractNumId="7"><w:lvl w:ilvl="0"><w:start w:val="99999999999999999999"/>)"
        R"(<w:numFmt w:val="decimal"/></w:lvl></w:abstractNum><w:num w:numId="7"><w:abstractNumId w:val="7"/></w:num>)"
        R"(<w:num w:numId="8"><w:abstractNumId w:val="7"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="2147483647"/>)"
        R"(</w:lvlOverride></w:num>)";
    std::string body = li(7, 0, "a") + li(7, 0, "b") + p("", r("x")) + li(8, 0, "c") + li(8, 0, "d");
    EXPECT_EQ(md_of(convert::docx_to_markdown(docx(body, "", numbering))),
              "999999999. a\n999999999. b\n\nx\n\n999999999. c\n999999999. d\n");
}

// A page nested thousands of levels deep is refused before parsing (the
// parser's work grows with the square of the depth); what real pages do
// with tags left open, raw text and comments does not count.
TEST(ConvertHtml, DeepNestingIsRefusedEarly) {
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Depth means elements open at once after the HTML parsing rules close or ignore tags. 5,000
    // nested divs are refused and 4,000 pass, so the bound lies between. Formatting tags left open
    // and the ignored slash of <span/> still nest, so both count. Paragraphs and items close each
    // other, void elements and self-closed SVG never stay open, and text inside script, style and
    // comments holds no tags.
    struct Case {
        std::string name, html;
        bool refused;
    } cases[] = {
        {"5,000 closed divs", times("<div>", 5000) + "x" + times("</div>", 5000), true},
        {"100,000 open divs", times("<div>", 100000) + "x", true},
        {"lists in list items", times("<ul><li>", 5000) + "x", true},
        {"spans in upper case", times("<SPAN class='a>b'>", 5000) + "x", true},
        {"4,000 closed divs", times("<div>", 4000) + "x" + times("</div>", 4000), false},
        {"siblings", times("<div>x</div>", 20000), false},
        {"paragraphs left open", times("<p>x", 20000), false},
        {"items left open", "<ul>" + times("<li>x", 20000) + "</ul>", false},
        {"formatting left open", times("<font color=red><b>x", 5000), true},
        {"a slash that HTML ignores", times("<span/>", 5000), true},
        {"formatting closed", times("<b>x</b><font>y</font>", 10000), false},
        {"void elements", times("<br><img src=a><hr/>", 10000), false},
        {"closed in SVG", "<svg>" + times("<path d='M0'/>", 10000) + "</svg>", false},
        {"tags inside script, style and comments",
         "<script>" + times("<div>", 10000) + "</script><style>" + times("<div>", 10000) + "</style><!--" +
             times("<div>", 10000) + "--><p>x",
         false},
        {"a closing tag that closes what was left open inside it", times("<div><span><em>x</div>", 10000), false},
    };
    // Refused pages fail with the nesting text. The others must convert; on failure, the first 80
    // bytes of the output are printed with the case name.
    for (const auto& c : cases) {
        auto out = convert::html_to_markdown(c.html);
        if (c.refused) {
            EXPECT_EQ(out.kind, convert::DocumentOutcome::failed) << c.name;
            EXPECT_EQ(out.text, "文档嵌套过深") << c.name;
        } else {
            EXPECT_EQ(out.kind, convert::DocumentOutcome::converted) << c.name << ": " << out.text.substr(0, 80);
        }
    }
    // A refused page is not shown as its raw text either.
    Scratch s;
    // The page goes through read_as_markdown, which must fail with the format prefix rather than
    // fall back to the page's raw text.
    auto r = convert::read_as_markdown(s.write("deep.html", cases[0].html));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "无法解析 .html 文件: 文档嵌套过深");
}

// Word text below the nesting bound is never dropped with success: the
// conversion fails instead; deep nesting without text below it is no loss.
TEST(ConvertDocx, TextBelowTheNestingBoundFails) {
    // Wraps inner in levels of content controls, each a w:sdt around a w:sdtContent. close is
    // built front-first, so the tags close in reverse order.
    auto nested = [](int levels, const std::string& inner) {
        std::string open, close;
        for (int i = 0; i < levels; ++i) {
            open += "<w:sdt><w:sdtContent>";
            close = "</w:sdtContent></w:sdt>" + close;
        }
        return open + inner + close;
    };
    // 60 levels keep the text, while 70 levels with text at the bottom fail, so the Word bound
    // lies between 60 and 70 levels of content controls.
    EXPECT_EQ(md_of(convert::docx_to_markdown(docx(nested(60, p("", r("深处的文字")))))), "深处的文字\n");
    auto deep = convert::docx_to_markdown(docx(p("", r("前面")) + nested(70, p("", r("深处的文字")))));
    EXPECT_EQ(deep.kind, convert::DocumentOutcome::failed);
    EXPECT_EQ(deep.text, "文档嵌套过深");
    // Nested runs in a paragraph, and a nested table cell, likewise.
    std::string runs = "<w:p>";
    // Seventy nested insertions inside one paragraph. The run below the bound holds text, so this
    // also fails.
    for (int i = 0; i < 70; ++i) runs += "<w:ins>";
    runs += r("行内深处");
    for (int i = 0; i < 70; ++i) runs += "</w:ins>";
    runs += "</w:p>";
    EXPECT_EQ(convert::docx_to_markdown(docx(runs)).text, "文档嵌套过深");
    // The same depth around an empty paragraph loses nothing, so the conversion succeeds with only
    // the paragraph before it.
    EXPECT_EQ(md_of(convert::docx_to_markdown(docx(p("", r("只有这段")) + nested(70, "<w:p/>")))), "只有这段\n");
}

const std::string kLegacyText =
    "联系人管理系统的会议记录：今天我们讨论了客户关系维护、项目进度安排以及下一步的行动计划。";

// The text in GBK declared in a meta tag, twice in GBK undeclared, and
// "Hi" in UTF-16 with a byte-order mark.
std::vector<std::string> legacy_htmls() {
    // The GBK bytes are declared as gb2312 through the meta tag.
    std::string declared =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"></head><body><p>" +
        to_gbk(kLegacyText) + "</p></body></html>";
    // No declaration here, so the reader has to tell the encoding from the bytes themselves. The
    // text is doubled.
    std::string undeclared = "<html><body><p>" + to_gbk(kLegacyText + kLegacyText) + "</p></body></html>";
    // UTF-16 little-endian: the byte-order mark FF FE, then each ASCII character as its byte
    // followed by a zero byte.
    std::string u16 = "\xFF\xFE";
    for (char c : std::string("<p>Hi</p>")) {
        u16 += c;
        u16 += '\0';
    }
    return {declared, undeclared, u16};
}

// All three pages are expected back as UTF-8 Markdown, the UTF-16 page as a plain Hi.
TEST(ConvertHtml, LegacyChineseEncodings) {
    auto pages = legacy_htmls();
    EXPECT_EQ(md_of(convert::html_to_markdown(pages[0])), kLegacyText + "\n");
    EXPECT_EQ(md_of(convert::html_to_markdown(pages[1])), kLegacyText + kLegacyText + "\n");
    EXPECT_EQ(md_of(convert::html_to_markdown(pages[2])), "Hi\n");
}

// ------------------------------------------------------------------ PDF

using testsupport::pdf_file;

// An uncompressed PDF stream whose /Length is the exact byte count of data.
std::string stream(const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// CJK text shown through a Type0 font whose ToUnicode map gives CID n the
// n-th code point of `chars`.
struct CjkFont {
    // CID n maps to chars[n - 1]; CID 0 is never used. The list grows as hex() meets new
    // characters, so cmap() must run only after every hex() call on the same font.
    std::vector<char32_t> chars;
    // Writes utf8 as a hex string of two-byte CIDs for the Identity-H font, giving each character
    // the CID of its first appearance. On a fresh font, hex("会议会") registers two characters and
    // returns <000100020001>.
    std::string hex(const std::string& utf8) {
        std::string out = "<";
        std::u32string u;
        for (size_t i = 0; i < utf8.size();) {
            unsigned char c = utf8[i];
            // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below
            // 0xF0 three, otherwise four. 0x3F >> (len - 1) keeps the lead byte's payload bits:
            // 0x1F for two bytes, 0x0F for three and 0x07 for four.
            int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
            for (int k = 1; k < len; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
            i += len;
            auto it = std::find(chars.begin(), chars.end(), cp);
            // Computed before push_back. For a new character it equals the current size plus one,
            // the position the character is about to take.
            size_t cid = (it - chars.begin()) + 1;
            if (it == chars.end()) chars.push_back(cp);
            char buf[8];
            std::snprintf(buf, sizeof buf, "%04zX", cid);
            out += buf;
        }
        return out + ">";
    }
    // The ToUnicode CMap: one bfchar line per CID from <0001> upward, mapping it to its character
    // in UTF-16BE.
    std::string cmap() const {
        std::string m =
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def "
            "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
            std::to_string(chars.size()) + " beginbfchar\n";
        for (size_t i = 0; i < chars.size(); ++i) {
            // The destination in UTF-16BE: a surrogate pair beyond U+FFFF.
            char buf[48];
            unsigned c = static_cast<unsigned>(chars[i]);
            // Example for U+1F600: 0x1F600 - 0x10000 = 0xF600. Its top ten bits, 0x3D, give D83D,
            // and its low ten bits, 0x200, give DE00, so the destination reads <D83DDE00>.
            if (c > 0xFFFF)
                std::snprintf(buf, sizeof buf, "<%04zX> <%04X%04X>\n", i + 1, 0xD800 + ((c - 0x10000) >> 10),
                              0xDC00 + ((c - 0x10000) & 0x3FF));
            else
                std::snprintf(buf, sizeof buf, "<%04zX> <%04X>\n", i + 1, c);
            m += buf;
        }
        return m + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    }
};

// A two-page PDF. The references assume objects numbered from 1 by their position in the list: 5 0
// R is Helvetica, 6 the CJK font, 7 and 8 the page contents, and 9 to 11 the CID font, its CMap
// and its descriptor.
std::string two_page_pdf() {
    CjkFont cjk;
    // Page 1: sizes 24, 16 and 12 are expected as #, ## and body text. "contin-" and "ues" on the
    // next line are joined into one word. The \225 lines are expected as list items. The lone "1"
    // at the page foot, at size 10, is expected dropped.
    std::string page1 =
        "BT /F1 24 Tf 72 760 Td (Annual Report) Tj ET\n"
        "BT /F1 16 Tf 72 720 Td (Introduction) Tj ET\n"
        "BT /F1 12 Tf 72 690 Td (The quick brown fox jumps over the lazy dog near the river bank and then it contin-) "
        "Tj "
        "0 -14 Td (ues running across the wide open field until the sun goes down over the far hills.) Tj "
        "0 -14 Td (It rested.) Tj ET\n"
        "BT /F1 12 Tf 72 630 Td (\\225 First point) Tj 0 -14 Td (\\225 Second point) Tj ET\n"
        "BT /F1 10 Tf 300 40 Td (1) Tj ET\n";
    // The hex calls here register every CJK character before cjk.cmap() is called in the object
    // list below. The two CJK lines are expected joined without a space, and the "1." lines as a
    // numbered list.
    std::string page2 =
        "BT /F1 16 Tf 72 760 Td (Details) Tj ET\n"
        "BT /F2 12 Tf 72 730 Td " +
        cjk.hex("联系人管理系统的会议记录今天我们讨论了") + " Tj 0 -14 Td " + cjk.hex("客户关系维护。") +
        " Tj ET\n"
        "BT /F1 12 Tf 72 680 Td (1. Call the client) Tj 0 -14 Td (2. Send the offer) Tj ET\n";
    // Both pages share one resource dictionary naming the two fonts.
    std::string res = "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >>";
    return pdf_file({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] " + res + " /Contents 7 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] " + res + " /Contents 8 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /Identity-H /DescendantFonts [9 0 R] "
        "/ToUnicode 10 0 R >>",
        stream(page1),
        stream(page2),
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /FontDescriptor 11 0 R /DW 1000 >>",
        stream(cjk.cmap()),
        "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent "
        "880 /Descent -120 /CapHeight 700 /StemV 80 >>",
    });
}

TEST(ConvertPdf, TwoPagesWithHeadingsParagraphsListsAndCjk) {
    std::string md = md_of(convert::pdf_to_markdown(two_page_pdf()));
    EXPECT_EQ(md,
              "# Annual Report\n\n"
              "## Introduction\n\n"
              "The quick brown fox jumps over the lazy dog near the river bank and then it continues running across "
              "the wide open field until the sun goes down over the far hills. It rested.\n\n"
              "- First point\n"
              "- Second point\n\n"
              "## Details\n\n"
              "联系人管理系统的会议记录今天我们讨论了客户关系维护。\n\n"
              "1. Call the client\n"
              "2. Send the offer\n");
}

TEST(ConvertPdf, NoTextNotPdfAndBrokenPdf) {
    std::string blank = pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
                                  stream("0 0 m 100 100 l S")});
    // A page that only draws a path has no text to extract. It fails with the text that suggests
    // text recognition first.
    auto o = convert::pdf_to_markdown(blank);
    EXPECT_EQ(o.kind, convert::DocumentOutcome::failed);
    EXPECT_EQ(o.text, "PDF 中没有可提取的文字（可能是扫描件或图片，需要先进行文字识别）");
    // Bytes that are not a PDF give no_result rather than failed; a PDF header followed by garbage
    // fails.
    EXPECT_EQ(convert::pdf_to_markdown("just text").kind, convert::DocumentOutcome::no_result);
    EXPECT_EQ(convert::pdf_to_markdown("%PDF-1.4\ngarbage").kind, convert::DocumentOutcome::failed);
}

// ------------------------------------------------------------------ engine

const char* kSupportedList = "md, txt, docx, pdf, html, xlsx, pptx";

// Extension matching ignores ASCII case and maps markdown to md and htm to html. A full-width ｍｄ,
// a trailing space, an empty extension and doc all give other.
TEST(ConvertEngine, FormatsFromExtensions) {
    struct Case {
        const char* ext;
        const char* want;
    } cases[] = {{"md", "md"},     {"MarkDown", "md"}, {"txt", "txt"},   {"DOCX", "docx"}, {"pdf", "pdf"},
                 {"htm", "html"},  {"HTML", "html"},   {"xlsx", "xlsx"}, {"pptx", "pptx"}, {"", "other"},
                 {"doc", "other"}, {"ｍｄ", "other"},  {"md ", "other"}};
    for (const auto& c : cases) EXPECT_STREQ(convert::SourceFormat::from_extension(c.ext).name(), c.want) << c.ext;
    // The table converts to JSON in declaration order. md and txt are marked as read directly, and
    // every other format as going through the converter.
    auto table = convert::supported_formats();
    nlohmann::ordered_json j = table;
    EXPECT_EQ(
        j.dump(),
        R"([{"extension":"md","label":"Markdown","via_converter":false},{"extension":"txt","label":"纯文本","via_converter":false},)"
        R"({"extension":"docx","label":"Word 文档","via_converter":true},{"extension":"pdf","label":"PDF","via_converter":true},)"
        R"({"extension":"html","label":"HTML","via_converter":true},{"extension":"xlsx","label":"Excel","via_converter":true},)"
        R"({"extension":"pptx","label":"PowerPoint","via_converter":true}])");
}

TEST(ConvertEngine, ReadAsMarkdownByExtension) {
    Scratch s;
    auto ok = [](const std::string& path) {
        auto r = convert::read_as_markdown(path);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_text());
        return r.ok() ? r.value() : convert::ConvertResult{};
    };
    // A Markdown file passes through unchanged, its *raw* included, and the digest is taken over
    // the file's bytes.
    auto readme = ok(s.write("README.MD", "# 标题\n*raw*"));
    EXPECT_EQ(readme.markdown, "# 标题\n*raw*");
    EXPECT_STREQ(readme.source_format.name(), "md");
    EXPECT_EQ(readme.source_sha1, convert::sha1_hex("# 标题\n*raw*"));
    EXPECT_GT(readme.source_mtime_unix_ms, 0);
    EXPECT_STREQ(ok(s.write("notes.markdown", "x")).source_format.name(), "md");

    // Invalid UTF-8 in a text file: the lone \xFF and the cut-off \xE4\xB8 each become one U+FFFD.
    // This does not count as a fallback.
    auto bad = ok(s.write("bad.txt",
                          "a\xFF"
                          "b\xE4\xB8"));
    EXPECT_EQ(bad.markdown,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_STREQ(bad.source_format.name(), "txt");
    EXPECT_FALSE(bad.fallback_used);
    EXPECT_FALSE(bad.fallback_reason.has_value());

    // The JSON keeps field order and writes an absent fallback_reason as null.
    auto empty = ok(s.write("empty.md", ""));
    EXPECT_EQ(empty.markdown, "");
    EXPECT_EQ(empty.source_sha1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    auto json = convert::write_result_json(empty);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(
        *json,
        R"({"markdown":"","source_format":"md","source_sha1":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","source_mtime_unix_ms":)" +
            std::to_string(empty.source_mtime_unix_ms) + R"(,"fallback_used":false,"fallback_reason":null})");

    // An upper-case .HTM is still read as HTML and converted.
    auto page = ok(s.write("page.HTM", "<p>Hello <b>world</b></p>"));
    EXPECT_STREQ(page.source_format.name(), "html");
    EXPECT_EQ(page.markdown, "Hello **world**\n");

    // Modification time before 1970 reads as 0.
    std::string old = s.write("old.md", "x");
    // Both timestamps are set to one day before 1970.
    struct timespec times[2] = {{-86400, 0}, {-86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
    EXPECT_EQ(ok(old).source_mtime_unix_ms, 0);
    // A missing file also reads as 0 rather than failing.
    EXPECT_EQ(convert::mtime_unix_ms((s.dir / "missing").string()), 0);
}

TEST(ConvertEngine, FailureTexts) {
    Scratch s;
    auto err = [](const std::string& path) {
        auto r = convert::read_as_markdown(path);
        EXPECT_FALSE(r.ok());
        return r.ok() ? std::string() : r.error().to_text();
    };
    std::string list = kSupportedList;
    // With no extension, a trailing dot or a name that starts with a dot, the reported extension
    // is the bare "." followed by the list of supported formats.
    EXPECT_EQ(err(s.write("data", "x")), "不支持的格式: . (支持: " + list + ")");
    EXPECT_EQ(err(s.write("data.", "x")), "不支持的格式: . (支持: " + list + ")");
    EXPECT_EQ(err(s.write(".bashrc", "x")), "不支持的格式: . (支持: " + list + ")");
    // The extension is lowercased in the message.
    EXPECT_EQ(err(s.write("archive.ZIP", "x")), "不支持的格式: .zip (支持: " + list + ")");
    // For a missing file, the read failure is reported even under an unsupported extension.
    EXPECT_EQ(err((s.dir / "missing.zip").string()), "读取失败: No such file or directory");
    EXPECT_EQ(err((s.dir / "missing.md").string()), "读取失败: No such file or directory");
    // A path ending in a slash names the directory itself.
    EXPECT_EQ(err(s.dir.string() + "/"), "读取失败: Is a directory");
    // Bytes that are not a zip archive, or a damaged one, give the unrecognised-document text
    // after a full-width colon. A readable archive with broken XML gives the part's name after an
    // ASCII colon.
    EXPECT_EQ(err(s.write("fake.docx", "not a zip")),
              "无法解析 .docx 文件：转换器未能识别该文档（可能已损坏、加密，或是不支持的新版格式）");
    EXPECT_EQ(err(s.write("fake.PPTX", "PK\x03\x04 broken")),
              "无法解析 .pptx 文件：转换器未能识别该文档（可能已损坏、加密，或是不支持的新版格式）");
    EXPECT_EQ(err(s.write("broken.docx", make_zip({{"word/document.xml", "<w:document><w:body>"}}))),
              "无法解析 .docx 文件: word/document.xml 不是有效的 XML");
    EXPECT_EQ(err(s.write("scan.pdf", "%PDF-1.4\ngarbage")),
              "无法解析 .pdf 文件: 无法打开 PDF 文档（文件已损坏或需要密码）");
}

TEST(ConvertEngine, HtmlFallbackKeepsRawText) {
    // The fallback keeps the HTML markup as it is, only replacing the invalid byte with U+FFFD. It
    // passes the digest, time and reason through unchanged.
    auto r = convert::plain_text_fallback("<p>a &amp; b\xFF</p>", convert::SourceFormat{convert::SourceFormat::html},
                                          "abc", 5, "no converter matched");
    EXPECT_EQ(r.markdown, "<p>a &amp; b\xEF\xBF\xBD</p>");
    EXPECT_TRUE(r.fallback_used);
    EXPECT_EQ(r.fallback_reason, "no converter matched");
    EXPECT_EQ(r.source_sha1, "abc");
    EXPECT_EQ(r.source_mtime_unix_ms, 5);
}

// Each maximal invalid stretch becomes one U+FFFD. A truncated four-byte sequence is one stretch.
// A byte that cannot continue at its place is one each: A0 after ED, and the never-valid C0. F4
// followed by 90 would exceed U+10FFFF, so all four bytes count.
TEST(ConvertEngine, Utf8LossyReplacesEachInvalidSequence) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"ok 中文", "ok 中文"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                          // cut-off emoji: one
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"a\x80"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(convert::utf8_lossy(c.in), c.want);
}

TEST(ConvertEngine, ResultJsonReadBack) {
    // A leading space and a trailing newline are accepted, fields may come in any order, and
    // unknown fields are ignored. A missing fallback_reason reads as none, and a negative time is
    // kept.
    auto r = convert::read_result_json(
        " {\"fallback_used\":true,\"extra\":[1],\"source_mtime_unix_ms\":-5,\"source_sha1\":\"s\","
        "\"source_format\":\"html\",\"markdown\":\"m\"}\n");
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    EXPECT_EQ(r->markdown, "m");
    EXPECT_STREQ(r->source_format.name(), "html");
    EXPECT_EQ(r->source_mtime_unix_ms, -5);
    EXPECT_TRUE(r->fallback_used);
    EXPECT_FALSE(r->fallback_reason.has_value());
    const std::string good =
        R"({"markdown":"m","source_format":"md","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false,"fallback_reason":null})";
    EXPECT_TRUE(convert::read_result_json(good).ok());
    // Each malformed object fails with a message that names the field or the value and the type
    // expected.
    struct Case {
        std::string text, want;
    } cases[] = {
        {R"({"source_format":"md","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false})",
         "missing field `markdown`"},
        {R"({"markdown":"a","markdown":"b","source_format":"md","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false})",
         "duplicate field `markdown`"},
        {R"({"markdown":1,"source_format":"md","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false})",
         "invalid type: integer `1`, expected a string"},
        {R"({"markdown":"m","source_format":"doc","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false})",
         "unknown variant `doc`, expected one of `md`, `txt`, `docx`, `pdf`, `html`, `xlsx`, `pptx`, `other`"},
        {R"({"markdown":"m","source_format":"md","source_sha1":"s","source_mtime_unix_ms":1.5,"fallback_used":false})",
         "invalid type: floating point `1.5`, expected i64"},
    };
    for (const auto& c : cases) {
        auto bad = convert::read_result_json(c.text);
        ASSERT_FALSE(bad.ok()) << c.text;
        EXPECT_EQ(bad.error().to_text(), c.want);
    }
    // Anything after the object is refused, and so is an empty text.
    EXPECT_FALSE(convert::read_result_json(good + "\nmore").ok());
    EXPECT_FALSE(convert::read_result_json("").ok());
}

// ------------------------------------------------------------------ child

convert::SidecarOptions driver_child() {
    // The full driver program used as the child, so these tests run the child switch end to end.
    convert::SidecarOptions o;
    o.executable = TANDREL_INVOKE_PATH;
    return o;
}

TEST(ConvertChild, DriverRunsTheChildEndToEnd) {
    // The default time limit is 60 seconds.
    EXPECT_EQ(convert::SidecarOptions{}.timeout, std::chrono::seconds(60));
    Scratch s;
    // A file name with a space and non-ASCII characters must reach the child intact.
    std::string md = s.write("笔记 one.md", "# 你好\n");
    auto res = convert::convert_external_file_via_sidecar(md, driver_child());
    ASSERT_TRUE(res.ok()) << res.error().to_text();
    EXPECT_EQ(res->markdown, "# 你好\n");
    EXPECT_EQ(res->source_sha1, convert::sha1_hex("# 你好\n"));

    std::string docx_path = s.write("doc.docx", heading_docx());
    auto d = convert::convert_external_file_via_sidecar(docx_path, driver_child());
    ASSERT_TRUE(d.ok()) << d.error().to_text();
    EXPECT_EQ(d->markdown, "# 标题\n\n正文\n");
    EXPECT_STREQ(d->source_format.name(), "docx");

    // The child's own failure text arrives behind the prefix 转换器无法解析该文件: .
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar(s.write("a.zip", "x"), driver_child())),
              std::string("转换器无法解析该文件: 不支持的格式: .zip (支持: ") + kSupportedList + ")");
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar((s.dir / "gone.pdf").string(), driver_child())),
              "转换器无法解析该文件: 读取失败: No such file or directory");
    EXPECT_EQ(
        failure(convert::convert_external_file_via_sidecar(s.write("x.pptx", "zzz"), driver_child())),
        "转换器无法解析该文件: 无法解析 .pptx 文件：转换器未能识别该文档（可能已损坏、加密，或是不支持的新版格式）");
}

// A conversion hands at most 5 MB of Markdown to the page: the child refuses
// more before it writes a result, and the parent passes its words on.
TEST(ConvertChild, MarkdownAboveTheCapIsRefusedInTheChild) {
    Scratch s;
    const size_t cap = convert::kMaxMarkdownBytes;
    // A text file of exactly kMaxMarkdownBytes converts; one byte more is refused, with the size
    // in the message.
    auto at_cap = convert::read_as_markdown(s.write("at.txt", std::string(cap, 'a')));
    ASSERT_TRUE(at_cap.ok()) << at_cap.error().to_text();
    EXPECT_EQ(at_cap->markdown.size(), cap);
    auto past = convert::read_as_markdown(s.write("past.txt", std::string(cap + 1, 'a')));
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().to_text(), "文档转换结果过大（5.0 MB），请拆分后再转换");

    // A small Word file that inflates: 120 paragraphs of 16,000 characters.
    std::string body;
    // 16,000 copies of a three-byte character make 48,000 bytes per paragraph. 120 paragraphs give
    // 5,760,000 bytes plus the blank lines between them. The expected message shows this as 5.5
    // MB, so the size is divided by 1,048,576.
    const std::string line = [] {
        std::string l;
        for (int i = 0; i < 16000; ++i) l += "字";
        return l;
    }();
    for (int i = 0; i < 120; ++i) body += p("", r(line));
    const std::string bomb = docx(body);
    // The compressed package stays under 200 KiB, so only the converted text crosses the cap.
    EXPECT_LT(bomb.size(), 200u * 1024);
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar(s.write("bomb.docx", bomb), driver_child())),
              "文档转换结果过大（5.5 MB），请拆分后再转换");
}

// Runs the driver with the child switch directly. It must exit 0, print the result JSON as one
// line, and skip the program's normal start-up.
TEST(ConvertChild, ExitStatusesOfTheChildSwitch) {
    testsupport::TempHome home;
    Scratch s;
    std::string md = s.write("n.md", "text");
    int status = -1;
    std::string out = testsupport::run_driver(home.path(), "", &status, "--md-convert-sidecar '" + md + "'");
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(out.empty());
    // The only newline is the last character.
    EXPECT_EQ(out.find('\n'), out.size() - 1);  // one line
    auto r = convert::read_result_json(out);
    ASSERT_TRUE(r.ok()) << out;
    EXPECT_EQ(r->markdown, "text");
    // No start-up happened: no data folder, no boot.log.
    EXPECT_FALSE(fs::exists(home.data_dir() / "boot.log"));

    // An unsupported format exits with status 1 and writes nothing to standard output.
    out = testsupport::run_driver(home.path(), "", &status, "--md-convert-sidecar '" + md + ".zip'");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "");
}

// The shared libraries a program loads at start, as the dynamic loader lists them.
std::string loaded_libraries(const std::string& program) {
    std::string out;
    // ldd lists what the dynamic loader would load, with its errors merged into the text. If popen
    // fails, the result is empty.
    if (FILE* f = ::popen(("ldd '" + program + "' 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

TEST(ConvertChild, TheLeanChildConvertsWithoutLoadingTheGui) {
    Scratch s;
    convert::SidecarOptions lean;
    lean.executable = TANDREL_CONVERT_PATH;
    std::string docx_path = s.write("报告.docx", heading_docx());
    auto d = convert::convert_external_file_via_sidecar(docx_path, lean);
    ASSERT_TRUE(d.ok()) << d.error().to_text();
    EXPECT_EQ(d->markdown, "# 标题\n\n正文\n");
    EXPECT_STREQ(d->source_format.name(), "docx");
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar(s.write("a.zip", "x"), lean)),
              std::string("转换器无法解析该文件: 不支持的格式: .zip (支持: ") + kSupportedList + ")");

    std::string libs = loaded_libraries(TANDREL_CONVERT_PATH);
    // Confirms that ldd's listing is real, so the absence checks below cannot pass on an empty or
    // failed listing.
    ASSERT_NE(libs.find("libc.so"), std::string::npos) << libs;
    for (const char* gui : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libsoup", "libayatana", "libnotify"})
        EXPECT_EQ(libs.find(gui), std::string::npos) << gui << " is loaded:\n" << libs;

    // Without the switch it only says how it is used.
    int status = std::system((std::string("'") + TANDREL_CONVERT_PATH + "' >/dev/null 2>&1").c_str());
    // Run with no arguments, the child is expected to exit with status 64.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 64) << status;
}

// Every conversion pays the child's start: the libraries only the Office
// readers use (libzip, and OpenSSL's libcrypto that it brings) are loaded
// when an Office file is opened, not at start.
TEST(ConvertChild, TheLeanChildStartsWithoutTheOfficeLibraries) {
    std::string libs = loaded_libraries(TANDREL_CONVERT_PATH);
    // libpoppler must be listed at start; this also shows the listing worked before checking what
    // is absent.
    ASSERT_NE(libs.find("libpoppler"), std::string::npos) << libs;
    for (const char* later : {"libzip", "libcrypto", "libbz2"})
        EXPECT_EQ(libs.find(later), std::string::npos) << later << " is loaded at start:\n" << libs;
    // libzip still comes when needed, and the digest is the same without
    // the shared libcrypto.
    Scratch s;
    convert::SidecarOptions lean;
    lean.executable = TANDREL_CONVERT_PATH;
    // An Office file still converts, so libzip is found once it is needed.
    auto d = convert::convert_external_file_via_sidecar(s.write("a.docx", heading_docx()), lean);
    ASSERT_TRUE(d.ok()) << d.error().to_text();
    EXPECT_EQ(d->markdown, "# 标题\n\n正文\n");
    auto md = convert::convert_external_file_via_sidecar(s.write("b.md", "# 你好\n"), lean);
    ASSERT_TRUE(md.ok()) << md.error().to_text();
    EXPECT_EQ(md->source_sha1, convert::sha1_hex("# 你好\n"));
}

// child_program returns the lean child beside the running program only when that is a file that
// may be run. A directory of that name, a file without execute permission, or no such file leaves
// the running program itself.
TEST(ConvertChild, TheProgramStartsTheLeanChildFromItsOwnFolder) {
    Scratch s;
    std::string program = s.write("with/tandrel", "#!/bin/sh\n");
    std::string lean = s.write("with/tandrel-convert", "#!/bin/sh\n");
    std::string alone = s.write("alone/tandrel", "#!/bin/sh\n");
    fs::create_directories(s.dir / "dir-named" / "tandrel-convert");
    std::string beside_dir = s.write("dir-named/tandrel", "#!/bin/sh\n");
    std::string not_exec = s.write("plain/tandrel", "#!/bin/sh\n");
    s.write("plain/tandrel-convert", "#!/bin/sh\n");
    for (const auto& f : {program, lean, alone, beside_dir, not_exec}) ::chmod(f.c_str(), 0755);
    ::chmod((s.dir / "plain" / "tandrel-convert").c_str(), 0644);
    struct Case {
        const char* what;
        std::string running, want;
    } cases[] = {
        {"the lean child beside the program", program, lean},
        {"no lean child: the program itself", alone, alone},
        {"a folder of that name is no program", beside_dir, beside_dir},
        {"a file that may not be run is no program", not_exec, not_exec},
        {"the lean child itself", lean, lean},
    };
    for (const auto& c : cases) EXPECT_EQ(convert::child_program(c.running), c.want) << c.what;
}

TEST(ConvertChild, ProtocolFailures) {
    Scratch s;
    auto run = [&](const std::string& script) {
        return failure(convert::convert_external_file_via_sidecar("/any/path.md", script_child(s, script)));
    };
    // A child that exits 0 with no output fails at parsing, and the message quotes the child's
    // output, empty here.
    std::string empty = run("exit 0");
    EXPECT_EQ(empty.rfind("转换结果解析失败: ", 0), 0u) << empty;
    EXPECT_NE(empty.find("（子进程输出: ）"), std::string::npos) << empty;

    const char* json =
        R"({"markdown":"m","source_format":"md","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false,"fallback_reason":null})";
    // JSON followed by another line is refused, and the quote shows both lines.
    std::string trailing = run(std::string("echo '") + json + "'; echo junk");
    EXPECT_EQ(trailing.rfind("转换结果解析失败: ", 0), 0u) << trailing;
    EXPECT_NE(trailing.find(std::string("（子进程输出: ") + json + "\njunk）"), std::string::npos) << trailing;

    // Spaces around the JSON line are accepted.
    auto ok = convert::convert_external_file_via_sidecar("/any/path.md",
                                                         script_child(s, std::string("echo '  ") + json + "  '"));
    EXPECT_TRUE(ok.ok());

    // With a non-zero exit, the child's standard error becomes the reason, with its surrounding
    // spaces trimmed; standard output is ignored.
    EXPECT_EQ(run("echo '  就是坏了 ' >&2; echo ignored; exit 3"), "转换器无法解析该文件: 就是坏了");
    // A child killed by a signal gets the abnormal-exit text, and so does one that exits non-zero
    // with nothing on standard error.
    EXPECT_EQ(run("kill -9 $$"), "转换器无法解析该文件（子进程异常退出）");
    EXPECT_EQ(run("exit 1"), "转换器无法解析该文件（子进程异常退出）");

    // A program that cannot be started reports the system's error text.
    convert::SidecarOptions missing;
    missing.executable = (s.dir / "no-such-program").string();
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar("x.md", missing)),
              "无法启动转换子进程: No such file or directory");
}

TEST(ConvertChild, ArgumentsEnvironmentAndLimits) {
    Scratch s;
    // A descriptor the application leaves inheritable must not reach the child.
    int leaked = ::open("/dev/null", O_RDONLY);
    // Opened without O_CLOEXEC, so the descriptor would cross exec unless the spawner closes it.
    ASSERT_GE(leaked, 0);
    std::string report = (s.dir / "report.txt").string();
    // The script writes its first two arguments and their count, what standard input points at,
    // whether the descriptor opened above is still open in it, and its CPU-time limit. It then
    // exits 1, so the conversion fails.
    auto o = script_child(s,
                          "{ echo \"$1|$2|$#\"; readlink /proc/$$/fd/0; "
                          "if [ -e /proc/$$/fd/" +
                              std::to_string(leaked) +
                              " ]; then echo leaked; else echo closed; fi; "
                              "ulimit -t; } > '" +
                              report + "'; exit 1");
    // Spaces, quotes, a command substitution and a glob in the path must reach the child as one
    // literal argument, untouched by any shell.
    std::string path = "/tmp/with space/$(rm -rf x)'; *.md";
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar(path, o)), "转换器无法解析该文件（子进程异常退出）");
    ::close(leaked);
    std::ifstream in(report);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // Expected report: two arguments, the switch and then the path; standard input from /dev/null;
    // the descriptor closed; and a CPU-time limit that ulimit -t reports as 65.
    EXPECT_EQ(all, "--md-convert-sidecar|" + path + "|2\n/dev/null\nclosed\n65\n");
}

// The child starts with no signal blocked and SIGPIPE at its default, whatever
// the application blocks, ignores or handles; the application's own mask is
// as it was afterwards.
TEST(ConvertChild, SignalStateOfTheApplicationDoesNotReachTheChild) {
    Scratch s;
    std::string report = (s.dir / "signals.txt").string();
    // perl (always on Debian) leaves its signal state as it got it; the
    // shell would clear the mask itself.
    std::string child = s.write("child.pl", "#!/usr/bin/perl\nopen(S, '/proc/self/status');\nopen(R, '>', '" + report +
                                                "');\nprint R grep(/^Sig(Blk|Ign):/, <S>);\nexit 1;\n");
    ::chmod(child.c_str(), 0755);
    convert::SidecarOptions o;
    o.executable = child;
    // A handler on SIGUSR1, which exec resets to the default in the child, and SIGPIPE ignored,
    // which exec keeps. The child's SIGPIPE is therefore at its default only if the spawner
    // restores it.
    struct sigaction on_usr1 = {}, old_usr1, old_pipe;
    on_usr1.sa_handler = [](int) {};
    ASSERT_EQ(::sigaction(SIGUSR1, &on_usr1, &old_usr1), 0);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
    sigset_t blocked, before, after;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigaddset(&blocked, SIGTERM);
    // SIGUSR2 and SIGTERM are blocked in this thread. A signal mask survives exec, so the child
    // starts with none blocked only if the spawner clears the mask.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar("x.md", o)), "转换器无法解析该文件（子进程异常退出）");
    ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
    // Afterwards this thread still blocks SIGUSR2 and SIGTERM, and SIGUSR1 stays unblocked.
    for (int sig : {SIGUSR2, SIGTERM}) EXPECT_TRUE(sigismember(&after, sig)) << sig;
    EXPECT_FALSE(sigismember(&after, SIGUSR1));
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    ::sigaction(SIGUSR1, &old_usr1, nullptr);

    std::ifstream in(report);
    std::string line;
    std::map<std::string, unsigned long long> masks;
    // Each /proc status line is a name, a colon and a hexadecimal mask; stoull skips the tab after
    // the colon.
    while (std::getline(in, line))
        masks[line.substr(0, line.find(':'))] = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    // Exactly the SigBlk and SigIgn lines were written.
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks["SigBlk"], 0u);
    // Bit n - 1 stands for signal n in these masks.
    EXPECT_EQ(masks["SigIgn"] & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(ConvertChild, KilledAndReapedAtTheTimeLimit) {
    Scratch s;
    std::string pidfile = (s.dir / "pid").string();
    // The script records its pid, then replaces itself with sleep through exec, so the recorded
    // pid is the process that must be killed. The limit is half a second.
    auto o = script_child(s, "echo $$ > '" + pidfile + "'; exec sleep 30", std::chrono::milliseconds(500));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar("slow.pdf", o)), "转换超时（>60s），已终止子进程");
    auto took = std::chrono::steady_clock::now() - start;
    // Ten seconds is far below the 30 the sleep would take, so the child was killed at the limit
    // rather than waited for.
    EXPECT_LT(took, std::chrono::seconds(10));
    std::ifstream in(pidfile);
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    // Killed and reaped: no such process, not even a zombie.
    EXPECT_EQ(::kill(pid, 0), -1);
    // A zombie still answers kill(pid, 0), so ESRCH also shows that the child was reaped.
    EXPECT_EQ(errno, ESRCH);
}

TEST(ConvertChild, CommandsThroughTheDriver) {
    testsupport::TempHome home;
    Scratch s;
    std::string md = s.write("a.md", "hi");
    // Four commands give four reply lines: the format list, a conversion, a missing file and a
    // call without the path key.
    std::string input =
        "convert_supported_formats\n"
        "convert_external_file {\"path\":\"" +
        md +
        "\"}\n"
        "convert_external_file {\"path\":\"" +
        (s.dir / "b.zip").string() +
        "\"}\n"
        "convert_external_file {}\n";
    std::string out = testsupport::run_driver(home.path(), input);
    std::vector<std::string> lines;
    // Splits at each newline; a final line without a newline is not collected.
    for (size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1)
        lines.push_back(out.substr(p, q - p));
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0].rfind(R"({"ok":[{"extension":"md","label":"Markdown","via_converter":false},)", 0), 0u)
        << lines[0];
    auto ok = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(ok["ok"]["markdown"], "hi");
    EXPECT_EQ(ok["ok"]["fallback_reason"], nullptr);
    EXPECT_EQ(nlohmann::json::parse(lines[2])["err"],
              std::string("转换器无法解析该文件: 读取失败: No such file or directory"));
    // A missing required key is reported as invalid arguments, naming both the key and the
    // command.
    EXPECT_EQ(nlohmann::json::parse(lines[3])["err"],
              "invalid args `path` for command `convert_external_file`: command convert_external_file missing required "
              "key path");
}

// ------------------------------------------------------------------ hostile input

TEST(ConvertHostile, OversizedZipEntryIsRefused) {
    // Just over 256 MB of spaces compress to a few hundred kilobytes.
    std::string huge((256u << 20) + 4096, ' ');
    // The archive holds only the root relationship and the document part.
    std::string bomb = make_zip({{"_rels/.rels", root_rels("word/document.xml")}, {"word/document.xml", huge}});
    // Frees the 256 MiB source before converting, so the test does not hold it and the conversion
    // at the same time.
    huge.clear();
    huge.shrink_to_fit();
    // The archive is under 5 MiB, so only the entry's size after decompression can cause the
    // refusal.
    ASSERT_LT(bomb.size(), 5u << 20);
    auto o = convert::docx_to_markdown(bomb);
    EXPECT_EQ(o.kind, convert::DocumentOutcome::failed);
    // The text names the entry that grew too large.
    EXPECT_EQ(o.text, "条目 word/document.xml 解压后过大（可能是压缩炸弹）");
}

TEST(ConvertHostile, DeepNestingIsBounded) {
    // Word: content controls nested far deeper than any real document.
    std::string open, close;
    // 20,000 content controls around one paragraph, with a paragraph of text above them.
    for (int i = 0; i < 20000; ++i) {
        open += "<w:sdt><w:sdtContent>";
        close += "</w:sdtContent></w:sdt>";
    }
    // The text below the bound is not read: the conversion fails rather
    // than leave it out.
    auto o = convert::docx_to_markdown(docx(p("", r("顶层")) + open + p("", r("深处")) + close));
    EXPECT_EQ(o.kind, convert::DocumentOutcome::failed);
    EXPECT_EQ(o.text, "文档嵌套过深");
    // HTML: nested lists and quotes; the text is kept, flattened below the bound.
    std::string html;
    // 1,000 rounds of an open list, item and quote nest 3,000 elements, fewer than the 4,000 divs
    // accepted above, so the page converts and the deepest text must survive.
    for (int i = 0; i < 1000; ++i) html += "<ul><li><blockquote>x";
    html += "底";
    auto h = convert::html_to_markdown(html);
    std::string md = md_of(h);
    EXPECT_NE(md.find("底"), std::string::npos);
    // The output is unchanged by utf8_lossy only if it is valid UTF-8, so flattening must not
    // split a multi-byte character.
    EXPECT_EQ(convert::utf8_lossy(md), md);
}

TEST(ConvertHostile, XmlEntitiesAreNotExpanded) {
    // The "billion laughs": a DTD whose entities would grow to gigabytes.
    std::string dtd = "<!DOCTYPE w:document [<!ENTITY lol \"lol\">";
    // lol1 holds ten references to lol, and each further level ten to the one below. So lol9 would
    // expand to 10^9 copies of "lol", three billion bytes.
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) dtd += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        dtd += "\">";
    }
    // An external entity naming a local file.
    dtd += "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>";
    std::string doc = "<?xml version=\"1.0\"?>" + dtd + "<w:document " + kW +
                      "><w:body><w:p><w:r><w:t>a&lol9;b&ext;c&amp;d</w:t></w:r></w:p></w:body></w:document>";
    auto o = convert::docx_to_markdown(make_zip({{"word/document.xml", doc}}));
    // Neither entity is expanded: each reference stays as literal text with its & escaped. The
    // predefined &amp; still becomes &.
    EXPECT_EQ(md_of(o), "a\\&lol9;b\\&ext;c&d\n");
}

// ------------------------------------------------------------------ faults seen in real documents

const char* kPresNs =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A slide holding only a title placeholder, which the reader writes as a ## heading.
std::string title_slide(const std::string& title) {
    return std::string("<p:sld ") + kPresNs +
           R"(><p:cSld><p:spTree><p:sp><p:nvSpPr><p:cNvPr id="1" name="T"/><p:cNvSpPr/><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>)" +
           title + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// Three slide parts; the presentation's list (when given) names them by
// relationship id under the given prefix, next to the plain numeric id.
std::string deck(const std::string& prefix, const std::vector<int>& listed, bool with_list = true) {
    // The package relationships always list all three slide parts, so only the presentation's list
    // decides which slides appear and in what order.
    Entries e{{"_rels/.rels", root_rels("ppt/presentation.xml")}};
    std::string rels = kRelsHead;
    const char* titles[] = {"一", "二", "三"};
    for (int i = 1; i <= 3; ++i) {
        rels += "<Relationship Id=\"rId" + std::to_string(i) +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide\" "
                "Target=\"slides/slide" +
                std::to_string(i) + ".xml\"/>";
        e.push_back({"ppt/slides/slide" + std::to_string(i) + ".xml", title_slide(titles[i - 1])});
    }
    std::string list;
    // prefix is bound to the relationships namespace on the presentation element. The id attribute
    // therefore has to be recognised by its namespace, not by the letter r.
    for (int n : listed)
        list += "<p:sldId id=\"" + std::to_string(255 + n) + "\" " + prefix + ":id=\"rId" + std::to_string(n) + "\"/>";
    e.push_back({"ppt/presentation.xml",
                 std::string("<p:presentation ") + kPresNs + " xmlns:" + prefix + "=\"" + kRelNs + "\">" +
                     (with_list ? "<p:sldIdLst>" + list + "</p:sldIdLst>" : "") + "</p:presentation>"});
    e.push_back({"ppt/_rels/presentation.xml.rels", rels + "</Relationships>"});
    return make_zip(e);
}

// Slide 2 is absent from {3, 1}, so it must stay out even though its part and relationship exist.
TEST(ConvertFaults, SlidesFollowThePresentationsListAndRemovedSlidesStayOut) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"moved and removed", deck("r", {3, 1}), "## 三\n\n---\n\n## 一\n"},
        {"another prefix for the relationships namespace", deck("rel", {2, 3, 1}),
         "## 二\n\n---\n\n## 三\n\n---\n\n## 一\n"},
        {"no list at all: the parts by number", deck("r", {}, false), "## 一\n\n---\n\n## 二\n\n---\n\n## 三\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(md_of(convert::pptx_to_markdown(c.bytes)), c.want) << c.what;
}

// One small document of each Office kind, with or without the content
// types part that names its main part's kind.
std::string content_types(const std::string& main, const std::string& type) {
    // The content types part, with an Override that gives main the content type ending in
    // type.main+xml.
    return R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/)" +
           main + "\" ContentType=\"application/vnd.openxmlformats-officedocument." + type + ".main+xml\"/></Types>";
}

// A small Word, Excel or PowerPoint package. Any kind other than word or sheet builds the
// presentation. typed adds the content types part.
std::string office(const std::string& kind, bool typed) {
    Entries e;
    auto add_types = [&](const std::string& main, const std::string& type) {
        // When present, the content types entry goes first.
        if (typed) e.push_back({"[Content_Types].xml", content_types(main, type)});
        e.push_back({"_rels/.rels", root_rels(main)});
    };
    if (kind == "word") {
        add_types("word/document.xml", "wordprocessingml.document");
        e.push_back({"word/document.xml",
                     std::string("<w:document ") + kW + "><w:body>" + p("", r("正文")) + "</w:body></w:document>"});
    } else if (kind == "sheet") {
        add_types("xl/workbook.xml", "spreadsheetml.sheet");
        const char* ns =
            R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
        e.push_back(
            {"xl/workbook.xml", std::string("<workbook ") + ns +
                                    R"(><sheets><sheet name="表1" sheetId="1" r:id="rId1"/></sheets></workbook>)"});
        e.push_back(
            {"xl/_rels/workbook.xml.rels",
             std::string(kRelsHead) +
                 R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"});
        e.push_back(
            {"xl/worksheets/sheet1.xml",
             std::string("<worksheet ") + ns +
                 R"(><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>名称</t></is></c></row></sheetData></worksheet>)"});
    } else {
        add_types("ppt/presentation.xml", "presentationml.presentation");
        e.push_back({"ppt/presentation.xml",
                     std::string("<p:presentation ") + kPresNs + " xmlns:r=\"" + kRelNs +
                         R"("><p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst></p:presentation>)"});
        e.push_back(
            {"ppt/_rels/presentation.xml.rels",
             std::string(kRelsHead) +
                 R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide1.xml"/></Relationships>)"});
        e.push_back({"ppt/slides/slide1.xml", title_slide("标题")});
    }
    return make_zip(e);
}

TEST(ConvertFaults, AnOfficeFileOfAnotherKindIsNotRecognised) {
    Scratch s;
    const std::map<std::string, std::pair<std::string, std::string>> kinds = {
        {"word", {"docx", "正文\n"}},
        {"sheet", {"xlsx", "## 表1\n\n| 名称 |\n| --- |\n"}},
        {"deck", {"pptx", "## 标题\n"}}};
    // Each of the three kinds is written under each of the three extensions, with and without
    // content types: 18 files, of which only the six under their own extension may convert.
    for (bool typed : {true, false}) {
        for (const auto& [kind, own] : kinds) {
            for (const auto& [other, named] : kinds) {
                const std::string& ext = named.first;
                std::string path = s.write(kind + (typed ? "-typed." : ".") + ext, office(kind, typed));
                auto res = convert::read_as_markdown(path);
                std::string what = kind + " named ." + ext + (typed ? " with content types" : "");
                // Both loops iterate the map in key order (deck, sheet, word), so kind == other
                // marks the matching extension.
                if (kind == other) {
                    ASSERT_TRUE(res.ok()) << what << ": " << res.error().to_text();
                    EXPECT_EQ(res->markdown, own.second) << what;
                    EXPECT_FALSE(res->fallback_used) << what;
                } else {
                    // In gtest, the streamed res->markdown is evaluated only when the assertion
                    // fails, that is, when the result is ok.
                    ASSERT_FALSE(res.ok()) << what << " converted to: " << res->markdown;
                    EXPECT_EQ(
                        res.error().to_text(),
                        "无法解析 ." + ext + " 文件：转换器未能识别该文档（可能已损坏、加密，或是不支持的新版格式）")
                        << what;
                }
            }
        }
    }
}

std::string elapsed_book() {
    const char* ns =
        R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    // Style index: 1 built-in 46, 2 [h]:mm:ss, 3 [h]:mm, 4 [hh]:mm, 5 [mm]:ss, 6 [ss], 7 built-in 21 (h:mm:ss).
    std::string styles =
        std::string("<styleSheet ") + ns +
        R"(><numFmts><numFmt numFmtId="164" formatCode="[h]:mm:ss"/><numFmt numFmtId="165" formatCode="[h]:mm"/><numFmt numFmtId="166" formatCode="[HH]:mm"/><numFmt numFmtId="167" formatCode="[mm]:ss"/><numFmt numFmtId="168" formatCode="[ss]"/></numFmts>
<cellXfs><xf numFmtId="0"/><xf numFmtId="46"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="167"/><xf numFmtId="168"/><xf numFmtId="21"/></cellXfs></styleSheet>)";
    // labels[0] is the header of the first column and is written into row 1 directly. Rows 2 to 8
    // take labels 1 to 7.
    const char* labels[] = {"格式", "内置", "时分秒", "时分", "双位时", "分秒", "秒", "钟点"};
    std::string data =
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>格式</t></is></c><c r="B1" t="inlineStr"><is><t>甲</t></is></c><c r="C1" t="inlineStr"><is><t>乙</t></is></c><c r="D1" t="inlineStr"><is><t>丙</t></is></c></row>)";
    for (int style = 1; style <= 7; ++style) {
        std::string row = std::to_string(style + 1);
        data +=
            "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"inlineStr\"><is><t>" + labels[style] + "</t></is></c>";
        // The values are in days: 1.5 is 36 hours, 2.0625 is 49 hours 30 minutes, and 0.25 is 6
        // hours.
        const char* values[] = {"1.5", "2.0625", "0.25"};
        for (int k = 0; k < 3; ++k)
            data += "<c r=\"" + std::string(1, char('B' + k)) + row + "\" s=\"" + std::to_string(style) + "\"><v>" +
                    values[k] + "</v></c>";
        data += "</row>";
    }
    return make_zip(
        {{"_rels/.rels", root_rels("xl/workbook.xml")},
         {"xl/workbook.xml", std::string("<workbook ") + ns +
                                 R"(><sheets><sheet name="工时" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          std::string(kRelsHead) +
              R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"},
         {"xl/styles.xml", styles},
         {"xl/worksheets/sheet1.xml",
          std::string("<worksheet ") + ns + "><sheetData>" + data + "</sheetData></worksheet>"}});
}

// Bracketed units count the whole elapsed time: [mm]:ss turns 1.5 days into 1.5 × 1440 = 2160
// minutes, and [ss] into 129600 seconds. [HH] pads to two digits, giving 06. Built-in 21 has no
// brackets and shows the time of day: 1.5 as 12:00:00 and 2.0625 as 01:30:00.
TEST(ConvertFaults, ElapsedTimeFormatsCountWholeDays) {
    EXPECT_EQ(md_of(convert::xlsx_to_markdown(elapsed_book())),
              "## 工时\n\n"
              "| 格式 | 甲 | 乙 | 丙 |\n"
              "| --- | --- | --- | --- |\n"
              "| 内置 | 36:00:00 | 49:30:00 | 6:00:00 |\n"
              "| 时分秒 | 36:00:00 | 49:30:00 | 6:00:00 |\n"
              "| 时分 | 36:00 | 49:30 | 6:00 |\n"
              "| 双位时 | 36:00 | 49:30 | 06:00 |\n"
              "| 分秒 | 2160:00 | 2970:00 | 360:00 |\n"
              "| 秒 | 129600 | 178200 | 21600 |\n"
              "| 钟点 | 12:00:00 | 01:30:00 | 06:00:00 |\n");
}

// A named HTML page with its expected Markdown, shared by the tests and by the coverage list at
// the end.
struct HtmlCase {
    const char* what;
    std::string html, want;
};

// An outer table whose cells hold blocks becomes one Markdown table, each cell's content joined by
// spaces in document order, inner tables and lists included. A one-column table has its only row
// as the header. Blocks inside a link in a heading are joined the same way.
std::vector<HtmlCase> nested_table_cases() {
    return {
        {"a saved e-mail: a layout table around the message",
         R"(<table width="100%"><tr><td><p>张经理：</p><p>附件是<b>报价</b>。</p>)"
         R"(<table border="1"><tr><th>产品</th><th>价格</th></tr><tr><td>A 型</td><td>100</td></tr></table>)"
         R"(<ul><li>周一发货</li><li>含运费</li></ul><p>此致</p></td></tr></table>)",
         "| 张经理： 附件是**报价**。 产品 价格 A 型 100 周一发货 含运费 此致 |\n| --- |\n"},
        {"a layout table of two columns with a data table in the second",
         R"(<table><tr><td><h3>菜单</h3><a href="/a">首页</a></td>)"
         R"(<td><div><span><p>正文第一段</p></span></div><table><tbody><tr><td>甲</td><td>乙</td></tr></tbody></table></td></tr></table>)",
         "| 菜单 [首页](/a) | 正文第一段 甲 乙 |\n| --- | --- |\n"},
        {"a block under an inline element in a heading", R"(<h2><a href="#x"><div>第一</div><div>第二</div></a></h2>)",
         "## [第一 第二](#x)\n"},
    };
}

TEST(ConvertFaults, HtmlTablesInsideCellsKeepTheirContentInOrder) {
    for (const auto& c : nested_table_cases()) EXPECT_EQ(md_of(convert::html_to_markdown(c.html)), c.want) << c.what;
}

// A cell spanning rows leaves an empty cell below it, so later cells keep their columns. In the
// second case, b covers column 2 in rows 1 to 3 and c covers columns 3 and 4 in rows 1 and 2. So d
// fills column 1 with three empty cells after it, and e, f and g skip column 2.
std::vector<HtmlCase> row_span_cases() {
    return {
        {"first column spans two rows",
         "<table><tr><th>部门</th><th>姓名</th><th>电话</th></tr>"
         "<tr><td rowspan=\"2\">销售</td><td>张三</td><td>101</td></tr>"
         "<tr><td>李四</td><td>102</td></tr></table>",
         "| 部门 | 姓名 | 电话 |\n| --- | --- | --- |\n| 销售 | 张三 | 101 |\n| | 李四 | 102 |\n"},
        {"middle and last columns, with a column span",
         "<table><tr><td>a</td><td rowspan=\"3\">b</td><td colspan=\"2\" rowspan=\"2\">c</td></tr>"
         "<tr><td>d</td></tr><tr><td>e</td><td>f</td><td>g</td></tr><tr><td>h</td><td>i</td><td>j</td><td>k</td></tr></"
         "table>",
         "| a | b | c | |\n| --- | --- | --- | --- |\n| d | | | |\n| e | | f | g |\n| h | i | j | k |\n"},
        {"a span ends with its row group; rowspan 0 reaches its end",
         "<table><thead><tr><td rowspan=\"5\">x</td><td>y</td></tr></thead>"
         "<tbody><tr><td>1</td><td>2</td></tr><tr><td "
         "rowspan=\"0\">3</td><td>4</td></tr><tr><td>5</td></tr></tbody></table>",
         "| x | y |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n| | 5 |\n"},
    };
}

// In the third case, x's span stops at the end of the thead, while rowspan 0 stretches 3 to the
// end of the tbody, leaving the last row's first cell empty.
TEST(ConvertFaults, HtmlRowSpansKeepLaterCellsInTheirColumns) {
    for (const auto& c : row_span_cases()) EXPECT_EQ(md_of(convert::html_to_markdown(c.html)), c.want) << c.what;
}

// A floating text box as Word writes it: the DrawingML shape, and a VML
// copy of the same box for older readers, of which only one counts.
std::string text_box(const std::string& paragraphs) {
    // The Choice holds the box as DrawingML and the Fallback as VML with the same paragraphs. The
    // expected output holds each box paragraph once.
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:docPr id=\"3\" "
           "name=\"文本框 3\"/>"
           "<a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
           paragraphs +
           "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
           "<mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" +
           paragraphs + "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

// Text boxes in three places: in a paragraph's run, in a VML-only box holding a list item, and
// inside a table cell.
std::string text_box_docx() {
    std::string body =
        p("", r("前文") + text_box(p("", r("框内第一段")) + p("", r("框内") + r("第二段", "<w:b/>"))) + r("后文")) +
        p("", "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + li(1, 0, "旧式文本框里的列表") +
                  "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>") +
        p("", r("正文结束")) + "<w:tbl><w:tr><w:tc><w:p>" + r("单元格") + text_box(p("", r("格内框"))) +
        "</w:p></w:tc></w:tr>" + "<w:tr><w:tc><w:p>" + r("第二行") + "</w:p></w:tc></w:tr></w:tbl>";
    return docx(body);
}

// The box paragraphs follow the paragraph that holds them, whose own text runs together around the
// box. Inside a cell, the box text joins the cell's text with a space.
TEST(ConvertFaults, WordTextBoxesAreWrittenWhereTheyStand) {
    EXPECT_EQ(md_of(convert::docx_to_markdown(text_box_docx())),
              "前文后文\n\n"
              "框内第一段\n\n"
              "框内**第二段**\n\n"
              "- 旧式文本框里的列表\n\n"
              "正文结束\n\n"
              "| 单元格 格内框 |\n"
              "| --- |\n"
              "| 第二行 |\n");
}

// A PDF of several pages, each given as its content stream, with the
// fonts of two_page_pdf: /F1 Helvetica, /F2 the CJK font (its space glyph
// a quarter em wide, as in common CJK fonts).
std::string text_pdf(const CjkFont& cjk, const std::vector<std::string>& pages) {
    size_t n = pages.size();
    // Object layout: 1 is the catalog, 2 the page tree, then n page objects from 3, then five font
    // objects, then the n content streams. For three pages: pages 3 to 5, fonts 6 to 10, contents
    // 11 to 13.
    size_t first_page = 3, fonts = first_page + n, contents = fonts + 5;
    auto ref = [](size_t id) { return std::to_string(id) + " 0 R"; };
    std::string kids;
    for (size_t i = 0; i < n; ++i) kids += (i ? " " : "") + ref(first_page + i);
    std::string widths;
    // A space registered through hex gets a width of 250 thousandths of an em in /W, a quarter of
    // the default 1000.
    auto space = std::find(cjk.chars.begin(), cjk.chars.end(), U' ');
    if (space != cjk.chars.end()) {
        size_t cid = static_cast<size_t>(space - cjk.chars.begin()) + 1;
        widths = "/W [" + std::to_string(cid) + " [250]] ";
    }
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>"};
    for (size_t i = 0; i < n; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " +
                          ref(fonts) + " /F2 " + ref(fonts + 1) + " >> >> /Contents " + ref(contents + i) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    objects.push_back(
        "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /Identity-H /DescendantFonts [" +
        ref(fonts + 2) + "] /ToUnicode " + ref(fonts + 3) + " >>");
    objects.push_back(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
        ref(fonts + 4) + " /DW 1000 " + widths + ">>");
    // cmap is built here from the font as given, so every hex call for these pages must come
    // before text_pdf.
    objects.push_back(stream(cjk.cmap()));
    objects.push_back(
        "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
        "/Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>");
    for (const auto& page : pages) objects.push_back(stream(page));
    return pdf_file(objects);
}

// std::to_string writes a double with six decimals, as 72.000000, which PDF reads as a real
// number.
std::string latin_line(double y, const std::string& text, double x = 72) {
    return "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// Five pages. The header 第 2 页 and the footers "3 / 5", "- 1 -" and "Page 2" are expected dropped.
// The date and the bare 2023 that close their pages are expected kept.
std::string page_numbers_pdf() {
    CjkFont cjk;
    auto cjk_line = [&](double y, const std::string& text) {
        return "BT /F2 12 Tf 72 " + std::to_string(y) + " Td " + cjk.hex(text) + " Tj ET\n";
    };
    return text_pdf(cjk, {
                             // A closing date as the last line of the page.
                             latin_line(760, "Payment terms are net thirty days.") + latin_line(700, "2024-03-15"),
                             // A running header with the page number, and a year closing the page.
                             cjk_line(800, "第 2 页") + latin_line(760, "Second page.") + latin_line(700, "2023"),
                             latin_line(760, "Third page.") + latin_line(40, "3 / 5", 280),
                             // An appendix numbered from one again.
                             latin_line(760, "Appendix starts.") + latin_line(40, "- 1 -", 280),
                             latin_line(760, "Appendix ends.") + latin_line(40, "Page 2", 280),
                         });
}

TEST(ConvertFaults, PdfDropsOnlyLinesThatArePageNumbers) {
    EXPECT_EQ(md_of(convert::pdf_to_markdown(page_numbers_pdf())),
              "Payment terms are net thirty days.\n\n"
              "2024-03-15\n\n"
              "Second page.\n\n"
              "2023\n\n"
              "Third page.\n\n"
              "Appendix starts.\n\n"
              "Appendix ends.\n");
}

std::string cjk_spaces_pdf() {
    CjkFont cjk;
    std::string page = "BT /F2 12 Tf 72 760 Td " + cjk.hex("张三 李四 王五") + " Tj ET\n" + "BT /F2 12 Tf 72 720 Td " +
                       cjk.hex("第一节 背景") + " Tj ET\n";
    // A heading set apart glyph by glyph, half an em between them.
    double x = 72;
    // Each glyph stands 18 points after the last at size 12: a one-em glyph of 12 points plus a
    // 6-point gap, half an em. The heading is expected joined without spaces.
    for (const char* glyph : {"公", "司", "简", "介"}) {
        page += "BT /F2 12 Tf " + std::to_string(x) + " 680 Td " + cjk.hex(glyph) + " Tj ET\n";
        x += 18;
    }
    // Justified text: a little extra space after every glyph.
    page += "BT /F2 12 Tf 2 Tc 72 640 Td " + cjk.hex("联系人管理系统") + " Tj ET\n";
    // The 2 Tc line adds two units of character spacing after every glyph and is also expected
    // without spaces. The two lines with real space glyphs keep their spaces.
    return text_pdf(cjk, {page});
}

TEST(ConvertFaults, PdfKeepsRealSpacesBetweenChineseWords) {
    EXPECT_EQ(md_of(convert::pdf_to_markdown(cjk_spaces_pdf())),
              "张三 李四 王五\n\n"
              "第一节 背景\n\n"
              "公司简介\n\n"
              "联系人管理系统\n");
}

// Characters beyond U+FFFF (rare name characters, emoji) come through
// whole, not as halves of a surrogate pair or replacement characters.
TEST(ConvertPdf, CharactersBeyondTheBasicPlane) {
    CjkFont cjk;
    // 𠮷 and 😀 lie beyond U+FFFF, so cmap() writes them as surrogate pairs, and each pair must come
    // out as one character.
    std::string page = "BT /F2 12 Tf 72 760 Td " + cjk.hex("𠮷野家的会议记录") + " Tj ET\n" +
                       "BT /F2 12 Tf 72 720 Td " + cjk.hex("笑脸😀表情") + " Tj ET\n";
    EXPECT_EQ(md_of(convert::pdf_to_markdown(text_pdf(cjk, {page}))), "𠮷野家的会议记录\n\n笑脸😀表情\n");
}

// The benchmark's long document: every page's heading, then its lines
// joined into one paragraph, page after page in order.
TEST(ConvertPdf, LongReportKeepsEveryPageInOrder) {
    constexpr int kPages = 60;
    std::string expected;
    for (int page = 1; page <= kPages; ++page) {
        expected += "# Chapter " + std::to_string(page) + "\n\n";
        // Each page gives its heading as # Chapter N, then its lines joined with single spaces. A
        // blank line separates pages, and the text ends with one newline.
        for (int i = 0; i < testsupport::kReportPdfLines; ++i)
            expected += (i ? " " : "") + std::string(testsupport::report_pdf_line());
        expected += page < kPages ? "\n\n" : "\n";
    }
    EXPECT_EQ(md_of(convert::pdf_to_markdown(testsupport::report_pdf(kPages))), expected);
}

// ------------------------------------------------------------------ nothing lost

// The words of a text: runs of letters, digits and CJK characters between
// spaces and punctuation (Markdown may escape punctuation or set emphasis
// around a run, but never splits one).
std::vector<std::string> words_of(std::string_view text) {
    // Separators: ASCII characters other than letters and digits, Latin-1 punctuation and symbols,
    // the blocks from general punctuation through miscellaneous symbols, CJK punctuation, the
    // punctuation runs of the fullwidth forms, the byte-order mark and U+FFFD. Everything else,
    // CJK ideographs included, belongs to a word.
    auto separator = [](char32_t c) {
        if (c < 0x80) return !std::isalnum(static_cast<int>(c));
        return (c >= 0xA0 && c <= 0xBF) || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) ||
               (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
               (c >= 0xFF5B && c <= 0xFF65) || c == 0xFEFF || c == 0xFFFD;
    };
    std::vector<std::string> out;
    std::string word;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        // Decodes the same way as CjkFont::hex.
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
        // Stops at the end of the text, so a sequence cut off at the end reads no further.
        for (size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
        // A word is the run of source bytes between separators, so it can be searched for in the
        // Markdown as a substring.
        if (separator(cp)) {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word.append(text.substr(i, len));
        }
        i += len;
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// Reads every entry of an in-memory archive into a name-to-bytes map. An archive that fails to
// open gives an empty map, and an entry that fails to open maps to empty bytes.
std::map<std::string, std::string> unzip(const std::string& bytes) {
    std::map<std::string, std::string> out;
    zip_error_t err;
    zip_error_init(&err);
    // A freep of 0: the source does not own bytes, which must outlive it.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    // On a failed open the archive has not taken the source, so it is freed here.
    if (!z) {
        zip_source_free(src);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        std::string data;
        char buf[65536];
        for (zip_int64_t n; f && (n = zip_fread(f, buf, sizeof buf)) > 0;) data.append(buf, static_cast<size_t>(n));
        if (f) zip_fclose(f);
        out[zip_get_name(z, static_cast<zip_uint64_t>(i), 0)] = data;
    }
    // Closes the archive without writing anything back.
    zip_discard(z);
    return out;
}

// Strips the namespace prefix from an element or attribute name, turning w:t into t. A name with
// no prefix is returned as it is.
std::string_view local(const char* name) {
    std::string_view n(name);
    size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The text of the elements with one of these local names, one entry per
// element, leaving out everything under the elements named in skip.
void element_texts(const pugi::xml_node& n, const std::vector<std::string_view>& names,
                   const std::vector<std::string_view>& skip, std::vector<std::string>& out) {
    // Walks the children of n. A skipped element is passed over whole, a named one contributes its
    // text without being descended into, and any other element is searched below.
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        std::string_view l = local(c.name());
        if (std::find(skip.begin(), skip.end(), l) != skip.end()) continue;
        // text() reads the element's first text child, so an element with none yields an empty
        // entry.
        if (std::find(names.begin(), names.end(), l) != names.end())
            out.push_back(c.text().get());
        else
            element_texts(c, names, skip, out);
    }
}

std::vector<std::string> xml_texts(const std::string& xml, const std::vector<std::string_view>& names,
                                   const std::vector<std::string_view>& skip = {}) {
    pugi::xml_document doc;
    // parse_ws_pcdata_single keeps a text node made only of spaces when it is the element's only
    // child, so a w:t of spaces is read as written.
    doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    std::vector<std::string> out;
    element_texts(doc, names, skip, out);
    return out;
}

// Word: the text nodes of the document part (deleted text and field
// instructions are other elements).
std::vector<std::string> docx_source(const std::string& bytes) {
    // Only elements whose local name is t are taken, so deleted text and field instructions are
    // not expected in the output.
    return xml_texts(unzip(bytes)["word/document.xml"], {"t"});
}

// Excel: the strings the cells use (phonetic guides left out) and the
// text results of formulas.
std::vector<std::string> xlsx_source(const std::string& bytes) {
    auto parts = unzip(bytes);
    std::vector<std::vector<std::string>> shared;
    pugi::xml_document sst;
    sst.load_string(parts["xl/sharedStrings.xml"].c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    // One entry per shared string item, holding its text pieces without those under rPh.
    for (auto si : sst.select_nodes("//*[local-name()='si']")) {
        std::vector<std::string> texts;
        element_texts(si.node(), {"t"}, {"rPh"}, texts);
        shared.push_back(texts);
    }
    std::vector<std::string> out;
    for (auto& [name, data] : parts) {
        if (name.rfind("xl/worksheets/", 0) != 0) continue;
        pugi::xml_document doc;
        doc.load_string(data.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single);
        // Numeric, date and boolean cells are not compared, because the Markdown shows them
        // formatted (45292 as 2024-01-01). Only shared strings, inline strings, formula text
        // results and error strings are.
        for (auto x : doc.select_nodes("//*[local-name()='c']")) {
            std::string type = x.node().attribute("t").value();
            std::string value = x.node().select_node("*[local-name()='v']").node().text().get();
            // An index past the end of the shared strings is passed over.
            if (type == "s" && std::stoul(value) < shared.size()) {
                const auto& texts = shared[std::stoul(value)];
                out.insert(out.end(), texts.begin(), texts.end());
            } else if (type == "inlineStr") {
                element_texts(x.node(), {"t"}, {"rPh"}, out);
            } else if (type == "str" || type == "e") {
                out.push_back(value);
            }
        }
    }
    return out;
}

// PowerPoint: the text of the slides the presentation lists (every slide
// part when it has no list) and of their notes.
std::vector<std::string> pptx_source(const std::string& bytes) {
    auto parts = unzip(bytes);
    // Maps each relationship id to its part path. Leading ../ segments are dropped, notes targets
    // go under ppt/ and other targets under folder. So ../notesSlides/notesSlide1.xml becomes
    // ppt/notesSlides/notesSlide1.xml, and the presentation's slides/slide1.xml becomes
    // ppt/slides/slide1.xml.
    auto targets = [&](const std::string& rels_part, const std::string& folder) {
        std::map<std::string, std::string> by_id;
        pugi::xml_document doc;
        doc.load_string(parts[rels_part].c_str());
        for (auto x : doc.select_nodes("//*[local-name()='Relationship']")) {
            std::string t = x.node().attribute("Target").value();
            while (t.rfind("../", 0) == 0) t = t.substr(3);
            by_id[x.node().attribute("Id").value()] = (t.rfind("notesSlides/", 0) == 0 ? "ppt/" : folder) + t;
        }
        return by_id;
    };
    std::vector<std::string> slides;
    pugi::xml_document pres;
    pres.load_string(parts["ppt/presentation.xml"].c_str());
    auto rels = targets("ppt/_rels/presentation.xml.rels", "ppt/");
    // In the list, any prefixed attribute whose local name is id carries the relationship id,
    // whatever the prefix. The unprefixed numeric id is skipped.
    if (auto list = pres.select_node("//*[local-name()='sldIdLst']")) {
        for (auto x : list.node().select_nodes("*"))
            for (auto a = x.node().first_attribute(); a; a = a.next_attribute())
                if (std::string_view(a.name()).find(':') != std::string_view::npos && local(a.name()) == "id")
                    slides.push_back(rels[a.value()]);
    } else {
        // Without a list, every part whose name starts with ppt/slides/slide is used; the
        // ppt/slides/_rels entries do not match.
        for (auto& [name, data] : parts)
            if (name.rfind("ppt/slides/slide", 0) == 0) slides.push_back(name);
    }
    std::vector<std::string> out;
    for (const auto& slide : slides) {
        auto t = xml_texts(parts[slide], {"t"});
        out.insert(out.end(), t.begin(), t.end());
        std::string name = slide.substr(slide.rfind('/') + 1);
        // The slide's own relationships file, found by its name under ppt/slides/_rels, gives its
        // notes parts.
        for (auto& [id, target] : targets("ppt/slides/_rels/" + name + ".rels", "ppt/slides/"))
            if (target.rfind("ppt/notesSlides/", 0) == 0) {
                auto n = xml_texts(parts[target], {"t"});
                out.insert(out.end(), n.begin(), n.end());
            }
    }
    return out;
}

// HTML: the DOM's text nodes, without what a browser does not show as
// page text (head, scripts, styles, templates).
std::vector<std::string> html_source(const std::string& bytes) {
    std::string text;
    // Converts bytes from charset to UTF-8. Four bytes of room per input byte, plus 16, covers any
    // of these sources.
    auto from = [&](const char* charset, std::string_view in) {
        iconv_t cd = iconv_open("UTF-8", charset);
        std::string out(in.size() * 4 + 16, '\0');
        char* src = const_cast<char*>(in.data());
        size_t left = in.size(), room = out.size();
        char* dst = out.data();
        iconv(cd, &src, &left, &dst, &room);
        iconv_close(cd);
        out.resize(out.size() - room);
        return out;
    };
    // The three cases the fixtures use: a UTF-16LE byte-order mark, text that is already valid
    // UTF-8, and otherwise GB18030.
    if (bytes.rfind("\xFF\xFE", 0) == 0)
        text = from("UTF-16LE", std::string_view(bytes).substr(2));
    else if (convert::utf8_lossy(bytes) == bytes)
        text = bytes;
    else
        text = from("GB18030", bytes);
    GumboOutput* dom = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
    std::vector<std::string> out;
    std::vector<const GumboNode*> stack{dom->root};
    // A depth-first walk with an explicit stack. Children are pushed last first, so they come off
    // in document order.
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA) {
            out.push_back(n->v.text.text);
        } else if (n->type == GUMBO_NODE_ELEMENT) {
            GumboTag t = n->v.element.tag;
            if (t == GUMBO_TAG_HEAD || t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_STYLE || t == GUMBO_TAG_NOSCRIPT ||
                t == GUMBO_TAG_TEMPLATE)
                continue;
            for (unsigned i = n->v.element.children.length; i > 0; --i)
                stack.push_back(static_cast<const GumboNode*>(n->v.element.children.data[i - 1]));
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, dom);
    return out;
}

// PDF: pdftotext's lines, without a page number as a page's first or last
// line (page furniture the converter leaves out on purpose).
std::vector<std::string> pdf_source(const std::string& bytes) {
    Scratch s;
    std::string path = s.write("source.pdf", bytes);
    std::string text;
    // pdftotext writes UTF-8 text to standard output with a form feed after each page; -q silences
    // its messages.
    if (FILE* f = ::popen(("pdftotext -q -enc UTF-8 '" + path + "' -").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        ::pclose(f);
    }
    // A page number: optionally a dash, then Page or 第, digits, then optionally 页, a slash and a
    // total, or a dash, with spaces allowed around each part. "- 1 -", "3 / 5", "第 2 页" and "Page
    // 2" all match.
    static const std::regex kPageNumber(
        R"(^\s*(?:(?:-|–|—)\s*)?(?:Page\s*|第\s*)?\d+(?:\s*(?:页|/\s*\d+|-|–|—))?\s*$)");
    std::vector<std::string> out;
    std::stringstream pages(text);
    for (std::string page; std::getline(pages, page, '\f');) {
        std::vector<std::string> lines;
        std::stringstream in(page);
        for (std::string line; std::getline(in, line);)
            if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
        // Blank lines are already gone, so these are the page's outermost lines of text. The last
        // line is checked before the first.
        if (!lines.empty() && std::regex_match(lines.back(), kPageNumber)) lines.pop_back();
        if (!lines.empty() && std::regex_match(lines.front(), kPageNumber)) lines.erase(lines.begin());
        out.insert(out.end(), lines.begin(), lines.end());
    }
    return out;
}

// hint is the extension passed to convert_document, and it also picks the source extractor in the
// coverage test.
struct SourceDocument {
    std::string name;
    std::string hint;
    std::string bytes;
};

// Every document the tests above convert successfully.  The hostile ones
// are left out: they are built to be cut short at the bounds.
std::vector<SourceDocument> conversion_fixtures() {
    std::vector<SourceDocument> out = {
        {"Word: headings, lists, table, link, image", ".docx", cjk_docx()},
        {"Word: tracked changes, fields, breaks", ".docx", tracked_docx()},
        {"Word: heading and paragraph (child)", ".docx", heading_docx()},
        {"Word: text boxes", ".docx", text_box_docx()},
        {"Word: small, with content types", ".docx", office("word", true)},
        {"Word: small", ".docx", office("word", false)},
        {"Excel: two sheets", ".xlsx", xlsx(false, plain_sheet(), sales_sheet())},
        {"Excel: elapsed times", ".xlsx", elapsed_book()},
        {"Excel: small, with content types", ".xlsx", office("sheet", true)},
        {"PowerPoint: ten slides", ".pptx", pptx(10)},
        {"PowerPoint: moved and removed slides", ".pptx", deck("r", {3, 1})},
        {"PowerPoint: another prefix", ".pptx", deck("rel", {2, 3, 1})},
        {"PowerPoint: no slide list", ".pptx", deck("r", {}, false)},
        {"PowerPoint: small, with content types", ".pptx", office("deck", true)},
        {"HTML: structure", ".html", structure_html()},
        {"HTML: small page", ".htm", "<p>Hello <b>world</b></p>"},
        {"PDF: two pages", ".pdf", two_page_pdf()},
        {"PDF: page numbers", ".pdf", page_numbers_pdf()},
        {"PDF: spaces between Chinese words", ".pdf", cjk_spaces_pdf()},
    };
    auto legacy = legacy_htmls();
    for (size_t i = 0; i < legacy.size(); ++i)
        out.push_back({"HTML: legacy encoding " + std::to_string(i), ".html", legacy[i]});
    for (const auto& c : nested_table_cases()) out.push_back({std::string("HTML: ") + c.what, ".html", c.html});
    for (const auto& c : row_span_cases()) out.push_back({std::string("HTML: ") + c.what, ".html", c.html});
    return out;
}

// For each fixture, every word of the source text must appear in the converted Markdown. At least
// one word must be found, so an extractor that reads nothing cannot pass.
TEST(ConvertCoverage, EveryWordOfEverySourceReachesTheMarkdown) {
    for (const auto& doc : conversion_fixtures()) {
        std::vector<std::string> source = doc.hint == ".docx"   ? docx_source(doc.bytes)
                                          : doc.hint == ".xlsx" ? xlsx_source(doc.bytes)
                                          : doc.hint == ".pptx" ? pptx_source(doc.bytes)
                                          : doc.hint == ".pdf"  ? pdf_source(doc.bytes)
                                                                : html_source(doc.bytes);
        // The bytes are converted in process, with hint as the extension.
        auto out = convert::convert_document(doc.bytes, doc.hint);
        ASSERT_EQ(out.kind, convert::DocumentOutcome::converted) << doc.name << ": " << out.text;
        size_t words = 0;
        std::string missing;
        for (const auto& text : source)
            for (const auto& w : words_of(text)) {
                ++words;
                // A word counts as found anywhere in the output, in any order and not only as a
                // whole word, so Markdown marks around it do not hide it.
                if (out.text.find(w) == std::string::npos) missing += " " + w;
            }
        EXPECT_GT(words, 0u) << doc.name << ": no source text found";
        EXPECT_EQ(missing, "") << doc.name << ": words missing from\n" << out.text;
    }
}

}  // namespace

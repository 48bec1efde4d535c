// Document conversion: the per-format readers on small documents built
// here, the engine's texts and JSON form, and the child process protocol.
#include "convert.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "dispatch.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;

namespace {

// A scratch folder removed at the end of the test.
struct Scratch {
    // Named with the process id and a random number, so tests running at once do not share a
    // folder.
    fs::path dir;
    Scratch() {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("tandrel-convert-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(dir);
    }
    // The error_code overload keeps removal failures from throwing out of a destructor.
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Binary mode keeps the bytes unchanged; the temporary stream is flushed and closed before the
    // path is returned.
    std::string write(const std::string& name, const std::string& bytes) const {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

using Entries = std::vector<std::pair<std::string, std::string>>;

// libzip here writes to a file, so the archive is built in a scratch folder and read back into
// memory. The folder is deleted only when s goes out of scope after the read.
std::string make_zip(const Entries& entries) {
    Scratch s;
    std::string path = (s.dir / "z.zip").string();
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        // With freep 0, libzip reads data in place and does not free it; entries outlives
        // zip_close, where the bytes are actually written.
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
    }
    EXPECT_EQ(zip_close(z), 0);
    // Reading must follow zip_close, since the archive file is only complete after it.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reports when the outcome was not a conversion, yet still returns the text so the caller's
// comparison also shows what came out.
std::string md_of(const convert::DocumentOutcome& o) {
    EXPECT_EQ(o.kind, convert::DocumentOutcome::converted) << o.text;
    return o.text;
}

// ------------------------------------------------------------------ DOCX

const char* kW = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";

// Builds a minimal Word package: an empty Types element, root relationships to word/document.xml,
// and styles, numbering and document relationships beside it. extra_rels is spliced in before the
// closing tag for tests that need more relationships.
std::string docx(const std::string& body, const std::string& extra_rels = "") {
    std::string doc = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ") + kW +
                      "><w:body>" + body + "</w:body></w:document>";
    // Style "1" is named "heading 1"; MyHeading reaches it through basedOn, and the expected
    // output shows it as "#". Outline2 has outlineLvl 1, which comes out as "##", one more than
    // the value. Loop and Loop2 are based on each other, a cycle, and Strong is a bold character
    // style.
    std::string styles = std::string("<w:styles ") + kW + R"(>
<w:style w:type="paragraph" w:styleId="Normal"><w:name w:val="Normal"/></w:style>
<w:style w:type="paragraph" w:styleId="1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:rPr><w:b/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="MyHeading"><w:name w:val="我的标题"/><w:basedOn w:val="1"/></w:style>
<w:style w:type="paragraph" w:styleId="Outline2"><w:name w:val="Custom"/><w:pPr><w:outlineLvl w:val="1"/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Loop"><w:name w:val="Loop"/><w:basedOn w:val="Loop2"/></w:style>
<w:style w:type="paragraph" w:styleId="Loop2"><w:name w:val="Loop2"/><w:basedOn w:val="Loop"/></w:style>
<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:rPr><w:b/></w:rPr></w:style>
</w:styles>)";
    // numId 1 is bullets at level 0 and decimals from 1 at level 1; numId 2 counts in
    // chineseCounting from 3, which the expected output shows as "3." and "4.".
    std::string numbering = std::string("<w:numbering ") + kW + R"(>
<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/></w:lvl><w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>
<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:start w:val="3"/><w:numFmt w:val="chineseCounting"/></w:lvl></w:abstractNum>
<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>
<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>
</w:numbering>)";
    // The external link target contains a space, which the expected output percent-encodes as %20;
    // the image target is relative to word/, giving word/media/image1.png.
    std::string rels = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
<Relationship Id="rIdNum" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>
<Relationship Id="rIdLink" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/a b" TargetMode="External"/>
<Relationship Id="rIdImg" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>
)" + extra_rels + "</Relationships>";
    std::string root_rels = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
    return make_zip({{"[Content_Types].xml", "<Types/>"},
                     {"_rels/.rels", root_rels},
                     {"word/document.xml", doc},
                     {"word/styles.xml", styles},
                     {"word/numbering.xml", numbering},
                     {"word/_rels/document.xml.rels", rels}});
}

// Leaves out pPr entirely when no properties are given, as a plain paragraph would.
std::string p(const std::string& ppr, const std::string& runs) {
    return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + runs + "</w:p>";
}
// xml:space="preserve" keeps leading and trailing spaces of a run, such as those in " 和 ".
std::string r(const std::string& text, const std::string& rpr = "") {
    return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
           "</w:t></w:r>";
}
std::string li(int num, int lvl, const std::string& text) {
    return p("<w:numPr><w:ilvl w:val=\"" + std::to_string(lvl) + "\"/><w:numId w:val=\"" + std::to_string(num) +
                 "\"/></w:numPr>",
             r(text));
}

// Expected output: nested list items are indented two spaces and keep their own numbering, a pipe
// inside a cell is escaped, and an internal anchor becomes "#sec1". The image's alt text is its
// descr, not its name.
TEST(ConvertDocx, CjkDocumentWithHeadingsListsTableLinkAndImage) {
    std::string body =
        p("<w:pStyle w:val=\"1\"/>", r("项目概述")) +
        p("", r("这是") + r("重要", "<w:b/>") + r("的") + r("说明", "<w:i/>") + r("，已删除", "<w:strike/>") + r("。")) +
        p("<w:pStyle w:val=\"MyHeading\"/>", r("继承的标题")) +
        p("<w:pStyle w:val=\"Outline2\"/>", r("大纲二级")) +
        li(1, 0, "苹果") + li(1, 1, "红富士") + li(1, 1, "国光") + li(1, 0, "香蕉") +
        li(2, 0, "第三") + li(2, 0, "第四") +
        p("", "<w:hyperlink r:id=\"rIdLink\">" + r("示例网站") + "</w:hyperlink>" + r(" 和 ") +
                  "<w:hyperlink w:anchor=\"sec1\">" + r("本节") + "</w:hyperlink>") +
        "<w:tbl><w:tr><w:tc><w:p>" + r("姓名") + "</w:p></w:tc><w:tc><w:p>" + r("电话|分机") +
        "</w:p></w:tc></w:tr><w:tr><w:tc><w:p>" + r("张三") + "</w:p></w:tc><w:tc><w:p>" + r("123") +
        "</w:p></w:tc></w:tr></w:tbl>" +
        p("", "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"图片 1\" descr=\"公司标志\"/><a:graphic><a:graphicData><a:blip r:embed=\"rIdImg\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
    std::string md = md_of(convert::docx_to_markdown(docx(body)));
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

// Expected output: inserted text is kept and deleted text dropped. A HYPERLINK field shows its
// result text as a link, while a simple PAGE field keeps its shown value "7". A line break becomes
// backslash-newline, Markdown-special characters are escaped and a spaces-only paragraph vanishes.
// The Loop style ends without hanging, and an explicit w:b val 0 turns off the bold that the
// Strong style gives.
TEST(ConvertDocx, TrackedChangesFieldsBreaksAndEscaping) {
    std::string body =
        p("", r("保留") + "<w:ins w:id=\"1\">" + r("插入") + "</w:ins>" + "<w:del w:id=\"2\"><w:r><w:delText>删除</w:delText></w:r></w:del>") +
        p("", "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> HYPERLINK \"https://tandrel.example/x\" </w:instrText></w:r>"
              "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + r("字段链接") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" +
              "<w:fldSimple w:instr=\"PAGE\">" + r("7") + "</w:fldSimple>") +
        p("", r("第一行") + "<w:r><w:br/></w:r>" + r("第二行")) +
        p("", r("# 不是标题 *也不是强调* [括号]")) +
        p("", r("1. 不是列表")) +
        p("", r("   ")) +
        p("<w:pStyle w:val=\"Loop\"/>", r("循环样式不卡住")) +
        p("", r("粗体", "<w:rStyle w:val=\"Strong\"/>") + r("关掉", "<w:rStyle w:val=\"Strong\"/><w:b w:val=\"0\"/>"));
    std::string md = md_of(convert::docx_to_markdown(docx(body)));
    EXPECT_EQ(md,
              "保留插入\n\n"
              "[字段链接](https://tandrel.example/x)7\n\n"
              "第一行\\\n第二行\n\n"
              "\\# 不是标题 \\*也不是强调\\* \\[括号\\]\n\n"
              "1\\. 不是列表\n\n"
              "循环样式不卡住\n\n"
              "**粗体**关掉\n");
}

}  // namespace

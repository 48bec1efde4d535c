// The conversion child under the memory cap of the program's own runtime.
// A sanitizer's allocator and shadow memory change exactly what this
// checks, so it runs in the builds without sanitizers only (see
// tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <unistd.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "child_fixture.hpp"
#include "convert/convert.hpp"
#include "support/pdf_file.hpp"
#include "support/zip_file.hpp"

namespace {

using convertfixture::failure;
using convertfixture::Scratch;
using convertfixture::script_child;

// The real conversion child, given time for a large document on a busy
// machine.
convert::SidecarOptions real_child() {
    convert::SidecarOptions o;
    o.executable = TANDREL_CONVERT_PATH;
    o.timeout = std::chrono::seconds(120);
    return o;
}

std::string deflate(const std::string& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                        static_cast<uLong>(bytes.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

// One page whose text is a single string of n bytes, its content stream
// deflated twice: a few kilobytes on disk.
std::string pdf_with_string_of(size_t n) {
    std::string content = "BT /F1 12 Tf 72 720 Td (" + std::string(n, 'a') + ") Tj ET";
    std::string stream = deflate(deflate(content));
    content.clear();
    content.shrink_to_fit();
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + std::to_string(stream.size()) + " /Filter [/FlateDecode /FlateDecode] >>\nstream\n" + stream +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    return testsupport::pdf_file(objects);
}

const char* kRootRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="%s"/></Relationships>)";

std::string root_rels(const std::string& target) {
    std::string s = kRootRels;
    s.replace(s.find("%s"), 2, target);
    return s;
}

// A Word document of well-formed paragraphs whose main part is 120 MiB.
std::string huge_docx() {
    const std::string para = "<w:p><w:r><w:t>a</w:t></w:r></w:p>";
    std::string doc =
        R"(<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
    doc.reserve((120u << 20) + 100);
    while (doc.size() < (120u << 20)) doc += para;
    doc += "</w:body></w:document>";
    return testsupport::zip_file({{"_rels/.rels", root_rels("word/document.xml")}, {"word/document.xml", doc}});
}

// A workbook whose one shared string is 200 MiB long.
std::string huge_xlsx() {
    const char* ns =
        R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    std::string wb =
        std::string("<workbook ") + ns + R"(><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    std::string rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    std::string sst = std::string("<sst ") + ns + "><si><t>" + std::string(200u << 20, 'a') + "</t></si></sst>";
    std::string sheet = std::string("<worksheet ") + ns +
                        R"(><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>)";
    return testsupport::zip_file({{"_rels/.rels", root_rels("xl/workbook.xml")},
                                  {"xl/workbook.xml", wb},
                                  {"xl/_rels/workbook.xml.rels", rels},
                                  {"xl/sharedStrings.xml", sst},
                                  {"xl/worksheets/sheet1.xml", sheet}});
}

// A document too large for the memory the child may use fails with the
// out-of-memory text, not with the runtime's abort message.  The child
// runs under a lower address-space limit (about 880 MiB, a few times its
// own size at start) and converts a sparse 450 MiB file: reading it fits,
// the text made from it does not.
TEST(ConvertChild, AMemoryFailureSaysTheDocumentIsTooLarge) {
    Scratch s;
    const std::string big = (s.dir / "huge.md").string();
    ASSERT_EQ(::truncate(s.write("huge.md", "").c_str(), off_t(450) << 20), 0);
    // Reading 450 MB takes seconds on a busy machine: give the child the
    // program's own time limit rather than the short one of the other cases.
    auto o = script_child(s, std::string("ulimit -v 900000 && exec '") + TANDREL_CONVERT_PATH + "' \"$@\"",
                          std::chrono::seconds(120));
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar(big, o)), "转换器无法解析该文件: 内存不足，文档过大");
    // The same child under the same limit converts a small file.
    const std::string small = s.write("small.md", "# 小\n");
    auto fine = convert::convert_external_file_via_sidecar(small, o);
    ASSERT_TRUE(fine.ok()) << fine.error().to_text();
    EXPECT_EQ(fine->markdown, "# 小\n");
}

// Documents small on disk whose content does not fit in the memory the
// child may use: each says it is too large, never that it is damaged and
// never in the words of the library that ran out.  (One test each: every
// one takes the child up to its cap.)
void expect_too_large_for_memory(const char* name, const std::string& bytes) {
    Scratch s;
    EXPECT_LT(bytes.size(), 1u << 20);
    std::string path = s.write(name, bytes);
    std::string format = std::string(name).substr(std::string(name).rfind('.'));
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar(path, real_child())),
              "转换器无法解析该文件: 无法解析 " + format + " 文件: 内存不足，文档过大");
}

TEST(ConvertChild, AWordFileTooLargeForMemorySaysSo) { expect_too_large_for_memory("words.docx", huge_docx()); }

TEST(ConvertChild, AWorkbookTooLargeForMemorySaysSo) { expect_too_large_for_memory("cells.xlsx", huge_xlsx()); }

TEST(ConvertChild, APdfTooLargeForMemorySaysSo) {
    expect_too_large_for_memory("stream.pdf", pdf_with_string_of(size_t(1500) << 20));
}

// A child that aborts because an allocation failed inside a library
// (poppler's allocator prints "Out of memory" and aborts) says the
// document is too large, in the program's words.
TEST(ConvertChild, ALibraryOutOfMemoryAbortSaysTheDocumentIsTooLarge) {
    Scratch s;
    for (const char* words : {"Out of memory",
                              "terminate called after throwing an instance of 'std::bad_alloc'\n"
                              "  what():  std::bad_alloc"}) {
        auto o = script_child(s, std::string("printf '%s\\n' \"") + words + "\" >&2; kill -ABRT $$");
        EXPECT_EQ(failure(convert::convert_external_file_via_sidecar("a.pdf", o)),
                  "转换器无法解析该文件: 内存不足，文档过大");
    }
    // A child that ends with the same words on purpose is not taken for one
    // that ran out of memory.
    auto o = script_child(s, "echo 'Out of memory' >&2; exit 1");
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar("a.pdf", o)), "转换器无法解析该文件: Out of memory");
}

// The child may use what a desktop can spare: at most 1 GiB of address
// space (a small hostile document cannot hold gigabytes).
TEST(ConvertChild, RunsUnderTheMemoryCap) {
    Scratch s;
    auto o = script_child(s, "echo \"$(ulimit -v)\" >&2; exit 1");
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar("a.docx", o)), "转换器无法解析该文件: 1048576");
}

}  // namespace

// The document readers on mutated input: no crash, no sanitizer report,
// no hang, and whatever they produce is valid UTF-8.
//
// Target "convert" dispatches on the first byte so one corpus covers every
// reader; the rest of the input is either the whole file, or (for the
// Office formats) the main XML part, packed into a minimal package here so
// the mutations reach the XML walkers instead of dying in the ZIP reader.
// Targets "convert_docx", "convert_xlsx", "convert_pptx", "convert_pdf" and
// "convert_html" take the raw file bytes.
#include <zip.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/convert.hpp"
#include "fuzz_target.hpp"

namespace {

std::string pack(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!src) return {};
    zip_source_keep(src);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (!z) {
        zip_source_free(src);
        return {};
    }
    for (const auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        if (s) zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    }
    zip_close(z);
    std::string out;
    if (zip_source_open(src) == 0) {
        char buf[65536];
        zip_int64_t n;
        while ((n = zip_source_read(src, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        zip_source_close(src);
    }
    zip_source_free(src);
    return out;
}

const char* kRels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                    R"(<Relationship Id="rId1" Type="x/officeDocument" Target="%s"/></Relationships>)";

std::string root_rels(const std::string& target) {
    std::string s = kRels;
    s.replace(s.find("%s"), 2, target);
    return s;
}

void check(const convert::DocumentOutcome& o) {
    if (o.kind == convert::DocumentOutcome::converted && convert::utf8_lossy(o.text) != o.text) std::abort();
}

int dispatch(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
        case 0:
            check(convert::docx_to_markdown(body));
            break;
        case 1:
            check(convert::docx_to_markdown(pack({{"_rels/.rels", root_rels("word/document.xml")},
                                                  {"word/document.xml", body},
                                                  {"word/styles.xml", body},
                                                  {"word/numbering.xml", body}})));
            break;
        case 2:
            check(convert::xlsx_to_markdown(body));
            break;
        case 3:
            check(convert::xlsx_to_markdown(
                pack({{"_rels/.rels", root_rels("xl/workbook.xml")},
                      {"xl/workbook.xml",
                       R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)"},
                      {"xl/_rels/workbook.xml.rels",
                       R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
                       R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/>)"
                       R"(<Relationship Id="rId3" Type="x/styles" Target="styles.xml"/></Relationships>)"},
                      {"xl/worksheets/sheet1.xml", body},
                      {"xl/sharedStrings.xml", body},
                      {"xl/styles.xml", body}})));
            break;
        case 4:
            check(convert::pptx_to_markdown(pack(
                {{"ppt/slides/slide1.xml", body},
                 {"ppt/slides/_rels/slide1.xml.rels",
                  R"(<Relationships><Relationship Id="rId1" Type="x/notesSlide" Target="../notesSlides/n1.xml"/></Relationships>)"},
                 {"ppt/notesSlides/n1.xml", body}})));
            break;
        case 5:
            check(convert::pdf_to_markdown(body));
            break;
        case 6:
            check(convert::pptx_to_markdown(body));
            break;
        default:
            check(convert::html_to_markdown(body));
            break;
    }
    return 0;
}

template <convert::DocumentOutcome (*F)(std::string_view)>
int raw(const std::uint8_t* data, std::size_t size) {
    check(F(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}

const fuzz::Target all("convert", dispatch);
const fuzz::Target docx("convert_docx", raw<convert::docx_to_markdown>);
const fuzz::Target xlsx("convert_xlsx", raw<convert::xlsx_to_markdown>);
const fuzz::Target pptx("convert_pptx", raw<convert::pptx_to_markdown>);
const fuzz::Target pdf("convert_pdf", raw<convert::pdf_to_markdown>);
const fuzz::Target html("convert_html", raw<convert::html_to_markdown>);

}  // namespace

// fontconfig (reached through poppler's font lookup) keeps a process-wide
// cache that it never frees; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

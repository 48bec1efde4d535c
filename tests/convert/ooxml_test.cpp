/*
 * Tests how the OOXML package reader finds a document's main part and the relationships of a part,
 * using zip packages built in memory. Each case in the first test zips its entries with zip_file,
 * opens them with Package::open and asks find_main_part for a wanted DocumentKind. It then checks
 * three things: the returned path, whether that part is present, and whether it is foreign (its
 * content type or root element names another kind). The second test reads one part's .rels file
 * with read_relationships and looks up resolved targets by relationship-type suffix with
 * find_related.
 */
#include "convert/ooxml.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/zip_file.hpp"

namespace {

using convert::ooxml::DocumentKind;
using convert::ooxml::Package;
using Entries = testsupport::ZipEntries;
using testsupport::zip_file;

// Common prefix of every relationship Type; rels appends only the short name such as
// "officeDocument" or "styles", and find_related later matches on that trailing "/name".
const std::string kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Builds a .rels document where each inner list is {Id, type name, Target} with an optional fourth
// TargetMode, so every inner list needs at least three entries; e.g. {"rId1","image","a.png"}
// yields Type=".../relationships/image".
std::string rels(const std::vector<std::vector<std::string>>& list) {
    std::string out = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& r : list) {
        out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + kRelType + r[1] + "\" Target=\"" + r[2] + "\"";
        if (r.size() > 3) out += " TargetMode=\"" + r[3] + "\"";
        out += "/>";
    }
    return out + "</Relationships>";
}

// Root relationships of a package with a single officeDocument relationship, rId1, pointing at
// target, as found in _rels/.rels.
std::string office_document(const std::string& target) { return rels({{"rId1", "officeDocument", target}}); }

// A [Content_Types].xml with the default xml type and one Override; a "/" is put before the part
// because PartName is absolute, so "word/document.xml" becomes PartName="/word/document.xml".
std::string content_types(const std::string& part, const std::string& type) {
    return R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="xml" ContentType="application/xml"/>)"
           "<Override PartName=\"/" +
           part + "\" ContentType=\"" + type + "\"/></Types>";
}

// Main-part content types for Word and workbooks; cases without a [Content_Types].xml rely on the
// root elements below instead.
const std::string kWordType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
const std::string kSheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
// Empty root elements whose namespace and name alone tell a document, a workbook and a
// presentation apart.
const std::string kWordRoot = R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>)";
const std::string kSheetRoot = R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)";
const std::string kPresentationRoot =
    R"(<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>)";

// The expected path is the customary one for the wanted kind when the target is missing, absolute
// ("/word/..." loses its slash), dotted ("./xl/../xl/workbook.xml" becomes "xl/workbook.xml") or
// external. When the part's own name is found despite a case difference, the path keeps the
// target's spelling.
TEST(OoxmlMainPart, FoundAsTheReadersLookForIt) {
    // present is false only when neither the target nor the customary path exists in the package;
    // foreign is true when the type or root says another kind, and a content type outranks the
    // root element.
    struct Case {
        const char* name;
        Entries entries;
        DocumentKind wanted;
        std::string path;
        bool present;
        bool foreign;
    } cases[] = {
        {"usual Word package",
         {{"[Content_Types].xml", content_types("word/document.xml", kWordType)},
          {"_rels/.rels", office_document("word/document.xml")},
          {"word/document.xml", kWordRoot}},
         DocumentKind::word,
         "word/document.xml",
         true,
         false},
        {"no content types: the root element decides",
         {{"_rels/.rels", office_document("word/document.xml")}, {"word/document.xml", kWordRoot}},
         DocumentKind::word,
         "word/document.xml",
         true,
         false},
        {"no content types, a workbook where a document is wanted",
         {{"_rels/.rels", office_document("word/document.xml")}, {"word/document.xml", kSheetRoot}},
         DocumentKind::word,
         "word/document.xml",
         true,
         true},
        {"main part under another folder",
         {{"_rels/.rels", office_document("doc/main.xml")}, {"doc/main.xml", kWordRoot}},
         DocumentKind::word,
         "doc/main.xml",
         true,
         false},
        {"absolute target",
         {{"_rels/.rels", office_document("/word/document.xml")}, {"word/document.xml", kWordRoot}},
         DocumentKind::word,
         "word/document.xml",
         true,
         false},
        {"target with dots",
         {{"_rels/.rels", office_document("./xl/../xl/workbook.xml")}, {"xl/workbook.xml", kSheetRoot}},
         DocumentKind::sheet,
         "xl/workbook.xml",
         true,
         false},
        {"target names a missing part: the customary path",
         {{"_rels/.rels", office_document("word/gone.xml")}, {"word/document.xml", kWordRoot}},
         DocumentKind::word,
         "word/document.xml",
         true,
         false},
        {"missing part and no customary one",
         {{"_rels/.rels", office_document("word/gone.xml")}, {"word/other.xml", kWordRoot}},
         DocumentKind::word,
         "word/document.xml",
         false,
         false},
        {"no root relationships",
         {{"xl/workbook.xml", kSheetRoot}},
         DocumentKind::sheet,
         "xl/workbook.xml",
         true,
         false},
        {"an external officeDocument target is no part",
         {{"_rels/.rels", rels({{"rId1", "officeDocument", "word/document.xml", "External"}})},
          {"ppt/presentation.xml", kPresentationRoot}},
         DocumentKind::presentation,
         "ppt/presentation.xml",
         true,
         false},
        {"the first held target by id wins",
         {{"_rels/.rels",
           rels({{"rId1", "officeDocument", "word/gone.xml"}, {"rId2", "officeDocument", "main/doc.xml"}})},
          {"main/doc.xml", kWordRoot}},
         DocumentKind::word,
         "main/doc.xml",
         true,
         false},
        {"content type says workbook, root says document: the type wins",
         {{"[Content_Types].xml", content_types("word/document.xml", kSheetType)},
          {"_rels/.rels", office_document("word/document.xml")},
          {"word/document.xml", kWordRoot}},
         DocumentKind::word,
         "word/document.xml",
         true,
         true},
        {"a Word file read as a workbook",
         {{"[Content_Types].xml", content_types("word/document.xml", kWordType)},
          {"_rels/.rels", office_document("word/document.xml")},
          {"word/document.xml", kWordRoot}},
         DocumentKind::sheet,
         "word/document.xml",
         true,
         true},
        {"unknown root and type: read",
         {{"_rels/.rels", office_document("x/y.xml")}, {"x/y.xml", "<other/>"}},
         DocumentKind::presentation,
         "x/y.xml",
         true,
         false},
        {"part names compare without case",
         {{"_rels/.rels", office_document("Word/Document.xml")}, {"word/document.xml", kWordRoot}},
         DocumentKind::word,
         "Word/Document.xml",
         true,
         false},
    };
    // Each case gets its own package, so cases cannot see each other's entries.
    for (const auto& c : cases) {
        std::string bytes = zip_file(c.entries);
        auto pkg = Package::open(bytes, nullptr);
        // ASSERT returns from the whole test, so the first case whose package fails to open hides
        // every later case.
        ASSERT_TRUE(pkg.has_value()) << c.name;
        // The kind passed here is the one the caller wants, not one detected, which is how a Word
        // package read as a sheet comes back foreign.
        auto found = convert::ooxml::find_main_part(*pkg, c.wanted);
        EXPECT_EQ(found.path, c.path) << c.name;
        EXPECT_EQ(found.present, c.present) << c.name;
        EXPECT_EQ(found.foreign, c.foreign) << c.name;
    }
}

// A part's relationships live in a sibling _rels folder, here word/_rels/document.xml.rels.
// Internal targets resolve against the part's folder: "styles.xml" becomes "word/styles.xml" and
// "../media/a.png" becomes "media/a.png". External targets stay as written.
TEST(OoxmlMainPart, RelatedPartsOfThePart) {
    std::string bytes = zip_file(
        {{"_rels/.rels", office_document("word/document.xml")},
         {"word/document.xml", kWordRoot},
         {"word/_rels/document.xml.rels", rels({{"rId1", "hyperlink", "https://example.com/x", "External"},
                                                {"rId2", "styles", "styles.xml"},
                                                {"rId3", "image", "../media/a.png"},
                                                {"rId4", "styles", "/word/other-styles.xml"},
                                                {"rId5", "numbering", "https://example.com/numbering", "External"}})}});
    auto pkg = Package::open(bytes, nullptr);
    ASSERT_TRUE(pkg.has_value());
    auto found = convert::ooxml::read_relationships(*pkg, "word/document.xml");
    // All five relationships are kept, external ones included; the filtering happens only in
    // find_related.
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found["rId1"].target, "https://example.com/x");
    EXPECT_TRUE(found["rId1"].external);
    EXPECT_EQ(found["rId3"].target, "media/a.png");
    struct Case {
        const char* suffix;
        const char* target;  // nullptr: none
    } cases[] = {
        {"/styles", "word/styles.xml"},                           // the first by id
        {"/image", "media/a.png"},      {"/numbering", nullptr},  // only an external one
        {"/hyperlink", nullptr},        {"/footnotes", nullptr},
    };
    for (const auto& c : cases) {
        const auto* rel = convert::ooxml::find_related(found, c.suffix);
        if (!c.target) {
            EXPECT_EQ(rel, nullptr) << c.suffix;
        } else {
            ASSERT_NE(rel, nullptr) << c.suffix;
            EXPECT_EQ(rel->target, c.target) << c.suffix;
        }
    }
    // A part without a .rels file gives an empty map rather than a failure.
    EXPECT_TRUE(convert::ooxml::read_relationships(*pkg, "word/missing.xml").empty());
}

}  // namespace

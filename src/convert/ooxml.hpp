// The Office Open XML package access shared by the Word, Excel and
// PowerPoint readers: a bounded ZIP reader (caps on entry count, entry
// size and total unpacked bytes), XML parsing without DTDs or entity
// expansion, namespace-tolerant element and attribute access, part
// relationships, and the package's main part with its kind.
//
// Pure; no state outlives a Package.  Only the convert module includes
// this header.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace convert::ooxml {

// Caps on what a ZIP package may make us unpack.
inline constexpr uint64_t kMaxEntryBytes = 256ull << 20;
inline constexpr uint64_t kMaxTotalBytes = 1024ull << 20;
inline constexpr uint64_t kMaxEntries = 50000;

// A read-only ZIP package held in memory.
class Package {
public:
    // Fails with a reason when the bytes are not a ZIP archive.
    static std::optional<Package> open(std::string_view bytes, std::string* why);
    Package(Package&&) noexcept;
    Package& operator=(Package&&) = delete;
    ~Package();

    bool has(const std::string& name) const;
    // The entry's bytes; none when missing.  Fails (why set, none returned)
    // when the entry is damaged or larger than the caps allow.
    std::optional<std::string> read(const std::string& name, std::string* why);
    std::vector<std::string> names() const;

private:
    Package() = default;
    struct Impl;
    Impl* impl_ = nullptr;
};

// Parses XML text without DTD processing or entity expansion (only the
// five predefined entities and character references).  Whitespace-only
// text is kept when it is an element's only content (w:t, a:t).  Running
// out of memory throws std::bad_alloc, which the readers' callers report
// as a document too large.
bool parse_xml(pugi::xml_document& doc, const std::string& text);
// Reads and parses an entry; false with why set when it is missing,
// damaged or not XML.
bool load_xml(Package& pkg, const std::string& name, pugi::xml_document& doc, std::string* why);

// The local name of an element or attribute (after any "prefix:").
std::string_view local_name(const char* qualified);
inline std::string_view lname(const pugi::xml_node& n) { return local_name(n.name()); }
// The first child element with this local name.
pugi::xml_node child(const pugi::xml_node& n, std::string_view local);
// The value of the attribute with this local name ("" when absent).
const char* attr(const pugi::xml_node& n, std::string_view local);
bool has_attr(const pugi::xml_node& n, std::string_view local);
// The value of a relationship reference (r:id, r:embed…): the attribute
// with this local name whose prefix is bound to the relationships
// namespace, not a plain attribute of the same local name ("" when absent).
const char* rel_attr(const pugi::xml_node& n, std::string_view local);

struct Relationship {
    std::string type;
    std::string target;  // resolved to a package path, or the external URL
    bool external = false;
};
// The relationships of a part, keyed by id ("word/document.xml" reads
// "word/_rels/document.xml.rels").  Missing rels give an empty map.
std::map<std::string, Relationship> read_relationships(Package& pkg, const std::string& part);
// True for a relationship inside the package whose type ends with the
// suffix ("/styles", "/officeDocument").
bool has_type(const Relationship& rel, std::string_view type_suffix);
// The first relationship of the map (by id) that has_type; null when none.
// The pointer lives as long as the map.
const Relationship* find_related(const std::map<std::string, Relationship>& rels, std::string_view type_suffix);

// What the main part of a package holds.
enum class DocumentKind { word, sheet, presentation, unknown };
// The kind of a part: from its content type in [Content_Types].xml when
// that names one of the three, else from its root element.  A Word file
// renamed to .xlsx reads as word here, so each reader can refuse it.
DocumentKind kind_of_part(Package& pkg, const std::string& part);

// The main part of a package, as the Word, Excel and PowerPoint readers
// look for it: the target of the root officeDocument relationship
// ("_rels/.rels") when the package holds that part, else the customary
// path of the wanted kind ("word/document.xml", "xl/workbook.xml",
// "ppt/presentation.xml").
struct MainPart {
    std::string path;
    bool present = false;  // the package holds a part at path
    // Known to be another kind of document (by its content type or root
    // element): the reader must not read it as its own.  A part of
    // unknown kind is read.
    bool foreign = false;
};
MainPart find_main_part(Package& pkg, DocumentKind wanted);

// Resolves a relative target against the folder of a part
// ("word/document.xml" + "media/a.png" = "word/media/a.png").
std::string resolve_part(const std::string& part, const std::string& target);

}  // namespace convert::ooxml

// Bounded ZIP and XML access for the Office Open XML readers.
#include <dlfcn.h>
#include <zip.h>

#include <cstring>
#include <new>

#include "convert/ooxml.hpp"

#include "convert/internal.hpp"

#ifndef TANDREL_LIBZIP_SONAME
// The name of the libzip shared object opened at run time; a build can override it by defining the
// macro.
#define TANDREL_LIBZIP_SONAME "libzip.so.4"
#endif

namespace convert::ooxml {

namespace {

// libzip, loaded the first time an Office file is opened.  The conversion
// child converts one file: for every other format it then starts without
// libzip and the libraries it brings (OpenSSL's libcrypto, the largest of
// them), which spares a tenth of its start.
struct Zip {
// clang-format off
#define TANDREL_ZIP_FUNCTIONS(X) \
    X(discard) X(error_fini) X(error_init) X(error_strerror) X(fclose) X(file_strerror) X(fopen_index) X(fread) \
    X(get_name) X(get_num_entries) X(open_from_source) X(source_buffer_create) X(source_free) X(stat_index) \
    X(stat_init) X(strerror)
    // clang-format on
#define TANDREL_ZIP_MEMBER(name) decltype(&::zip_##name) name = nullptr;
    // One function pointer per listed libzip function, typed from that function's declaration in
    // zip.h and null until loaded.
    TANDREL_ZIP_FUNCTIONS(TANDREL_ZIP_MEMBER)
#undef TANDREL_ZIP_MEMBER
    std::string failure;  // empty once every function is there
};

// libzip is loaded on the first call only; the static's initializer runs once even with concurrent
// callers, and every later call returns the same result, failed or not. RTLD_NOW resolves all
// symbols at load, and RTLD_LOCAL keeps them out of the global namespace.
const Zip& zip_library() {
    static const Zip lib = [] {
        Zip z;
        void* handle = ::dlopen(TANDREL_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* e = ::dlerror();
            // The message carries the loader's error, or the library name when the loader gives
            // none.
            z.failure = std::string("无法加载 ZIP 库: ") + (e ? e : TANDREL_LIBZIP_SONAME);
            return z;
        }
#define TANDREL_ZIP_LOAD(name)                                                  \
    z.name = reinterpret_cast<decltype(z.name)>(::dlsym(handle, "zip_" #name)); \
    if (!z.name && z.failure.empty()) z.failure = "ZIP 库缺少函数 zip_" #name;
        // A missing function leaves its pointer null and failure records only the first missing
        // name; Package::open refuses to go on while failure is set.
        TANDREL_ZIP_FUNCTIONS(TANDREL_ZIP_LOAD)
#undef TANDREL_ZIP_LOAD
        return z;
    }();
    return lib;
}

}  // namespace

// bytes owns the archive data the libzip source reads from, so it must stay alive while zip is
// open. The destructor body discards zip before the members, bytes included, are destroyed.
struct Package::Impl {
    std::string bytes;
    zip_t* zip = nullptr;
    // Keys go through lower_name, so lookups ignore ASCII case, backslashes and leading slashes.
    std::map<std::string, zip_uint64_t> index;  // lower-cased name -> entry
    // Decompressed bytes read across all entries of this package, checked against kMaxTotalBytes.
    uint64_t total_read = 0;
    ~Impl() {
        if (zip) zip_library().discard(zip);
    }
};

namespace {
// "Word\Document.xml" and "/word/document.xml" both become "word/document.xml".
std::string lower_name(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
    }
    while (!out.empty() && out.front() == '/') out.erase(0, 1);
    return out;
}
}  // namespace

// The bytes are copied into the package, opened read-only with libzip, and their entry names
// indexed. On failure it returns nullopt and, when why is given, sets the reason.
std::optional<Package> Package::open(std::string_view bytes, std::string* why) {
    const Zip& z = zip_library();
    if (!z.failure.empty()) {
        if (why) *why = z.failure;
        return std::nullopt;
    }
    Package p;
    p.impl_ = new Impl;
    p.impl_->bytes.assign(bytes.data(), bytes.size());
    zip_error_t err;
    z.error_init(&err);
    // The final 0 tells libzip not to free the buffer, which belongs to impl_->bytes.
    zip_source_t* src = z.source_buffer_create(p.impl_->bytes.data(), p.impl_->bytes.size(), 0, &err);
    if (!src) {
        if (why) *why = z.error_strerror(&err);
        z.error_fini(&err);
        return std::nullopt;
    }
    p.impl_->zip = z.open_from_source(src, ZIP_RDONLY, &err);
    if (!p.impl_->zip) {
        if (why) *why = z.error_strerror(&err);
        // The source is freed here only because opening failed; on success the archive owns it and
        // discard releases it.
        z.source_free(src);
        z.error_fini(&err);
        return std::nullopt;
    }
    z.error_fini(&err);
    zip_int64_t n = z.get_num_entries(p.impl_->zip, 0);
    // A negative count is an error, and too many entries are refused before indexing; on these
    // returns the Package's destructor discards the archive.
    if (n < 0 || static_cast<uint64_t>(n) > kMaxEntries) {
        if (why) *why = "压缩包中的条目过多";
        return std::nullopt;
    }
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = z.get_name(p.impl_->zip, static_cast<zip_uint64_t>(i), 0);
        // Entries whose name libzip cannot return are left out; when two names normalize alike,
        // emplace keeps the first.
        if (name) p.impl_->index.emplace(lower_name(name), static_cast<zip_uint64_t>(i));
    }
    return p;
}

// The moved-from package holds no Impl, and deleting null in its destructor does nothing.
Package::Package(Package&& o) noexcept : impl_(o.impl_) { o.impl_ = nullptr; }
Package::~Package() { delete impl_; }

bool Package::has(const std::string& name) const { return impl_->index.count(lower_name(name)) > 0; }

// Names come out sorted and in normalized form, not as stored in the archive.
std::vector<std::string> Package::names() const {
    std::vector<std::string> out;
    for (auto& [name, idx] : impl_->index) out.push_back(name);
    return out;
}

// A name not in the package returns nullopt with why untouched, which lets load_xml tell a missing
// part from a damaged one; other failures set why.
std::optional<std::string> Package::read(const std::string& name, std::string* why) {
    const Zip& z = zip_library();
    auto it = impl_->index.find(lower_name(name));
    if (it == impl_->index.end()) return std::nullopt;
    zip_stat_t st;
    z.stat_init(&st);
    if (z.stat_index(impl_->zip, it->second, 0, &st) != 0) {
        if (why) *why = "无法读取条目 " + name;
        return std::nullopt;
    }
    auto too_large = [&] {
        if (why) *why = "条目 " + name + " 解压后过大（可能是压缩炸弹）";
        return std::nullopt;
    };
    // A declared size over the limit is refused before any decompression.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxEntryBytes) return too_large();
    zip_file_t* f = z.fopen_index(impl_->zip, it->second, 0);
    if (!f) {
        if (why) *why = std::string("无法打开条目 ") + name + ": " + z.strerror(impl_->zip);
        return std::nullopt;
    }
    std::string out;
    // The reservation is bounded, since a valid size over kMaxEntryBytes has already returned.
    if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<size_t>(st.size));
    char buf[65536];
    for (;;) {
        zip_int64_t n = z.fread(f, buf, sizeof buf);
        if (n < 0) {
            if (why) *why = std::string("条目 ") + name + " 已损坏: " + z.file_strerror(f);
            z.fclose(f);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        // total_read keeps counting across reads, so many moderate entries together can reach
        // kMaxTotalBytes.
        impl_->total_read += static_cast<uint64_t>(n);
        // The declared size may lie: count what actually comes out.
        if (out.size() > kMaxEntryBytes || impl_->total_read > kMaxTotalBytes) {
            z.fclose(f);
            return too_large();
        }
    }
    z.fclose(f);
    return out;
}

bool parse_xml(pugi::xml_document& doc, const std::string& text) {
    // parse_default: no DOCTYPE processing, no custom entities, only the
    // predefined ones and character references.
    unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata_single;
    // parse_ws_pcdata_single keeps a whitespace-only text node when it is an element's only child,
    // such as a run holding one space; encoding_auto picks the encoding from a byte order mark or
    // the declaration.
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), flags, pugi::encoding_auto);
    // A part too large for the memory there is fails as the allocation
    // that failed, not as XML that is damaged.
    if (r.status == pugi::status_out_of_memory) throw std::bad_alloc();
    // Any other parse error returns false.
    return static_cast<bool>(r);
}

// why gets the read error, "missing" when the read gave none because the part does not exist, or a
// not-valid-XML message.
bool load_xml(Package& pkg, const std::string& name, pugi::xml_document& doc, std::string* why) {
    std::string err;
    auto text = pkg.read(name, &err);
    if (!text) {
        if (why) *why = err.empty() ? "缺少 " + name : err;
        return false;
    }
    if (!parse_xml(doc, *text)) {
        if (why) *why = name + " 不是有效的 XML";
        return false;
    }
    return true;
}

// "w:p" gives "p", "p" stays "p", and null gives "".
std::string_view local_name(const char* qualified) {
    std::string_view q(qualified ? qualified : "");
    size_t colon = q.find(':');
    return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

// Matches the local name whatever the prefix; with no match the empty node converts to false.
pugi::xml_node child(const pugi::xml_node& n, std::string_view local) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && lname(c) == local) return c;
    return {};
}

// A missing attribute gives "", indistinguishable from an empty value; has_attr tells them apart.
const char* attr(const pugi::xml_node& n, std::string_view local) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == local) return a.value();
    return "";
}

bool has_attr(const pugi::xml_node& n, std::string_view local) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == local) return true;
    return false;
}

namespace {
// Accepts both the transitional and the strict relationships namespace URI.
bool is_relationships_namespace(std::string_view uri) {
    return uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
           uri == "http://purl.oclc.org/ooxml/officeDocument/relationships";
}

// The namespace a prefix is bound to at this element ("" when unbound).
std::string_view namespace_of(pugi::xml_node n, std::string_view prefix) {
    // Walks from this element up through its ancestors, so the nearest xmlns:prefix declaration
    // wins; the returned view points into the document and lives as long as it.
    std::string decl = "xmlns:" + std::string(prefix);
    for (; n; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(decl.c_str())) return a.value();
    return {};
}
}  // namespace

// Unprefixed attributes never match; a prefixed one, such as r:id, matches when its prefix is
// bound to a relationships namespace, or when the prefix is "r" and undeclared.
const char* rel_attr(const pugi::xml_node& n, std::string_view local) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        std::string_view q = a.name();
        size_t colon = q.find(':');
        if (colon == std::string_view::npos || q.substr(colon + 1) != local) continue;
        std::string_view prefix = q.substr(0, colon);
        std::string_view uri = namespace_of(n, prefix);
        if (is_relationships_namespace(uri) || (uri.empty() && prefix == "r")) return a.value();
    }
    return "";
}

// Targets are resolved against the folder of the part that holds them. For part
// "word/document.xml" and target "../media/a.png", segments start as ["word"], ".." removes it,
// and the result is "media/a.png"; "/xl/x.xml" counts from the root as "xl/x.xml".
std::string resolve_part(const std::string& part, const std::string& target) {
    std::string t = target;
    std::vector<std::string> segs;
    if (!t.empty() && t[0] == '/') {
        t.erase(0, 1);
    } else {
        size_t slash = part.rfind('/');
        std::string dir = slash == std::string::npos ? "" : part.substr(0, slash);
        size_t p = 0;
        // A part at the root gives an empty dir and no starting segments.
        while (!dir.empty() && p <= dir.size()) {
            size_t q = dir.find('/', p);
            if (q == std::string::npos) q = dir.size();
            segs.push_back(dir.substr(p, q - p));
            p = q + 1;
        }
    }
    size_t p = 0;
    while (p <= t.size()) {
        size_t q = t.find('/', p);
        if (q == std::string::npos) q = t.size();
        std::string seg = t.substr(p, q - p);
        if (seg == "..") {
            // ".." at the root is ignored, so a path cannot climb above the package.
            if (!segs.empty()) segs.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segs.push_back(seg);
        }
        p = q + 1;
    }
    std::string out;
    for (auto& s : segs) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

// Relationships live in "_rels/<name>.rels" beside the part and are keyed by Id; part "" names the
// package's own "_rels/.rels". A missing or unparsable file gives an empty map.
std::map<std::string, Relationship> read_relationships(Package& pkg, const std::string& part) {
    std::map<std::string, Relationship> out;
    size_t slash = part.rfind('/');
    std::string rels = (slash == std::string::npos ? std::string() : part.substr(0, slash + 1)) + "_rels/" +
                       (slash == std::string::npos ? part : part.substr(slash + 1)) + ".rels";
    pugi::xml_document doc;
    if (!load_xml(pkg, rels, doc, nullptr)) return out;
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
        if (lname(r) != "Relationship") continue;
        Relationship rel;
        rel.type = attr(r, "Type");
        rel.external = std::strcmp(attr(r, "TargetMode"), "External") == 0;
        std::string target = attr(r, "Target");
        // External targets stay as written, while internal ones become package paths.
        rel.target = rel.external ? target : resolve_part(part, target);
        // When Ids repeat, the first entry is kept.
        out.emplace(attr(r, "Id"), std::move(rel));
    }
    return out;
}

}  // namespace convert::ooxml

namespace convert::ooxml {

bool has_type(const Relationship& rel, std::string_view type_suffix) {
    // Internal relationships only; the suffix, such as "/officeDocument", is compared with the end
    // of the full type URI.
    return !rel.external && rel.type.ends_with(type_suffix);
}

const Relationship* find_related(const std::map<std::string, Relationship>& rels, std::string_view type_suffix) {
    // The first match in Id order, which is the map's string order, so "rId10" comes before
    // "rId2".
    for (const auto& [id, rel] : rels)
        if (has_type(rel, type_suffix)) return &rel;
    return nullptr;
}

namespace {

DocumentKind kind_of_content_type(std::string_view type) {
    // Classifies by substring after lowercasing, so the standard types and the "ms-" macro-enabled
    // ones map to the same kind.
    std::string t = md::lower_ascii(type);
    auto has = [&](const char* s) { return t.find(s) != std::string::npos; };
    if (has("wordprocessingml") || has("ms-word")) return DocumentKind::word;
    if (has("spreadsheetml") || has("ms-excel")) return DocumentKind::sheet;
    if (has("presentationml") || has("ms-powerpoint")) return DocumentKind::presentation;
    return DocumentKind::unknown;
}

// An Override for the exact part name wins as soon as it is found; otherwise the last Default for
// the extension is used. Names and extensions are compared without ASCII case, and a missing
// [Content_Types].xml gives "".
std::string content_type_of(Package& pkg, const std::string& part) {
    pugi::xml_document doc;
    if (!load_xml(pkg, "[Content_Types].xml", doc, nullptr)) return {};
    std::string name = md::lower_ascii("/" + part);
    std::string ext;
    // The extension counts only when the dot lies in the last path segment, so "/a.b/c" has none.
    if (size_t dot = name.rfind('.'); dot != std::string::npos && name.find('/', dot) == std::string::npos)
        ext = name.substr(dot + 1);
    std::string by_default;
    for (pugi::xml_node n = doc.document_element().first_child(); n; n = n.next_sibling()) {
        if (lname(n) == "Override" && md::lower_ascii(attr(n, "PartName")) == name) return attr(n, "ContentType");
        if (lname(n) == "Default" && md::lower_ascii(attr(n, "Extension")) == ext) by_default = attr(n, "ContentType");
    }
    return by_default;
}

}  // namespace

namespace {

const char* customary_main_part(DocumentKind kind) {
    // The fallback main-part path when the package relationships name no existing target.
    switch (kind) {
        case DocumentKind::word:
            return "word/document.xml";
        case DocumentKind::sheet:
            return "xl/workbook.xml";
        case DocumentKind::presentation:
            return "ppt/presentation.xml";
        case DocumentKind::unknown:
            break;
    }
    return "";
}

// The kind a reader may read a part as: its own, or one not known.
bool may_be(DocumentKind found, DocumentKind wanted) { return found == wanted || found == DocumentKind::unknown; }

}  // namespace

// The customary path gives way to the first officeDocument relationship whose target exists.
// present says whether the chosen part exists; foreign says it exists but was identified as
// another kind, while an unidentified kind is accepted.
MainPart find_main_part(Package& pkg, DocumentKind wanted) {
    MainPart out;
    out.path = customary_main_part(wanted);
    // Relationship ids in order; the first officeDocument target the
    // package holds wins.
    for (const auto& [id, rel] : read_relationships(pkg, "")) {
        if (has_type(rel, "/officeDocument") && pkg.has(rel.target)) {
            out.path = rel.target;
            break;
        }
    }
    out.present = pkg.has(out.path);
    out.foreign = out.present && !may_be(kind_of_part(pkg, out.path), wanted);
    return out;
}

DocumentKind kind_of_part(Package& pkg, const std::string& part) {
    // The content type decides first. Only when it says nothing is the part parsed and its root's
    // local name used, which reads the whole part and counts toward the package's read total.
    DocumentKind k = kind_of_content_type(content_type_of(pkg, part));
    if (k != DocumentKind::unknown) return k;
    pugi::xml_document doc;
    if (!load_xml(pkg, part, doc, nullptr)) return DocumentKind::unknown;
    std::string_view root = lname(doc.document_element());
    if (root == "document") return DocumentKind::word;
    if (root == "workbook") return DocumentKind::sheet;
    if (root == "presentation") return DocumentKind::presentation;
    return DocumentKind::unknown;
}

}  // namespace convert::ooxml

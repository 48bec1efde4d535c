// The conversion engine: format table, file reading, digest, the result's
// JSON form and the dispatch to the document readers.
#include "convert/convert.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "convert/internal.hpp"
#include "storage/decode.hpp"
#include "util/digest.hpp"
#include "util/outside_json.hpp"
#include "util/utf8.hpp"

namespace convert {

// ---------------------------------------------------------------- formats

SourceFormat SourceFormat::from_extension(std::string_view extension) {
    // Only ASCII letters are lower-cased, so "DOCX" and "Md" match while any other byte is
    // compared as it stands.
    std::string e(extension);
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    SourceFormat f;
    if (e == "md" || e == "markdown")
        f.value = md;
    else if (e == "txt")
        f.value = txt;
    else if (e == "docx")
        f.value = docx;
    else if (e == "pdf")
        f.value = pdf;
    else if (e == "html" || e == "htm")
        f.value = html;
    else if (e == "xlsx")
        f.value = xlsx;
    else if (e == "pptx")
        f.value = pptx;
    else
        f.value = other;
    return f;
}

namespace {
// The names are in the same order as the enum Value, so name() indexes the table by value and
// from_name turns an index back into a value; reordering either one breaks both.
constexpr const char* kFormatNames[] = {"md", "txt", "docx", "pdf", "html", "xlsx", "pptx", "other"};
}

// value is used directly as an index, so it must hold one of the eight enumerators.
const char* SourceFormat::name() const { return kFormatNames[value]; }

std::optional<SourceFormat> SourceFormat::from_name(std::string_view name) {
    // The loop runs over all eight names, "other" included, so from_name("other") succeeds; for
    // example, "xlsx" is found at i = 5 and gives xlsx.
    for (int i = 0; i <= other; ++i)
        if (name == kFormatNames[i]) return SourceFormat{static_cast<Value>(i)};
    return std::nullopt;
}

// "other" has no row here, and unsupported_format builds its list of extensions from this table,
// in this order.
std::vector<FormatInfo> supported_formats() {
    return {
        {"md", "Markdown", false}, {"txt", "纯文本", false}, {"docx", "Word 文档", true},  {"pdf", "PDF", true},
        {"html", "HTML", true},    {"xlsx", "Excel", true},  {"pptx", "PowerPoint", true},
    };
}

// ---------------------------------------------------------------- JSON

void to_json(nlohmann::ordered_json& j, const ConvertResult& r) {
    // ordered_json keeps insertion order, so the generic writer emits the keys in the same order
    // as write_result_json and as CompactReader expects.
    j = nlohmann::ordered_json::object();
    j["markdown"] = r.markdown;
    j["source_format"] = r.source_format.name();
    j["source_sha1"] = r.source_sha1;
    j["source_mtime_unix_ms"] = r.source_mtime_unix_ms;
    j["fallback_used"] = r.fallback_used;
    // A missing reason is written as an explicit null and never omitted, which the compact reader
    // depends on.
    if (r.fallback_reason)
        j["fallback_reason"] = *r.fallback_reason;
    else
        j["fallback_reason"] = nullptr;
}

void to_json(nlohmann::ordered_json& j, const FormatInfo& f) {
    j = nlohmann::ordered_json::object();
    j["extension"] = f.extension;
    j["label"] = f.label;
    j["via_converter"] = f.via_converter;
}

Result<std::string> write_result_json_generic(const ConvertResult& r) {
    try {
        nlohmann::ordered_json j = r;
        // Strict: text that is not UTF-8 fails instead of being altered.
        return j.dump();
    } catch (const std::exception& e) {
        return Error::message(e.what());
    }
}

Result<ConvertResult> read_result_json_generic(std::string_view text) {
    using Json = nlohmann::json;
    // seen collects the top-level keys; duplicate keeps only the first key that repeats.
    std::set<std::string> seen;
    std::string duplicate;
    Json j;
    // The depth is measured before parsing, so text nested too deeply fails with this fixed
    // message and never reaches the parser.
    if (outside_json::nesting_depth(text, outside_json::kMaxDepth) > outside_json::kMaxDepth)
        return Error::message("JSON nested deeper than " + std::to_string(outside_json::kMaxDepth) + " levels");
    try {
        // The callback returns true for every event, so it only records keys and never drops a
        // value.
        j = Json::parse(text.begin(), text.end(), [&](int depth, Json::parse_event_t ev, Json& parsed) {
            // Depth 1 is the top object's own keys; keys of nested objects are not checked for
            // repeats.
            if (ev == Json::parse_event_t::key && depth == 1) {
                std::string k = parsed.get<std::string>();
                // In {"a":1,"a":2,"b":0,"b":1} only "a" is reported.
                if (!seen.insert(k).second && duplicate.empty()) duplicate = k;
            }
            return true;
        });
    } catch (const std::exception& e) {
        return Error::message(e.what());
    }
    // The duplicate check comes after a successful parse, so a syntax error is reported ahead of a
    // repeated key.
    if (!duplicate.empty()) return Error::message(decode::duplicate_field(duplicate));
    // A top-level array, string or number fails here.
    if (!j.is_object()) return Error::message(decode::invalid_type(j, "struct ConvertResult"));
    ConvertResult r;
    // Keys are looked up by name, so unknown keys are never examined and are skipped.
    auto need = [&](const char* key) -> const Json* {
        auto it = j.find(key);
        return it == j.end() ? nullptr : &*it;
    };
    auto missing = [](const char* key) { return Error::message(decode::missing_field(key)); };
    const Json* v = need("markdown");
    if (!v) return missing("markdown");
    if (!v->is_string()) return Error::message(decode::invalid_type(*v, "a string"));
    r.markdown = v->get<std::string>();
    v = need("source_format");
    if (!v) return missing("source_format");
    if (!v->is_string()) return Error::message(decode::invalid_type(*v, "a string"));
    auto fmt = SourceFormat::from_name(v->get<std::string>());
    if (!fmt)
        return Error::message(decode::unknown_variant(
            v->get<std::string>(), "one of `md`, `txt`, `docx`, `pdf`, `html`, `xlsx`, `pptx`, `other`"));
    r.source_format = *fmt;
    v = need("source_sha1");
    if (!v) return missing("source_sha1");
    if (!v->is_string()) return Error::message(decode::invalid_type(*v, "a string"));
    r.source_sha1 = v->get<std::string>();
    v = need("source_mtime_unix_ms");
    if (!v) return missing("source_mtime_unix_ms");
    // The parser stores non-negative literals as unsigned, so this branch handles negatives and
    // the next one handles the rest; 1700000000000 takes the second branch, while
    // 9223372036854775808 and 1.5 both fail as not an i64.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        r.source_mtime_unix_ms = v->get<int64_t>();
    } else if (v->is_number_unsigned() && v->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
        r.source_mtime_unix_ms = static_cast<int64_t>(v->get<uint64_t>());
    } else {
        return Error::message(decode::invalid_type(*v, "i64"));
    }
    v = need("fallback_used");
    if (!v) return missing("fallback_used");
    if (!v->is_boolean()) return Error::message(decode::invalid_type(*v, "a boolean"));
    r.fallback_used = v->get<bool>();
    v = need("fallback_reason");
    // An absent key and a null both leave fallback_reason empty.
    if (v && !v->is_null()) {
        if (!v->is_string()) return Error::message(decode::invalid_type(*v, "a string"));
        r.fallback_reason = v->get<std::string>();
    }
    return r;
}

namespace {

// Appends s as a JSON string the way the library writes it: the quote, the
// backslash and the control characters escaped (\b \t \n \f \r by name, the
// others as \u00xx), every other byte as it is.  s is valid UTF-8.
void append_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // run is the start of the stretch not yet copied; plain bytes are appended in bulk, not one at
    // a time.
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        // Bytes of 0x80 and above pass through unchanged, which is why s must be valid UTF-8.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    // Copies the tail after the last escaped byte; when nothing needed escaping, this is the whole
    // string.
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the form the child writes: the six keys in their order, nothing
// between the tokens, each value of its type.  Anything else, and every
// text the library would refuse, is not read here (nullopt).
class CompactReader {
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit CompactReader(std::string_view s) : s_(s) {}

    std::optional<ConvertResult> read() {
        ConvertResult r;
        while (i_ < s_.size() && json_space(s_[i_])) ++i_;
        std::string format;
        // Each key must appear in exactly this order with nothing between tokens; any difference
        // gives nullopt, and read_result_json then hands the text to the generic reader.
        if (!literal("{\"markdown\":") || !string(r.markdown) || !literal(",\"source_format\":") || !string(format) ||
            !literal(",\"source_sha1\":") || !string(r.source_sha1) || !literal(",\"source_mtime_unix_ms\":") ||
            !integer(r.source_mtime_unix_ms) || !literal(",\"fallback_used\":"))
            return std::nullopt;
        if (literal("true"))
            r.fallback_used = true;
        else if (!literal("false"))
            return std::nullopt;
        if (!literal(",\"fallback_reason\":")) return std::nullopt;
        // "null" is tried first; otherwise the value must be a string.
        if (!literal("null")) {
            std::string reason;
            if (!string(reason)) return std::nullopt;
            r.fallback_reason = std::move(reason);
        }
        if (!literal("}")) return std::nullopt;
        while (i_ < s_.size() && json_space(s_[i_])) ++i_;
        // Anything other than whitespace after the closing brace fails.
        if (i_ != s_.size()) return std::nullopt;
        // The format name is checked only once the whole text has been read; an unknown name gives
        // nullopt, so the generic reader reports it with its unknown_variant text.
        auto f = SourceFormat::from_name(format);
        if (!f) return std::nullopt;
        r.source_format = *f;
        return r;
    }

private:
    // substr stops at the end of the text, so a literal longer than what remains simply does not
    // match.
    bool literal(std::string_view t) {
        if (s_.substr(i_, t.size()) != t) return false;
        i_ += t.size();
        return true;
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Escapes of characters outside the basic plane (surrogate pairs) are
    // left to the library.
    bool string(std::string& out) {
        // The string is read in chunks: a run of plain bytes is appended, then one escape is
        // decoded, until the closing quote.
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        ++i_;
        for (;;) {
            size_t j = i_;
            while (j < s_.size()) {
                auto c = static_cast<unsigned char>(s_[j]);
                if (c < 0x20 || c == '"' || c == '\\') break;
                ++j;
            }
            out.append(s_.data() + i_, j - i_);
            i_ = j;
            // The text ended before the string was closed.
            if (i_ >= s_.size()) return false;
            if (s_[i_] == '"') {
                ++i_;
                return true;
            }
            // A control byte below 0x20 also stops the run and fails here, just as the library
            // refuses an unescaped control character.
            if (s_[i_] != '\\' || i_ + 1 >= s_.size()) return false;
            char e = s_[i_ + 1];
            i_ += 2;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    if (i_ + 4 > s_.size()) return false;
                    char32_t cp = 0;
                    for (int k = 0; k < 4; ++k) {
                        int d = hex_digit(s_[i_ + k]);
                        if (d < 0) return false;
                        cp = cp * 16 + static_cast<char32_t>(d);
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
                    i_ += 4;
                    utf8::append(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    // At most 18 digits, no leading zero: always within the signed range.
    bool integer(int64_t& v) {
        // A leading '+' is never accepted. With "1.5", only "1" is read, and the following literal
        // then fails on '.', sending the text to the generic reader.
        bool negative = literal("-");
        size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        size_t digits = i_ - start;
        // 18 digits is at most 999999999999999999, below INT64_MAX, so the arithmetic below cannot
        // overflow; longer values go to the library.
        if (digits == 0 || digits > 18 || (digits > 1 && s_[start] == '0')) return false;
        v = 0;
        for (size_t k = start; k < i_; ++k) v = v * 10 + (s_[k] - '0');
        if (negative) v = -v;
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

// Text that is not UTF-8 goes to the generic writer so that the error text is the library's own.
Result<std::string> write_result_json(const ConvertResult& r) {
    // Text that is not UTF-8 fails; the library says how.
    if (!utf8::is_valid(r.markdown) || !utf8::is_valid(r.source_sha1) ||
        (r.fallback_reason && !utf8::is_valid(*r.fallback_reason)))
        return write_result_json_generic(r);
    try {
        std::string out;
        // The reserve allows 1/16 extra for escapes plus room for keys and numbers; 1 MiB of
        // markdown with a 64-digit digest reserves 1048576 + 65536 + 64 + 192 bytes.
        out.reserve(r.markdown.size() + r.markdown.size() / 16 + r.source_sha1.size() +
                    (r.fallback_reason ? r.fallback_reason->size() : 0) + 192);
        out += "{\"markdown\":";
        append_json_string(out, r.markdown);
        out += ",\"source_format\":";
        append_json_string(out, r.source_format.name());
        out += ",\"source_sha1\":";
        append_json_string(out, r.source_sha1);
        out += ",\"source_mtime_unix_ms\":";
        // std::to_string writes a plain decimal with a leading '-' for negatives, the same form
        // the integer reader accepts.
        out += std::to_string(r.source_mtime_unix_ms);
        out += ",\"fallback_used\":";
        out += r.fallback_used ? "true" : "false";
        out += ",\"fallback_reason\":";
        if (r.fallback_reason)
            append_json_string(out, *r.fallback_reason);
        else
            out += "null";
        out += '}';
        return out;
    } catch (const std::exception& e) {
        return Error::message(e.what());
    }
}

Result<ConvertResult> read_result_json(std::string_view text) {
    // The fast reader is tried only on valid UTF-8; a nullopt or an allocation failure falls
    // through to the generic reader, which produces the error text.
    if (utf8::is_valid(text)) {
        try {
            if (auto r = CompactReader(text).read()) return std::move(*r);
        } catch (const std::bad_alloc&) {
            // The library's road reports it.
        }
    }
    return read_result_json_generic(text);
}

// ---------------------------------------------------------------- bytes

std::string utf8_lossy(std::string_view s) { return utf8::lossy(s); }

std::string sha1_hex(std::string_view bytes) { return digest::sha256_hex(bytes); }

int64_t mtime_unix_ms(const std::string& path) {
    struct stat st;
    // stat follows symbolic links; when the call fails, the result is 0.
    if (::stat(path.c_str(), &st) != 0) return 0;
    if (st.st_mtim.tv_sec < 0) return 0;
    // tv_sec 1700000000 with tv_nsec 123456789 gives 1700000000123; the nanoseconds are truncated
    // to whole milliseconds.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

ConvertResult plain_text_fallback(std::string_view bytes, SourceFormat format, std::string sha, int64_t mtime_ms,
                                  std::string reason) {
    ConvertResult r;
    // The lossy conversion never fails, so the fallback always yields a result.
    r.markdown = utf8_lossy(bytes);
    r.source_format = format;
    r.source_sha1 = std::move(sha);
    r.source_mtime_unix_ms = mtime_ms;
    r.fallback_used = true;
    r.fallback_reason = std::move(reason);
    return r;
}

namespace {

// The source file could not be read: the system's reason, or ours.
Error read_failure(std::string_view reason) { return Error::message("读取失败: " + std::string(reason)); }
Error read_failure(int err) { return read_failure(std::strerror(err)); }

Result<std::string> read_whole_file(const std::string& path) {
    auto fail = [](int err) { return read_failure(err); };
    // O_CLOEXEC keeps the descriptor from being inherited by any child process started while it is
    // open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    std::string out;
    struct stat st;
    // The size only sizes the reserve; reading continues until end of file, so a file reported
    // with size 0, or one that grows, is still read whole.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        try {
            out.reserve(static_cast<size_t>(st.st_size));
        } catch (const std::exception&) {
            ::close(fd);
            // A failed reserve is reported with the ENOMEM text, after the descriptor is closed.
            return fail(ENOMEM);
        }
    }
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than treated as a failure.
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(e);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// The text after the last dot of the file name ("" for none, for a name
// whose only dot leads it, and for a name that is not UTF-8).
std::string extension_of(const std::string& path) {
    // Only '/' separates directories. For example, "a.tar.gz" gives "gz", while "archive" and
    // ".bashrc" give "".
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    // UTF-8 validity is checked before lower-casing, and an invalid extension counts as none.
    if (!utf8::is_valid(ext)) return {};
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

}  // namespace

// The hint must already be dotted and lower-case; any other hint returns none.
DocumentOutcome convert_document(std::string_view bytes, std::string_view hint) {
    try {
        if (hint == ".docx") return docx_to_markdown(bytes);
        if (hint == ".xlsx") return xlsx_to_markdown(bytes);
        if (hint == ".pptx") return pptx_to_markdown(bytes);
        if (hint == ".pdf") return pdf_to_markdown(bytes);
        if (hint == ".html" || hint == ".htm") return html_to_markdown(bytes);
        return DocumentOutcome::none();
    } catch (const std::bad_alloc&) {
        return DocumentOutcome::fail(std::string(md::kOutOfMemoryText));
    } catch (const std::exception& e) {
        return DocumentOutcome::fail(e.what());
    }
}

namespace {
Error unsupported_format(const std::string& ext) {
    // The list is built from the table: "md, txt, docx, pdf, html, xlsx, pptx".
    std::string list;
    for (const auto& f : supported_formats()) {
        if (!list.empty()) list += ", ";
        list += f.extension;
    }
    return Error::message("不支持的格式: ." + ext + " (支持: " + list + ")");
}
}  // namespace

Result<void> check_source(const std::string& path) {
    // c_str() would cut the path at the NUL and open a different file, so such a path is refused
    // as not existing.
    if (path.find('\0') != std::string::npos) return read_failure(ENOENT);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return read_failure(errno);
    // A directory gets the EISDIR text; other non-regular files get the fixed text below.
    if (S_ISDIR(st.st_mode)) return read_failure(EISDIR);
    if (!S_ISREG(st.st_mode)) return read_failure("Not a regular file");
    std::string ext = extension_of(path);
    // "notes.rtf" fails as ".rtf"; a name without an extension fails as ".".
    if (SourceFormat::from_extension(ext).value == SourceFormat::other) return unsupported_format(ext);
    return success();
}

std::string too_large_text(size_t markdown_bytes) {
    char mb[32];
    // 6291456 bytes gives "6.0".
    std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(markdown_bytes) / (1024.0 * 1024.0));
    return std::string("文档转换结果过大（") + mb + " MB），请拆分后再转换";
}

// Matches by prefix only: rfind with a start position of 0 can only find the text at the
// beginning.
bool is_too_large_text(std::string_view text) { return text.rfind("文档转换结果过大（", 0) == 0; }

namespace {
Result<ConvertResult> read_as_markdown_unbounded(const std::string& path);
}  // namespace

Result<ConvertResult> read_as_markdown(const std::string& path) {
    auto r = read_as_markdown_unbounded(path);
    // The limit is applied after a full conversion and to fallback results as well; anything above
    // 5242880 bytes of markdown fails.
    if (r && r->markdown.size() > kMaxMarkdownBytes) return Error::message(too_large_text(r->markdown.size()));
    return r;
}

namespace {
Result<ConvertResult> read_as_markdown_unbounded(const std::string& path) {
    // The source is checked first, so a FIFO or device is never opened for reading.
    TRY(check_source(path));
    auto bytes = read_whole_file(path);
    if (!bytes) return bytes.error();
    ConvertResult r;
    // The digest and modification time are recorded before conversion, so a fallback result
    // carries them too.
    r.source_sha1 = sha1_hex(*bytes);
    r.source_mtime_unix_ms = mtime_unix_ms(path);
    std::string ext = extension_of(path);
    r.source_format = SourceFormat::from_extension(ext);
    // Markdown and plain text bypass the converter; their bytes are taken as text, with invalid
    // UTF-8 replaced.
    switch (r.source_format.value) {
        case SourceFormat::md:
        case SourceFormat::txt:
            r.markdown = utf8_lossy(*bytes);
            return r;
        case SourceFormat::other:
            return unsupported_format(ext);
        default:
            break;
    }
    // For example, "docx" becomes ".docx", the form convert_document matches on.
    std::string hint = "." + ext;
    DocumentOutcome out = convert_document(*bytes, hint);
    // Only HTML falls back to raw text; every other format fails when it cannot be converted.
    bool is_html = r.source_format == SourceFormat{SourceFormat::html};
    switch (out.kind) {
        case DocumentOutcome::converted:
            r.markdown = std::move(out.text);
            return r;
        // HTML that no converter accepts becomes its own raw text, with fallback_used set and the
        // reason "no converter matched".
        case DocumentOutcome::no_result:
            if (is_html)
                return plain_text_fallback(*bytes, r.source_format, r.source_sha1, r.source_mtime_unix_ms,
                                           "no converter matched");
            return Error::message("无法解析 " + hint +
                                  " 文件：转换器未能识别该文档（可能已损坏、加密，或是不支持的新版格式）");
        case DocumentOutcome::failed:
            // A page nested past what is read is refused, not shown raw.
            if (is_html && out.text != md::kTooDeepText)
                return plain_text_fallback(*bytes, r.source_format, r.source_sha1, r.source_mtime_unix_ms, out.text);
            return Error::message("无法解析 " + hint + " 文件: " + out.text);
    }
    // This is reached only if the kind matches none of the three cases above.
    return Error::message("无法解析 " + hint + " 文件");
}
}  // namespace

}  // namespace convert

// Document conversion: Word, PDF, HTML, Excel and PowerPoint files (and
// Markdown and plain text) turned into Markdown.
//
// The conversion itself only ever runs in a child process of the program's
// own executable ("--md-convert-sidecar PATH"), so that a hostile or broken
// file can take down nothing but that child:
//   - run_cli_convert() is the child: it converts one file with
//     read_as_markdown(), prints one line of compact ConvertResult JSON on
//     standard output and exits 0, or prints the failure text on standard
//     error and exits 1 (2 when the result cannot be written as JSON).
//   - convert_external_file() is the parent side used by the command: it
//     starts the child with an argument vector, collects both outputs, kills
//     it after 120 s, and reads the result back.
// The document converter proper (convert_document and its per-format
// readers, convert/document.hpp) turns bytes into Markdown; it is pure and
// keeps no state, and bounds what hostile input can make it do (ZIP entry
// sizes, XML and HTML nesting depth).
//
// Threading: every function may be called from any thread; nothing here
// takes a lock or touches the database.  run_cli_convert() never returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "convert/document.hpp"
#include "util/result.hpp"

namespace convert {

// The source format of a conversion, decided from the file's extension.
struct SourceFormat {
    enum Value { md, txt, docx, pdf, html, xlsx, pptx, other };
    Value value = other;

    // "md"/"markdown", "txt", "docx", "pdf", "html"/"htm", "xlsx", "pptx"
    // after lower-casing ASCII letters; anything else is other.
    static SourceFormat from_extension(std::string_view extension);
    // The JSON name ("md", …, "other").
    const char* name() const;
    // The JSON name read back; none for any other text.
    static std::optional<SourceFormat> from_name(std::string_view name);

    friend bool operator==(SourceFormat a, SourceFormat b) { return a.value == b.value; }
};

// The outcome of one successful conversion.
struct ConvertResult {
    std::string markdown;
    SourceFormat source_format;
    std::string source_sha1;  // SHA-256 of the file's bytes, 64 lower-case hex digits
    int64_t source_mtime_unix_ms = 0;
    bool fallback_used = false;
    std::optional<std::string> fallback_reason;
};

// One row of the supported-formats table.
struct FormatInfo {
    std::string extension;
    std::string label;
    bool via_converter = false;
};

void to_json(nlohmann::ordered_json& j, const ConvertResult& r);
void to_json(nlohmann::ordered_json& j, const FormatInfo& f);

// The result as one line of compact JSON (no line break); fails with the
// JSON writer's error text.
Result<std::string> write_result_json(const ConvertResult& r);
// Reads a result back: keys in any order, unknown keys skipped, a missing
// "fallback_reason" is null; a missing key, a key given twice, a value of
// the wrong type or text after the object fails with the reader's text.
Result<ConvertResult> read_result_json(std::string_view text);
// The same two through the general JSON library alone.  The functions
// above write the result directly and read the child's own compact form
// directly (a whole document's text passes through them), and hand
// everything else to these; the two roads give the same bytes, values
// and error texts.
Result<std::string> write_result_json_generic(const ConvertResult& r);
Result<ConvertResult> read_result_json_generic(std::string_view text);

// The seven-row table: md, txt, docx, pdf, html, xlsx, pptx.
std::vector<FormatInfo> supported_formats();

// The most Markdown a conversion hands to the page: more would freeze the
// editor for minutes (a small Word file can inflate to tens of megabytes).
inline constexpr size_t kMaxMarkdownBytes = 5u << 20;
// "文档转换结果过大（{n} MB），请拆分后再转换", n with one decimal.
std::string too_large_text(size_t markdown_bytes);
// True for the text above: the parent reports it as it stands.
bool is_too_large_text(std::string_view text);

// The whole conversion of one file (run inside the child only).  Markdown
// above kMaxMarkdownBytes fails with too_large_text, decided here in the
// child, before any result is written.
Result<ConvertResult> read_as_markdown(const std::string& path);

// What is checked before a file is read at all: a path without NUL bytes
// ("读取失败: No such file or directory"), a regular file ("读取失败: Not a
// regular file": a device or a FIFO would be read for ever) and a supported
// extension ("不支持的格式: …").
Result<void> check_source(const std::string& path);
// The HTML fallback: the file's raw text.
ConvertResult plain_text_fallback(std::string_view bytes, SourceFormat format, std::string sha, int64_t mtime_ms,
                                  std::string reason);
// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha1_hex(std::string_view bytes);
// Modification time in ms since the epoch (following links); 0 when it
// cannot be read or lies before 1970.
int64_t mtime_unix_ms(const std::string& path);
// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The document converter: bytes plus the dotted, lower-cased extension
// (".docx", ".pdf", ".html", ".htm", ".xlsx", ".pptx"); the outcome and
// the per-format readers are in convert/document.hpp.
DocumentOutcome convert_document(std::string_view bytes, std::string_view hint);

// The child: converts the file and ends the process (0, 1 or 2).
[[noreturn]] void run_cli_convert(const std::string& path);
// The argument scan that asks for the child: the file path after the
// first "--md-convert-sidecar", when one follows it.
std::optional<std::string> child_path_from_args(const std::vector<std::string>& args);

// The program the parent starts as the child: the small conversion
// program "tandrel-convert" beside the running executable when it is
// there (it loads no GUI library, so it starts fast), else the running
// executable itself, which performs the same argument scan.
std::string child_program(const std::string& running_executable);

// How the parent starts the child.  An empty executable means
// child_program() of the running executable (/proc/self/exe); tests point
// it at the headless driver, which performs the same argument scan.
// The child's wall-clock limit; it is killed past it.
inline constexpr std::chrono::milliseconds kChildTimeLimit{60000};
struct SidecarOptions {
    std::string executable;
    std::chrono::milliseconds timeout = kChildTimeLimit;
};
Result<ConvertResult> convert_external_file_via_sidecar(const std::string& path, const SidecarOptions& options = {});
// The command's operation: the conversion through the child process.
Result<ConvertResult> convert_external_file(const std::string& path);

}  // namespace convert

/*
 * Decides which shell commands the page may call and serves the embedded interface files from a
 * compiled-in table. A request path is normalised and percent-decoded, tried against several
 * candidate keys by linear search, and the first hit is Brotli-decompressed and paired with a
 * content type from its extension. A random style nonce can be generated and written over every
 * placeholder in the page. Every function here is pure apart from the random bytes.
 */
#include "app/config.hpp"

#include "util/base64.hpp"
#include "util/mime.hpp"

#include <brotli/decode.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>

namespace app_config {

namespace {

// The shell commands the page calls, granted to the window "main": the
// desktop notification and its permission.
constexpr std::array<std::string_view, 3> kPermitted = {
    "plugin:notification|is_permission_granted",
    "plugin:notification|notify",
    "plugin:notification|request_permission",
};

// Exact, case-sensitive match; the first entry with the key wins.
const EmbeddedAsset* find_key(std::span<const EmbeddedAsset> table, std::string_view key) {
    for (const auto& a : table)
        if (a.path == key) return &a;
    return nullptr;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two characters after the "%", so "%2F" becomes "/" while a trailing "%4" or "%zz"
        // is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

bool is_command_permitted(std::string_view name, std::string_view window_label) {
    // Names without the "plugin:" prefix are always allowed; prefixed names need the main window
    // and an entry in the granted table.
    if (name.substr(0, 7) != "plugin:") return true;
    if (window_label != kMainWindow) return false;
    return std::find(kPermitted.begin(), kPermitted.end(), name) != kPermitted.end();
}

std::span<const std::string_view> permitted_shell_commands() { return kPermitted; }

std::optional<std::string> brotli_decompress(const unsigned char* data, size_t size) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (st == nullptr) return std::nullopt;
    std::string out;
    out.reserve(size);
    const uint8_t* next_in = data;
    size_t avail_in = size;
    uint8_t buf[4096];
    BrotliDecoderResult res;
    // Decodes in 4096-byte chunks and repeats while the decoder wants more output room; input that
    // is cut short ends the loop without success.
    do {
        uint8_t* next_out = buf;
        size_t avail_out = sizeof buf;
        res = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buf), sizeof buf - avail_out);
    } while (res == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(st);
    // Left-over input after the end of the stream counts as malformed too.
    if (res != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

std::string content_type_for(std::string_view key) {
    auto slash = key.rfind('/');
    // Only the last path component is searched for a dot, so "/a.b/c" has no extension.
    std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    auto dot = name.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    return std::string(mime::mime_for_extension(ext, mime::Use::page_asset));
}

std::string fresh_style_nonce() {
    unsigned char bytes[18];
    // 18 random bytes encode to exactly 24 Base64 characters with no padding.
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
    return base64::encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string insert_style_nonce(std::string html, std::string_view nonce) {
    if (nonce.empty()) return html;
    const std::string_view ph = kStyleNoncePlaceholder;
    // The search resumes after the inserted nonce, so the nonce's own text is never scanned again.
    for (size_t at = html.find(ph); at != std::string::npos; at = html.find(ph, at + nonce.size()))
        html.replace(at, ph.size(), nonce);
    return html;
}

std::optional<ServedAsset> lookup_asset(std::span<const EmbeddedAsset> table, std::string_view request_path) {
    std::string_view raw = request_path;
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    // "" and "/" both become "index.html"; for "/docs/" the trailing slash goes, then the one
    // leading slash, leaving "docs".
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }
    // For "docs" these are "/docs", "/docs.html", "/docs/index.html" and "/index.html", so an
    // unknown path gets the index page when the table has one.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    for (const auto& key : candidates) {
        const EmbeddedAsset* a = find_key(table, key);
        if (a == nullptr) continue;
        auto bytes = brotli_decompress(a->data, a->size);
        // A failed decompression ends the lookup instead of trying the next candidate.
        if (!bytes) return std::nullopt;
        return ServedAsset{key, content_type_for(key), std::move(*bytes)};
    }
    return std::nullopt;
}

}  // namespace app_config

// The compiled-in application configuration and the embedded web interface.
//
// Identity, the one window, the table of shell commands ("plugin:…") the
// page may call, and the lookup of the embedded interface files: every file
// of the web build is stored Brotli-compressed in the executable (a table
// generated at build time and linked only into the desktop program) and
// decompressed again for every request.  Nothing here is read from a file
// at run time or changes while the program runs.
//
// Threading: everything is constant or a pure function; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/app_identity.hpp"

namespace app_config {

// The one window.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kWindowTitle = "Tandrel";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;

// The origin the page is served from.
inline constexpr std::string_view kAppScheme = "tandrel";
inline constexpr std::string_view kAppOrigin = "tandrel://localhost/";
inline constexpr std::string_view kFilesScheme = "files";
inline constexpr std::string_view kFilesOrigin = "files://localhost/";

// Whether the page may call a shell command: names beginning with "plugin:"
// must be in the granted table and come from the window "main"; every
// other name belongs to the program's dispatcher and is always allowed.
bool is_command_permitted(std::string_view name, std::string_view window_label);
// The granted shell commands (tests).
std::span<const std::string_view> permitted_shell_commands();

// One embedded file: its path key (beginning with "/") and its bytes,
// Brotli-compressed.
struct EmbeddedAsset {
    std::string_view path;
    const unsigned char* data;
    size_t size;
};

struct ServedAsset {
    std::string key;           // the entry that answered, e.g. "/index.html"
    std::string content_type;  // e.g. "text/javascript"
    std::string bytes;         // decompressed
};

// Answers a request path of the app origin: one trailing "/" dropped,
// percent-decoded, then the path itself, the path + ".html", the path +
// "/index.html" and finally "/index.html", the first entry found winning.
// Nothing when no entry matches or the entry fails to decompress.
std::optional<ServedAsset> lookup_asset(std::span<const EmbeddedAsset> table, std::string_view request_path);
// "%XX" escapes decoded (a malformed one stays as it stands).
std::string percent_decode(std::string_view s);

// The placeholder of the page's style nonce in index.html (in its policy
// and in a meta element).  "%" is not a nonce character, so an unfilled
// placeholder admits nothing.
inline constexpr std::string_view kStyleNoncePlaceholder = "%TANDREL_STYLE_NONCE%";

// A fresh random nonce (24 Base64 characters), or "" when no secure random
// bytes are available.
std::string fresh_style_nonce();

// The page with every placeholder replaced by the nonce; with an empty
// nonce the placeholders stay, and admit nothing.
std::string insert_style_nonce(std::string html, std::string_view nonce);

// The content type served for a key, by its extension.
std::string content_type_for(std::string_view key);

// Brotli decompression; nothing on malformed input.
std::optional<std::string> brotli_decompress(const unsigned char* data, size_t size);

}  // namespace app_config

/*
 * Maps file extensions to content types and back through one table, with each row filtered by a
 * bit mask of uses. Lookups scan the rows in order and return the first match, so the earlier row
 * wins when two could answer. Extension lookups ignore ASCII case; type lookups compare exactly.
 */
#include "util/mime.hpp"

namespace mime {

namespace {

// Each Use is one bit, and a row's uses is the OR of the uses allowed to see it. kPicture rows
// serve both uses; kAsset rows serve page assets only.
constexpr unsigned bit(Use u) { return 1u << static_cast<unsigned>(u); }
constexpr unsigned kPicture = bit(Use::picture) | bit(Use::page_asset);
constexpr unsigned kAsset = bit(Use::page_asset);

// One row per pairing.  by_extension: the row answers the extension's
// type; by_type: the row answers the type's extension.  An alias such as
// "jpeg" or "image/jpg" answers in one direction only.
struct Row {
    std::string_view extension;
    std::string_view type;
    unsigned uses;
    bool by_extension;
    bool by_type;
};

// Trace: "JPEG" for pictures matches the second row and gives "image/jpeg". "image/jpeg" gives
// "jpg" from the first row, because the second has by_type false. "image/jpg" answers "jpg" only
// for pictures.
constexpr Row kRows[] = {
    {"jpg", "image/jpeg", kPicture, true, true},
    {"jpeg", "image/jpeg", kPicture, true, false},
    {"jpg", "image/jpg", bit(Use::picture), false, true},
    {"png", "image/png", kPicture, true, true},
    {"gif", "image/gif", kPicture, true, true},
    {"webp", "image/webp", kPicture, true, true},
    {"html", "text/html", kAsset, true, true},
    {"htm", "text/html", kAsset, true, false},
    {"js", "text/javascript", kAsset, true, true},
    {"mjs", "text/javascript", kAsset, true, false},
    {"css", "text/css", kAsset, true, true},
    {"json", "application/json", kAsset, true, true},
    {"map", "application/json", kAsset, true, false},
    {"webmanifest", "application/manifest+json", kAsset, true, true},
    {"svg", "image/svg+xml", kAsset, true, true},
    {"ico", "image/vnd.microsoft.icon", kAsset, true, true},
    {"woff", "font/woff", kAsset, true, true},
    {"woff2", "font/woff2", kAsset, true, true},
    {"ttf", "font/ttf", kAsset, true, true},
    {"otf", "font/otf", kAsset, true, true},
    {"txt", "text/plain", kAsset, true, true},
    {"wasm", "application/wasm", kAsset, true, true},
    {"mp3", "audio/mpeg", kAsset, true, true},
    {"wav", "audio/wav", kAsset, true, true},
};

// Only A–Z are folded; every other byte compares as it is, so no locale is involved.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string_view mime_for_extension(std::string_view extension, Use use) {
    for (const Row& r : kRows)
        if (r.by_extension && (r.uses & bit(use)) && same_ignoring_ascii_case(r.extension, extension)) return r.type;
    // An empty extension matches no row and lands here too.
    return kUnknownType;
}

std::optional<std::string_view> extension_for_mime(std::string_view type, Use use) {
    for (const Row& r : kRows)
        if (r.by_type && (r.uses & bit(use)) && r.type == type) return r.extension;
    return std::nullopt;
}

}  // namespace mime

// Content types by file extension and back, in one table.  Each use takes
// its own subset of the table: the pictures of the data folder (avatars,
// served to the page through the "files" scheme and as data URLs) know only
// the four picture types, while the embedded page's assets know the web
// types too — so "svg" is a page asset but not a picture, and a picture
// named .svg is served as plain bytes.
//
// Extensions (without the dot) are compared ignoring ASCII case; types are
// compared exactly, as the callers receive and store them.  Pure; any
// thread.
#pragma once

#include <optional>
#include <string_view>

namespace mime {

enum class Use {
    picture,     // jpg/jpeg, png, gif, webp (and the type "image/jpg")
    page_asset,  // the pictures' extensions and the web types of the page
};

// What an unknown extension is served as.
inline constexpr std::string_view kUnknownType = "application/octet-stream";

// The content type of a file extension within the use's subset, else
// kUnknownType (the empty extension included).
std::string_view mime_for_extension(std::string_view extension, Use use);

// The extension a file of this content type is stored under, within the
// use's subset; none for a type it does not know.
std::optional<std::string_view> extension_for_mime(std::string_view type, Use use);

}  // namespace mime

/*
 * Checks both mappings between file extensions and media types, each chosen per Use: picture
 * covers only the four raster image types, while page_asset adds web types such as svg, html,
 * scripts, fonts and manifests. Extensions are matched ignoring case, types only as written, and
 * anything unmatched gives application/octet-stream or no extension.
 */
#include "util/mime.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using mime::Use;

// Lookup needs the bare extension: a leading dot, an extra or missing letter, or a non-ASCII byte
// each fall through to plain bytes.
TEST(Mime, TypeByExtensionPerUse) {
    struct Case {
        std::string extension;
        Use use;
        std::string type;
    } cases[] = {
        {"jpg", Use::picture, "image/jpeg"},
        {"JPG", Use::picture, "image/jpeg"},
        {"jPeG", Use::picture, "image/jpeg"},
        {"png", Use::picture, "image/png"},
        {"PNG", Use::page_asset, "image/png"},
        {"GIF", Use::picture, "image/gif"},
        {"webp", Use::picture, "image/webp"},
        // Web types belong to the page's assets, not to the pictures.
        {"svg", Use::picture, "application/octet-stream"},
        {"svg", Use::page_asset, "image/svg+xml"},
        {"html", Use::picture, "application/octet-stream"},
        {"HTM", Use::page_asset, "text/html"},
        {"mjs", Use::page_asset, "text/javascript"},
        {"map", Use::page_asset, "application/json"},
        {"WOFF2", Use::page_asset, "font/woff2"},
        {"webmanifest", Use::page_asset, "application/manifest+json"},
        // Unknown, empty, near misses, non-ASCII: plain bytes.
        {"", Use::picture, "application/octet-stream"},
        {"", Use::page_asset, "application/octet-stream"},
        {"jpgx", Use::picture, "application/octet-stream"},
        {"jp", Use::picture, "application/octet-stream"},
        {".png", Use::picture, "application/octet-stream"},
        {"p\xC3\xA9g", Use::picture, "application/octet-stream"},
    };
    // The use is printed as a number so a failing case shows which table was consulted.
    for (const auto& c : cases)
        EXPECT_EQ(mime::mime_for_extension(c.extension, c.use), c.type)
            << c.extension << " use " << static_cast<int>(c.use);
}

TEST(Mime, ExtensionByTypePerUse) {
    struct Case {
        std::string type;
        Use use;
        std::string extension;  // "" for none
    } cases[] = {
        {"image/jpeg", Use::picture, "jpg"},
        {"image/jpg", Use::picture, "jpg"},
        {"image/png", Use::picture, "png"},
        {"image/gif", Use::picture, "gif"},
        {"image/webp", Use::picture, "webp"},
        // Types are compared as written.
        {"image/PNG", Use::picture, ""},
        {"image/svg+xml", Use::picture, ""},
        {"image/svg+xml", Use::page_asset, "svg"},
        {"text/html", Use::page_asset, "html"},
        {"application/json", Use::page_asset, "json"},
        {"", Use::picture, ""},
        {"application/octet-stream", Use::page_asset, ""},
    };
    for (const auto& c : cases) {
        auto got = mime::extension_for_mime(c.type, c.use);
        EXPECT_EQ(got.value_or(""), c.extension) << c.type << " use " << static_cast<int>(c.use);
        // This ties an empty expectation to an empty optional, so a returned empty string would
        // fail rather than pass for no match.
        EXPECT_EQ(got.has_value(), !c.extension.empty()) << c.type;
    }
}

// Both uses must agree on picture extensions, so page_asset also knows every picture type;
// image/jpg is left out since its jpg reads back as image/jpeg.
TEST(Mime, EveryPictureExtensionRoundTrips) {
    // What a picture is stored under reads back as the same type.
    for (std::string type : {"image/jpeg", "image/png", "image/gif", "image/webp"}) {
        auto ext = mime::extension_for_mime(type, Use::picture);
        ASSERT_TRUE(ext.has_value()) << type;
        EXPECT_EQ(mime::mime_for_extension(*ext, Use::picture), type);
        EXPECT_EQ(mime::mime_for_extension(*ext, Use::page_asset), type);
    }
}

}  // namespace

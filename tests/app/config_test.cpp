/*
 * Tests app_config in four areas. Embedded assets are stored Brotli-compressed, and lookup_asset
 * resolves a request path through several fallbacks, decompresses the match and picks a content
 * type from the resolved key. The style nonce is generated fresh and written into every
 * placeholder of a page. The shell permission table admits a fixed set of plugin commands for one
 * window. content_type_for maps extensions to types.
 */
#include "app/config.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using app_config::EmbeddedAsset;

// BrotliEncoderCompress writes the real compressed length back into out_size, so the buffer sized
// from BrotliEncoderMaxCompressedSize (plus 16 spare bytes) is cut down afterwards; quality 5 is
// just a middle setting.
std::vector<unsigned char> compress(const std::string& s) {
    size_t out_size = BrotliEncoderMaxCompressedSize(s.size()) + 16;
    std::vector<unsigned char> out(out_size);
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                      reinterpret_cast<const uint8_t*>(s.data()), &out_size, out.data()));
    out.resize(out_size);
    return out;
}

// Keeps the compressed blobs alive as members because each EmbeddedAsset built by table() only
// points into them; a table must not outlive the fixture.
class AssetLookup : public ::testing::Test {
protected:
    void add(const char* key, const std::string& content) {
        blobs.push_back(compress(content));
        keys.push_back(key);
    }
    std::vector<EmbeddedAsset> table() const {
        std::vector<EmbeddedAsset> t;
        // Each entry is key, pointer to the compressed bytes and their length, in the order add()
        // was called.
        for (size_t i = 0; i < keys.size(); ++i) t.push_back({keys[i], blobs[i].data(), blobs[i].size()});
        return t;
    }
    void SetUp() override {
        add("/index.html", "<html>app</html>");
        // Non-ASCII bytes, which must come back from decompression unchanged.
        add("/spa/index-abc.js", "console.log('\xE4\xBA\xBA');");
        add("/spa/index-abc.css", "body{}");
        add("/about.html", "about page");
        add("/docs/index.html", "docs index");
        add("/sw.js", "self.x=1");
        add("/manifest.json", "{}");
        // Holds NUL bytes, so the length is given explicitly; checks that binary content survives
        // the round trip.
        add("/icon.png", std::string("\x89PNG\0\0", 6));
        add("/a b.txt", "spaced");
        // Big enough to need several output buffers.
        add("/big.js", std::string(100000, 'x') + "end");
    }
    std::vector<std::vector<unsigned char>> blobs;
    std::vector<const char*> keys;
};

// Resolution order seen in the table: exact key, then path plus ".html" (after dropping one
// trailing slash), then path plus "/index.html", then "/index.html" for anything else, including
// an undecodable percent escape. The type comes from the resolved key, so "/today" is text/html.
TEST_F(AssetLookup, FallbacksInOrder) {
    auto t = table();
    struct Case {
        const char* request;
        const char* key;
        const char* type;
    } cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/today", "/index.html", "text/html"},  // router addresses get the page
        {"/contacts/new", "/index.html", "text/html"},
        {"/graph/contact/c-1", "/index.html", "text/html"},
        {"/spa/index-abc.js", "/spa/index-abc.js", "text/javascript"},
        {"/spa/index-abc.css", "/spa/index-abc.css", "text/css"},
        {"/about", "/about.html", "text/html"},      // path + ".html"
        {"/about/", "/about.html", "text/html"},     // one trailing slash dropped
        {"/docs", "/docs/index.html", "text/html"},  // path + "/index.html"
        {"/sw.js", "/sw.js", "text/javascript"},
        {"/manifest.json", "/manifest.json", "application/json"},
        {"/icon.png", "/icon.png", "image/png"},
        {"/a%20b.txt", "/a b.txt", "text/plain"},  // percent-decoded
        {"/spa/%69ndex-abc.js", "/spa/index-abc.js", "text/javascript"},
        {"/bad%zzescape", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto r = app_config::lookup_asset(t, c.request);
        ASSERT_TRUE(r.has_value()) << c.request;
        EXPECT_EQ(r->key, c.key) << c.request;
        EXPECT_EQ(r->content_type, c.type) << c.request;
    }
    // The bytes returned are the decompressed originals, not the stored blobs.
    EXPECT_EQ(app_config::lookup_asset(t, "/")->bytes, "<html>app</html>");
    EXPECT_EQ(app_config::lookup_asset(t, "/spa/index-abc.js")->bytes, "console.log('\xE4\xBA\xBA');");
    EXPECT_EQ(app_config::lookup_asset(t, "/icon.png")->bytes, std::string("\x89PNG\0\0", 6));
    auto big = app_config::lookup_asset(t, "/big.js");
    ASSERT_TRUE(big);
    // 100000 'x' characters plus "end" gives 100003 bytes; the tail check covers the last 13.
    EXPECT_EQ(big->bytes.size(), 100003u);
    EXPECT_EQ(big->bytes.substr(99990), std::string(10, 'x') + "end");
}

// A key that matches but fails to decompress yields nothing; it does not fall through to
// "/index.html", which is still intact in this table.
TEST_F(AssetLookup, DamagedEntryIsNotFound) {
    auto t = table();
    static const unsigned char garbage[] = {0xff, 0xfe, 0x01, 0x02, 0x03};
    t[3] = {"/about.html", garbage, sizeof garbage};
    EXPECT_FALSE(app_config::lookup_asset(t, "/about").has_value());
    // Truncated data fails too.
    auto good = compress("some longer text that compresses into more than a few bytes, really");
    // Half the compressed length, so the stream ends early.
    EmbeddedAsset cut{"/index.html", good.data(), good.size() / 2};
    std::vector<EmbeddedAsset> only{cut};
    EXPECT_FALSE(app_config::lookup_asset(only, "/").has_value());
    // An empty table finds nothing, even for "/".
    EXPECT_FALSE(app_config::lookup_asset(std::vector<EmbeddedAsset>{}, "/").has_value());
}

// The nonce is 24 characters from the base64 alphabet and two calls differ.
TEST(AppConfig, StyleNonceFreshPerLoadAndFilledEverywhere) {
    const std::string page =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"style-src 'self' 'nonce-%TANDREL_STYLE_NONCE%'\" />"
        "<meta name=\"tandrel-style-nonce\" content=\"%TANDREL_STYLE_NONCE%\" />";
    auto a = app_config::fresh_style_nonce();
    auto b = app_config::fresh_style_nonce();
    ASSERT_EQ(a.size(), 24u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              std::string::npos);
    // Both the policy's 'nonce-...' value and the meta tag's content attribute must receive the
    // nonce.
    auto filled = app_config::insert_style_nonce(page, a);
    EXPECT_EQ(filled.find("%TANDREL_STYLE_NONCE%"), std::string::npos);
    EXPECT_NE(filled.find("'nonce-" + a + "'"), std::string::npos);
    EXPECT_NE(filled.find("content=\"" + a + "\""), std::string::npos);
    // Without secure random bytes the placeholder stays and admits nothing.
    EXPECT_EQ(app_config::insert_style_nonce(page, ""), page);
    EXPECT_EQ(app_config::insert_style_nonce("<p>no placeholder</p>", a), "<p>no placeholder</p>");
}

// The grant holds what the page calls and nothing more.
TEST(AppConfig, PermissionTable) {
    // The grant is exactly these three notification commands.
    auto all = app_config::permitted_shell_commands();
    EXPECT_EQ(std::set<std::string_view>(all.begin(), all.end()),
              (std::set<std::string_view>{"plugin:notification|notify", "plugin:notification|is_permission_granted",
                                          "plugin:notification|request_permission"}));
    for (auto name : all) EXPECT_TRUE(app_config::is_command_permitted(name, "main")) << name;
    // Near misses fail: other plugins, a suffixed name, an empty command after "plugin:", and a
    // notification command missing from the set.
    for (auto name :
         {"plugin:opener|open_url", "plugin:opener|open_path", "plugin:global-shortcut|register",
          "plugin:fs|write_file", "plugin:notification|notify2", "plugin:", "plugin:event|listen",
          "plugin:event|unlisten", "plugin:app|version", "plugin:window|title", "plugin:notification|permission_state"})
        EXPECT_FALSE(app_config::is_command_permitted(name, "main")) << name;
    // A granted command is still refused for a window label other than "main".
    EXPECT_FALSE(app_config::is_command_permitted("plugin:notification|notify", "other"));
    // The program's own commands are not governed by the table.
    EXPECT_TRUE(app_config::is_command_permitted("get_local_user", "main"));
    EXPECT_TRUE(app_config::is_command_permitted("nope", "other"));
}

// Extension matching ignores case ("WOFF2"), uses only the last extension (".js.map" is JSON), and
// a name with no extension gets application/octet-stream.
TEST(AppConfig, ContentTypes) {
    EXPECT_EQ(app_config::content_type_for("/spa/x.mjs"), "text/javascript");
    EXPECT_EQ(app_config::content_type_for("/logo.svg"), "image/svg+xml");
    EXPECT_EQ(app_config::content_type_for("/spa/x.js.map"), "application/json");
    EXPECT_EQ(app_config::content_type_for("/fonts/A.WOFF2"), "font/woff2");
    EXPECT_EQ(app_config::content_type_for("/LICENSE"), "application/octet-stream");
}

}  // namespace

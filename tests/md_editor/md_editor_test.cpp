// The Markdown editor's file layer: encodings read and written back, the
// replacement rules of the decoders, and the atomic save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "md_editor/internal.hpp"
#include "md_editor/md_editor.hpp"
#include "support/temp_home.hpp"
#include "util/files.hpp"

namespace fs = std::filesystem;

namespace {

class MdFiles : public ::testing::Test {
protected:
    void TearDown() override { md_editor::detail::set_write_for_tests(nullptr); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string put(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_.path()), {})); }

    testsupport::TempDir dir_{"md"};
};

const std::string kLongChinese =
    "# 会议记录\n\n今天我们讨论了项目的进度安排，大家一致同意在下个月完成第一阶段的开发工作。"
    "请各位同事在周五之前提交自己负责部分的详细计划，并注明可能遇到的风险。\n";

// GBK bytes of kLongChinese, made independently of the encoder under test.
std::string gbk_of(const std::string& utf8) {
    std::string out;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = utf8;
    char* ip = in.data();
    size_t il = in.size();
    out.resize(in.size() * 2);
    char* op = out.data();
    size_t ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    out.resize(out.size() - ol);
    iconv_close(cd);
    return out;
}

struct RoundTrip {
    const char* name;
    std::string bytes;
    const char* label;
    std::string content;
    bool replaced;
    bool bom;
    // What a save with the read label writes; empty: the bytes themselves.
    std::string saved;
    // What the saved file reads as; empty: the content read first.
    std::string reread;
};

TEST_F(MdFiles, ReadThenSaveWithTheSameLabelKeepsTheFile) {
    const std::string utf16_text = "hello 世界\n";
    const RoundTrip cases[] = {
        {"empty", "", "utf-8", "", false, false, "", ""},
        {"utf8", "# 标题\nplain *text*\n", "utf-8", "# 标题\nplain *text*\n", false, false, "", ""},
        {"utf8_bom", "\xEF\xBB\xBF# 标题\n", "utf-8-bom", "# 标题\n", false, true, "", ""},
        {"bom_only", "\xEF\xBB\xBF", "utf-8-bom", "", false, true, "", ""},
        {"gbk_long", gbk_of(kLongChinese), "gbk", kLongChinese, false, false, "", ""},
        {"gbk_two_chars", "\xD6\xD0\xCE\xC4", "gbk", "中文", false, false, "", ""},
        {"gbk_short_punct", gbk_of("你好，世界"), "gbk", "你好，世界", false, false, "", ""},
        {"gb18030_four_byte", gbk_of(kLongChinese) + "\x94\x39\xFC\x36 \x95\x32\x82\x36\n", "gb18030",
         kLongChinese + "😀 𠀀\n", false, false, "", ""},
        // A lead byte cut off at the end: one replacement character, which
        // GBK cannot hold, so it is saved as a character reference.
        {"gbk_truncated", gbk_of(kLongChinese) + "\xD6", "gbk", kLongChinese + "\xEF\xBF\xBD", true, false,
         gbk_of(kLongChinese) + "&#65533;", kLongChinese + "&#65533;"},
        {"bom_then_invalid",
         "\xEF\xBB\xBF"
         "ab\xFF",
         "utf-8-bom", "ab\xEF\xBF\xBD", true, true,
         "\xEF\xBB\xBF"
         "ab\xEF\xBF\xBD",
         ""},
        // Latin-1: not Chinese, decoded as UTF-8 with a replacement per broken sequence.
        {"latin1", "caf\xE9 r\xE9sum\xE9 na\xEFve", "unknown",
         "caf\xEF\xBF\xBD r\xEF\xBF\xBDsum\xEF\xBF\xBD na\xEF\xBF\xBDve", true, false,
         "caf\xEF\xBF\xBD r\xEF\xBF\xBDsum\xEF\xBF\xBD na\xEF\xBF\xBDve", ""},
        {"utf16le", std::string("\xFF\xFEh\0e\0l\0l\0o\0 \0\x16\x4E\x4C\x75\n\0", 20), "utf-8", utf16_text, false,
         false, utf16_text, ""},
        {"utf16be", std::string("\xFE\xFF\0h\0e\0l\0l\0o\0 \x4E\x16\x75\x4C\0\n", 20), "utf-8", utf16_text, false,
         false, utf16_text, ""},
        // Without a mark: a NUL after each ASCII character tells the order.
        {"utf16le_no_mark", std::string("h\0e\0l\0l\0o\0 \0\x16\x4E\x4C\x75\n\0", 18), "utf-8", utf16_text, false,
         false, utf16_text, ""},
        {"utf16be_no_mark", std::string("\0h\0e\0l\0l\0o\0 \x4E\x16\x75\x4C\0\n", 18), "utf-8", utf16_text, false,
         false, utf16_text, ""},
        // A NUL in UTF-8 text that does not read as UTF-16 stays text.
        {"nul_in_utf8", std::string("a\0b\nc\n", 6), "utf-8", std::string("a\0b\nc\n", 6), false, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = put(c.name, c.bytes);
        auto r = md_editor::read_md_file(p);
        ASSERT_TRUE(r.ok()) << r.error().to_text();
        EXPECT_EQ(r->encoding, c.label);
        EXPECT_EQ(r->content, c.content);
        EXPECT_EQ(r->had_replacement_chars, c.replaced);
        EXPECT_EQ(r->bom_detected, c.bom);
        EXPECT_EQ(r->size_bytes, c.bytes.size());
        EXPECT_GT(r->mtime_unix_ms, 0);

        auto w = md_editor::write_md_file(p, r->content, r->encoding);
        ASSERT_TRUE(w.ok()) << w.error().to_text();
        const std::string expected = c.saved.empty() ? c.bytes : c.saved;
        EXPECT_EQ(slurp(p), expected);
        EXPECT_EQ(w->size_bytes, expected.size());
        // And the saved file reads back as the same text.
        auto again = md_editor::read_md_file(p);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again->content, c.reread.empty() ? r->content : c.reread);
    }
}

TEST(MdDecode, EachMalformedSequenceBecomesOneReplacement) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        const char* hint;
        std::string text;
    };
    const Case cases[] = {
        {"\xE4\xB8", "utf-8", R},  // truncated sequence
        {"\xE4\xB8"
         "A",
         "utf-8", R + "A"},                              // the ASCII byte survives
        {"\xC0\x80", "utf-8", R + R},                    // overlong: two bytes, two errors
        {"\xED\xA0\x80", "utf-8", R + R + R},            // surrogate
        {"\xF4\x90\x80\x80", "unknown", R + R + R + R},  // beyond U+10FFFF
        {"\x81", "gbk", R},
        {"\x81\x30\x81", "gbk", R},                        // cut-off four-byte sequence
        {"\x81\x30\x81\x41", "gbk", R + "0\xE4\xB8\x84"},  // bytes read again after the error
        {"\x81\x20", "gbk", R + " "},
        {"\x80\xFF", "gbk", "\xE2\x82\xAC" + R},
        {"\x81\x30\x81\x30", "gb18030", "\xC2\x80"},  // U+0080, the first four-byte code
        {"\x84\x31\xA4\x39", "gbk", "\xEF\xBF\xBF"},  // U+FFFF, the last BMP one
        {"\x84\x31\xA5\x30", "gbk", R},               // no character has this pointer
        {"\x81\x35\xF4\x37", "gbk", "\xEE\x9F\x87"},  // U+E7C7
        {"\x94\x39\xFC\x36", "gbk", "\xF0\x9F\x98\x80"},
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "gbk", "\xF0\x9F\x98\x80"},  // the mark beats the hint
        {"\xFF\xFE\x3D\xD8"
         "a",
         "utf-8", R},                            // lone surrogate and an odd byte: one error at the end
        {"\xEF\xBB\xBF\xD6\xD0", "gbk", R + R},  // the UTF-8 mark beats "gbk"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto d = md_editor::decode_lossy(c.bytes, c.hint);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.had_replacement, c.text.find(R) != std::string::npos);
    }
}

TEST(MdEncode, LabelsWriteTheirEncodings) {
    struct Case {
        std::string text;
        const char* label;
        std::string bytes;
        size_t references = 0;
    };
    const Case cases[] = {
        {"abc", "utf-8-bom",
         "\xEF\xBB\xBF"
         "abc"},
        {"abc", "UTF-8-BOM", "abc"},  // labels are exact
        {"中文", "unknown", "中文"},
        {"中文", "gbk", "\xD6\xD0\xCE\xC4"},
        {"€", "gbk", "\x80"},
        {"€", "gb18030", "\xA2\xE3"},
        // Outside GBK: a decimal character reference under "gbk" (the file
        // stays GBK), the four-byte form under "gb18030".
        {"a😀b", "gbk", "a&#128512;b", 1},
        {"a😀b", "gb18030",
         "a\x94\x39\xFC\x36"
         "b"},
        {"\xC2\x80", "gbk", "&#128;", 1},
        {"︐中𠀀", "gbk", "&#65040;\xD6\xD0&#131072;", 2},  // U+FE10, U+20000
        {"︐", "gb18030", "\x84\x31\x82\x36"},              // U+FE10
        {"ḿ", "gbk", "\xA8\xBC"},                           // U+1E3F
        {"\xEE\x9F\x87", "gbk", "&#59335;", 1},             // U+E7C7
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " " + c.label);
        size_t references = 0;
        EXPECT_EQ(md_editor::encode_for_label(c.text, c.label, &references), c.bytes);
        EXPECT_EQ(references, c.references);
    }
    // Every character comes back from GB18030, and every GBK one from GBK.
    const std::string in_gbk = kLongChinese + "€ḿ ü ЖЖ αβ ";
    const std::string mixed = in_gbk + "︐\xEE\x9F\x87\xEE\x97\xA5\xEE\x9E\x8D龴😀𠀀 äö ½";
    for (const auto& [text, label] : {std::pair{mixed, "gb18030"}, std::pair{in_gbk, "gbk"}}) {
        size_t references = 0;
        auto d = md_editor::decode_lossy(md_editor::encode_for_label(text, label, &references), label);
        EXPECT_EQ(d.text, text) << label;
        EXPECT_FALSE(d.had_replacement);
        EXPECT_EQ(references, 0u);
    }
}

TEST(MdDetect, ShortChineseIsGbkAndOtherScriptsAreNot) {
    EXPECT_EQ(md_editor::detect_label("\xD6\xD0\xCE\xC4"), "gbk");
    EXPECT_EQ(md_editor::detect_label(gbk_of("你好，世界")), "gbk");
    EXPECT_EQ(md_editor::detect_label(gbk_of(kLongChinese)), "gbk");
    EXPECT_EQ(md_editor::detect_label("hi \x94\x39\xFC\x36"), "gb18030");
    EXPECT_EQ(md_editor::detect_label("caf\xE9 cr\xE8me br\xFBl\xE9"
                                      "e"),
              "unknown");
    EXPECT_EQ(md_editor::detect_label("abc\xA1\x80"), "unknown");
    EXPECT_EQ(md_editor::detect_label(std::string("\xFF\xFEh\0i\0", 6)), "utf-8");
}

TEST_F(MdFiles, WriteCreatesFoldersAndCountsBytes) {
    const std::string p = path("a/b/c/note.md");
    auto w = md_editor::write_md_file(p, "abc", std::string("utf-8-bom"));
    ASSERT_TRUE(w.ok()) << w.error().to_text();
    EXPECT_EQ(w->size_bytes, 6u);
    EXPECT_EQ(w->mtime_unix_ms, md_editor::file_mtime_unix_ms(p));
    w = md_editor::write_md_file(p, "abc", std::nullopt);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w->size_bytes, 3u);
    EXPECT_EQ(slurp(p), "abc");
    EXPECT_EQ(entries(), 1u);  // no temporary file left behind
}

// A save that names the file as the editor had it writes only while the
// file on disk still has that size and modification time.
TEST_F(MdFiles, SaveOverAFileChangedOnDiskIsRefusedUntoldAndTouchesNothing) {
    const std::string p = path("seen.md");
    auto first = md_editor::write_md_file(p, "第一版", std::nullopt);
    ASSERT_TRUE(first.ok());
    const md_editor::SeenFile seen{first->size_bytes, first->mtime_unix_ms};
    struct Case {
        const char* what;
        std::function<void()> outside;  // what happens to the file meanwhile
        bool written;
    };
    const Case cases[] = {
        {"unchanged", [] {}, true},
        {"longer", [&] { std::ofstream(p, std::ios::binary) << "outside, longer text"; }, false},
        {"same size, other time",
         [&] {
             std::ofstream(p, std::ios::binary) << "第二版";
             ASSERT_TRUE(md_editor::filetime_touch(p, seen.mtime_unix_ms / 1000 - 60, 0).ok());
         },
         false},
        {"gone", [&] { fs::remove(p); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(md_editor::write_md_file(p, "第一版", std::nullopt).ok());
        ASSERT_TRUE(
            md_editor::filetime_touch(p, seen.mtime_unix_ms / 1000, (seen.mtime_unix_ms % 1000) * 1000000).ok());
        c.outside();
        const bool existed = fs::exists(p);
        const std::string before = existed ? slurp(p) : "";
        auto w = md_editor::write_md_file(p, "mine", std::nullopt, seen);
        if (c.written) {
            ASSERT_TRUE(w.ok()) << w.error().to_text();
            EXPECT_EQ(slurp(p), "mine");
        } else {
            ASSERT_FALSE(w.ok());
            EXPECT_EQ(w.error().to_text(), md_editor::kChangedOnDisk);
            EXPECT_EQ(fs::exists(p), existed);
            if (existed) {
                EXPECT_EQ(slurp(p), before);
            }
        }
    }
}

TEST(MdSaveFailure, EachStageHasItsTextForBothSavers) {
    using md_editor::detail::CreateFileText;
    using md_editor::detail::SaveStage;
    struct Case {
        SaveStage stage;
        CreateFileText create_file;
        std::string text;
    } cases[] = {
        {SaveStage::create_dir, CreateFileText::own, "创建目录失败: why"},
        {SaveStage::create_dir, CreateFileText::as_write, "创建目录失败: why"},
        {SaveStage::create_file, CreateFileText::own, "创建文件失败: why"},
        {SaveStage::create_file, CreateFileText::as_write, "写入失败: why"},
        {SaveStage::read_only, CreateFileText::own, "创建文件失败: why"},
        {SaveStage::read_only, CreateFileText::as_write, "创建文件失败: why"},
        {SaveStage::write, CreateFileText::own, "写入失败: why"},
        {SaveStage::write, CreateFileText::as_write, "写入失败: why"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(md_editor::detail::save_failure_text({c.stage, "why"}, c.create_file), c.text)
            << static_cast<int>(c.stage) << " " << static_cast<int>(c.create_file);
    // A full disk is said in words by both savers, at whichever stage it shows.
    const std::string full = md_editor::detail::os_error_text(ENOSPC);
    for (auto stage : {SaveStage::create_file, SaveStage::write})
        for (auto create_file : {CreateFileText::own, CreateFileText::as_write})
            EXPECT_EQ(md_editor::detail::save_failure_text({stage, full}, create_file),
                      "磁盘已满：请腾出磁盘空间后再试")
                << static_cast<int>(stage) << " " << static_cast<int>(create_file);
}

TEST_F(MdFiles, FailedWriteLeavesTheOriginalIntact) {
    const std::string p = put("keep.md", "original text\n");
    // The disk fills up after a few bytes.
    md_editor::detail::set_write_for_tests([](int fd, const void* buf, size_t n) -> ssize_t {
        static thread_local bool first = true;
        if (first) {
            first = false;
            return ::write(fd, buf, n < 4 ? n : 4);
        }
        first = true;
        errno = ENOSPC;
        return -1;
    });
    auto w = md_editor::write_md_file(p, std::string(100000, 'x'), std::nullopt);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().to_text(), "磁盘已满：请腾出磁盘空间后再试");
    EXPECT_EQ(slurp(p), "original text\n");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(MdFiles, SaveKeepsModeAndWritesThroughLinks) {
    const std::string target = put("real.md", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = path("link.md");
    fs::create_symlink("real.md", link);
    auto w = md_editor::write_md_file(link, "new", std::nullopt);
    ASSERT_TRUE(w.ok()) << w.error().to_text();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The desktop program narrows its own mask to 077 (so its web view's files
// are private); a Markdown file and the folders a save makes still get the
// user's usual modes, and an existing file keeps its own.
TEST_F(MdFiles, NewFilesKeepTheUsersModeUnderTheNarrowedMask) {
    const mode_t before = ::umask(022);
    files::narrow_process_umask();
    EXPECT_EQ(files::user_umask(), 022u);
    EXPECT_EQ(files::user_file_mode(), 0644u);
    const std::string kept = put("kept.md", "old");
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);

    auto fresh = md_editor::write_md_file(path("new/sub/fresh.md"), "text", std::nullopt);
    auto again = md_editor::write_md_file(kept, "new", std::nullopt);
    // A file made by plain means in the meantime is private.
    const std::string plain = path("plain.txt");
    int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ::umask(before);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(fresh.ok()) << fresh.error().to_text();
    ASSERT_TRUE(again.ok()) << again.error().to_text();

    const std::pair<std::string, unsigned> modes[] = {
        {path("new"), 0755u}, {path("new/sub"), 0755u}, {path("new/sub/fresh.md"), 0644u},
        {kept, 0640u},        {plain, 0600u},
    };
    for (const auto& [p, want] : modes) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 07777, want) << p;
    }
}

TEST_F(MdFiles, SaveRefusesTargetsThatAreNotRegularFiles) {
    const std::string fifo = path("pipe.md");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto w = md_editor::write_md_file(fifo, "x", std::nullopt);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().to_text(), "创建文件失败: Not a regular file");
    fs::create_directories(path("folder.md"));
    w = md_editor::write_md_file(path("folder.md"), "x", std::nullopt);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().to_text().rfind("创建文件失败: ", 0), 0u);
    // A file where a folder should be.
    put("plain", "x");
    w = md_editor::write_md_file(path("plain/sub/note.md"), "x", std::nullopt);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().to_text().rfind("创建目录失败: ", 0), 0u);
}

TEST_F(MdFiles, MissingAndSpecialPathsAndFileFacts) {
    auto r = md_editor::read_md_file(dir_.path().string());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "文件不存在: " + dir_.path().string());
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(md_editor::read_md_file(fifo).error().to_text(), "文件不存在: " + fifo);
    EXPECT_EQ(md_editor::md_get_file_info(path("none")).error().to_text(), "文件不存在: " + path("none"));
    EXPECT_EQ(md_editor::file_mtime_unix_ms(path("none")), 0);

    const std::string p = put("facts.md", "\xD6\xD0\xCE\xC4");
    ASSERT_TRUE(md_editor::filetime_touch(p, 1700000000, 250000000).ok());
    auto info = md_editor::md_get_file_info(p);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->content, "");
    EXPECT_EQ(info->encoding, "unknown");
    EXPECT_EQ(info->size_bytes, 4u);
    EXPECT_EQ(info->mtime_unix_ms, 1700000000250);
    EXPECT_FALSE(md_editor::filetime_touch(path("none"), 1, 0).ok());
}

// The editor opens files up to its bound; a larger one is refused in words
// before it is read (a sparse 50 MB file: reading it would take its size in
// memory).
TEST_F(MdFiles, AFileTooLargeForTheEditorIsRefusedBeforeItIsRead) {
    const std::string at_bound = put("at-bound.md", std::string(md_editor::kMaxEditorFileBytes, 'a'));
    auto r = md_editor::read_md_file(at_bound);
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    EXPECT_EQ(r->size_bytes, md_editor::kMaxEditorFileBytes);
    for (off_t size : {off_t(md_editor::kMaxEditorFileBytes) + 1, off_t(50) << 20}) {
        const std::string big = put("big.md", "");
        ASSERT_EQ(::truncate(big.c_str(), size), 0);
        auto refused = md_editor::read_md_file(big);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().to_text(), "文件过大（超过 5 MB），无法在编辑器中打开");
    }
}

TEST_F(MdFiles, LongLegalNamesSaveAndAnEmptyPathFailsClearly) {
    // Names up to the file system's 255-byte limit: the temporary file
    // beside them must fit the limit too.  Three bytes per character.
    struct Case {
        const char* what;
        std::string name;
    } cases[] = {
        {"242 bytes", std::string(238, 'a') + ".md"},
        {"80 Chinese characters",
         [] {
             std::string n;
             for (int i = 0; i < 80; ++i) n += "记";
             return n + ".md";  // 243 bytes
         }()},
        {"255 bytes", std::string(252, 'b') + ".md"},
        {"84 Chinese characters and a cut inside one",
         [] {
             std::string n = "x";
             for (int i = 0; i < 83; ++i) n += "录";
             return n + ".md";  // 253 bytes
         }()},
    };
    for (const auto& c : cases) {
        const std::string p = path(c.name);
        auto w = md_editor::write_md_file(p, "第一版", std::nullopt);
        ASSERT_TRUE(w.ok()) << c.what << ": " << w.error().to_text();
        w = md_editor::write_md_file(p, "第二版", std::nullopt);
        ASSERT_TRUE(w.ok()) << c.what << ": " << w.error().to_text();
        EXPECT_EQ(slurp(p), "第二版") << c.what;
        EXPECT_EQ(entries(), 1u) << c.what;  // no temporary left beside it
        fs::remove(p);
    }
    // One byte past the limit is not a legal name: the target is not cut.
    auto w = md_editor::write_md_file(path(std::string(253, 'c') + ".md"), "x", std::nullopt);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().to_text(), "创建文件失败: File name too long (os error 36)");
    EXPECT_EQ(entries(), 0u);

    w = md_editor::write_md_file("", "x", std::nullopt);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().to_text(), "创建文件失败: No such file or directory (os error 2)");
}

}  // namespace

// The conversion child under the memory cap of the program's own runtime.
// A sanitizer's allocator and shadow memory change exactly what this
// checks, so it runs in the builds without sanitizers only (see
// tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "child_fixture.hpp"
#include "convert/convert.hpp"

namespace {

using convertfixture::failure;
using convertfixture::Scratch;
using convertfixture::script_child;

// A document too large for the memory the child may use fails with the
// out-of-memory text, not with the runtime's abort message.  The child
// runs under a lower address-space limit (about 880 MiB, a few times its
// own size at start) and converts a sparse 450 MiB file: reading it fits,
// the text made from it does not.
TEST(ConvertChild, AMemoryFailureSaysTheDocumentIsTooLarge) {
    Scratch s;
    const std::string big = (s.dir / "huge.md").string();
    ASSERT_EQ(::truncate(s.write("huge.md", "").c_str(), off_t(450) << 20), 0);
    // Reading 450 MB takes seconds on a busy machine: give the child the
    // program's own time limit rather than the short one of the other cases.
    auto o = script_child(s, std::string("ulimit -v 900000 && exec '") + TANDREL_CONVERT_PATH + "' \"$@\"",
                          std::chrono::seconds(120));
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar(big, o)), "转换器无法解析该文件: 内存不足，文档过大");
    // The same child under the same limit converts a small file.
    const std::string small = s.write("small.md", "# 小\n");
    auto fine = convert::convert_external_file_via_sidecar(small, o);
    ASSERT_TRUE(fine.ok()) << fine.error().to_text();
    EXPECT_EQ(fine->markdown, "# 小\n");
}

// The child may use what a desktop can spare: at most 1 GiB of address
// space (a small hostile document cannot hold gigabytes).
TEST(ConvertChild, RunsUnderTheMemoryCap) {
    Scratch s;
    auto o = script_child(s, "echo \"$(ulimit -v)\" >&2; exit 1");
    EXPECT_EQ(failure(convert::convert_external_file_via_sidecar("a.docx", o)), "转换器无法解析该文件: 1048576");
}

}  // namespace

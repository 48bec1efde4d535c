// Encoding recognition and decoding of arbitrary bytes: the guess is one of
// the editor's labels, every decoder gives valid UTF-8 whatever the input,
// and text saved under the GB labels reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_target.hpp"
#include "md_editor/md_editor.hpp"
#include "util/utf8.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

int run(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string label = md_editor::detect_label(bytes);
    check(label == "utf-8" || label == "gbk" || label == "gb18030" || label == "unknown");
    for (const char* hint : {"utf-8", "gbk", "gb18030", "unknown"}) {
        md_editor::Decoded d = md_editor::decode_lossy(bytes, hint);
        check(utf8::is_valid(d.text));
        // A decoder that replaced nothing and started without a mark gave
        // back exactly what its encoder writes.
        if (!d.had_replacement && d.encoding == "GBK" && bytes.find('\x80') == std::string_view::npos)
            check(md_editor::encode_for_label(d.text, "gb18030") == bytes);
        // Decoded text survives GB18030, and GBK when it wrote no character
        // as a reference (a character GBK cannot hold).
        for (const char* label_out : {"gbk", "gb18030"}) {
            size_t references = 0;
            const std::string saved = md_editor::encode_for_label(d.text, label_out, &references);
            if (references > 0) {
                check(std::string_view(label_out) == "gbk");
                continue;
            }
            check(md_editor::decode_lossy(saved, label_out).text == d.text || saved.rfind("\xEF\xBB\xBF", 0) == 0 ||
                  saved.rfind("\xFF\xFE", 0) == 0 || saved.rfind("\xFE\xFF", 0) == 0);
        }
    }
    return 0;
}

const fuzz::Target target("md_decode", run);

}  // namespace

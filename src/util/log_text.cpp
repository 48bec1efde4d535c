/*
 * Escapes every control byte so the text prints as one line. Bytes at or above 0x80, such as UTF-8
 * sequences, pass through unchanged.
 */
#include "util/log_text.hpp"

namespace logtext {

std::string one_line(std::string_view text) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            out.push_back(ch);
            continue;
        }
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            // Other control bytes become "\x" and two lowercase hex digits: 0x1b gives "\x1b" and
            // 0x7f gives "\x7f".
            default:
                out += "\\x";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xf]);
        }
    }
    return out;
}

}  // namespace logtext

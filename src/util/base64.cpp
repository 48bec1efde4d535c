/*
 * Standard base64 with the "+/" alphabet and "=" padding. encode packs every three bytes into four
 * six-bit symbols and pads a final group of one or two bytes. decode checks the symbols, the pad
 * count and the unused low bits before unpacking, so it accepts only the text encode would produce
 * for the same bytes.
 */
#include "util/base64.hpp"

namespace base64 {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

Error symbol_error(const char* what, unsigned char byte, size_t offset) {
    return Error::message(std::string(what) + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}
}  // namespace

std::string encode(std::string_view in) {
    std::string out;
    // Example: 4 input bytes reserve (4+2)/3*4 = 8 symbols, one full group and one padded group.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = in.size() - i;
    if (rest == 1) {
        // One byte left: its 8 bits fill two symbols, the second ending in four zero bits, then
        // two pads follow.
        uint32_t v = uint8_t(in[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

Result<std::string> decode(std::string_view in) {
    // Symbols up to the first "="; only "=" may follow it.
    size_t symbols = in.find('=');
    if (symbols == std::string_view::npos) symbols = in.size();
    for (size_t i = 0; i < symbols; ++i)
        if (value_of(static_cast<unsigned char>(in[i])) < 0)
            return symbol_error("Invalid symbol ", static_cast<unsigned char>(in[i]), i);
    for (size_t i = symbols; i < in.size(); ++i)
        if (in[i] != '=') return symbol_error("Invalid symbol ", '=', symbols);
    size_t pads = in.size() - symbols;
    // Example: 6 symbols leave 2, so exactly 2 pads are required; a leftover of 1 carries only 6
    // bits, not a whole byte, and is rejected.
    size_t leftover = symbols % 4;
    if (leftover == 1) return Error::message("Invalid input length: " + std::to_string(in.size()));
    size_t want_pads = leftover == 0 ? 0 : 4 - leftover;
    if (pads != want_pads) return Error::message("Invalid padding");

    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < symbols; ++i) {
        // Unsigned shifts drop high bits that were already emitted; only the low 8 + bits bits are
        // read.
        acc = (acc << 6) | static_cast<uint32_t>(value_of(static_cast<unsigned char>(in[i])));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    // The unused low bits of the last symbol must be zero.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return symbol_error("Invalid last symbol ", static_cast<unsigned char>(in[symbols - 1]), symbols - 1);
    return out;
}

}  // namespace base64

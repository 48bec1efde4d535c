/*
 * Builds one escaped log line and writes it to standard error. A message over kMessageBytes is cut
 * at a character boundary and tagged with its full size; for example, a 5000-byte message ends in
 * "…(5000 bytes)".
 */
#include "util/log.hpp"

#include <algorithm>
#include <iostream>
#include <string>

#include "util/log_text.hpp"
#include "util/utf8.hpp"

namespace applog {

void line(std::string_view area, std::string_view message) {
    std::string text;
    text.reserve(area.size() + std::min(message.size(), kMessageBytes) + 32);
    text += '[';
    text += logtext::one_line(area);
    text += "] ";
    if (message.size() <= kMessageBytes) {
        text += logtext::one_line(message);
    } else {
        text += logtext::one_line(utf8::cut(message, kMessageBytes));
        text += "…(" + std::to_string(message.size()) + " bytes)";
    }
    text += '\n';
    std::cerr << text << std::flush;
}

}  // namespace applog

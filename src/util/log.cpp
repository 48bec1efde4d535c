#include "util/log.hpp"

#include <iostream>
#include <string>

#include "util/log_text.hpp"

namespace applog {

void line(std::string_view area, std::string_view message) {
    std::string text;
    text.reserve(area.size() + message.size() + 4);
    text += '[';
    text += logtext::one_line(area);
    text += "] ";
    text += logtext::one_line(message);
    text += '\n';
    std::cerr << text << std::flush;
}

}  // namespace applog

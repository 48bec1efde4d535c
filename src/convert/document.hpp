// What a document reader gives back, and the per-format readers behind
// convert_document (convert/convert.hpp): bytes in, Markdown out.  The
// readers are pure, keep no state, and bound what hostile input can make
// them do (ZIP entry sizes, XML and HTML nesting depth).  They know nothing
// of the conversion child or its result format.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace convert {

struct DocumentOutcome {
    enum Kind { converted, no_result, failed };
    Kind kind = no_result;
    std::string text;  // the Markdown, or the error text

    static DocumentOutcome ok(std::string md) { return {converted, std::move(md)}; }
    static DocumentOutcome none() { return {no_result, {}}; }
    static DocumentOutcome fail(std::string why) { return {failed, std::move(why)}; }
};

// The per-format readers behind convert_document.
DocumentOutcome docx_to_markdown(std::string_view bytes);
DocumentOutcome xlsx_to_markdown(std::string_view bytes);
DocumentOutcome pptx_to_markdown(std::string_view bytes);
DocumentOutcome pdf_to_markdown(std::string_view bytes);
DocumentOutcome html_to_markdown(std::string_view bytes);

}  // namespace convert

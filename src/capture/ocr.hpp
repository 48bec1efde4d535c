// Business-card recognition through the cloud service ("extract_card").
// Runs as a task; holds the Database lock only while it reads the address
// and the credential, never during the request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "util/json.hpp"

namespace capture::ocr {

struct OcrLine {
    std::string text;
};

struct OcrFields {
    std::optional<std::string> name, company, title, email;
    std::vector<std::string> phone;
    std::optional<std::string> address;
};

struct OcrResult {
    std::string raw_text;
    std::vector<OcrLine> lines;
    OcrFields fields;
    float avg_confidence = 0;
    std::string langs;
    std::vector<std::string> langs_actual;
};
void to_json(jsonutil::OJson& j, const OcrResult& r);

// The service's reply read strictly: "parse ocr response: {reason}".
Result<OcrResult> parse_response(const std::string& body);
std::string load_service_key(db::Connection& conn);
Result<OcrResult> extract_card(db::Database& database, const std::string& image_base64);

}  // namespace capture::ocr

// Reading JSON that comes from outside the program: service answers, pulled
// rows, backup files, the answers of the recognition service, the
// conversion child's output.  Such a text is bounded before anything uses
// it: in size, and in nesting depth, since copying, printing or walking a
// value of nlohmann::json recurses once per level, and a value nested tens
// of thousands of levels deep overflows the stack of whatever touches it.
//
// A value nested deeper than the bound is left out of the result where it
// stands (its member or element removed) and named by its JSON pointer, so
// the reader refuses the one row or record that holds it and keeps the
// rest; a text with nothing too deep reads exactly as nlohmann::json reads
// it.  Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace outside_json {

// Far deeper than any form the program reads (a pulled row's column value
// lies at the fourth level) and far shallower than what a stack holds.
inline constexpr int kMaxDepth = 64;

struct Limits {
    size_t max_bytes = SIZE_MAX;
    int max_depth = kMaxDepth;  // arrays and objects inside each other, the outermost counting 1
};

struct Parsed {
    nlohmann::json value;
    // The JSON pointers ("/rows/3/data/x") of the values left out for their
    // depth, in the order of the text; at most kMaxReported of them.
    std::vector<std::string> too_deep;
};
inline constexpr size_t kMaxReported = 1000;

// Errors: "JSON text larger than {max} bytes", "not valid JSON".  The
// optional callback sees every event of the values that are kept, as
// nlohmann::json::parse would give them.
Result<Parsed> parse(std::string_view text, const Limits& limits = {},
                     const nlohmann::json::parser_callback_t& also = nullptr);

// The same, for a reader that refuses the whole text when anything in it
// is too deep: "JSON nested deeper than {max} levels" then.
Result<nlohmann::json> parse_whole(std::string_view text, const Limits& limits = {});

// How deep the arrays and objects of a JSON text are nested (strings
// skipped), counting stopped once above `stop_above`.
int nesting_depth(std::string_view text, int stop_above);

// The index of the element of the top-level array `member` that a pointer
// lies in ("/rows/3/data/x" gives 3 for "rows"); nullopt for a pointer
// elsewhere.
std::optional<size_t> element_of(std::string_view pointer, std::string_view member);

}  // namespace outside_json

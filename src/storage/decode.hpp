// Decoding of command arguments: the JSON reader's rules and failure texts.
//
// The page sends each command's arguments as one JSON object.  Objects are
// held with their members sorted by key and a repeated key keeps its last
// value (nlohmann::json does both), which is the order in which record
// fields are looked at.  The failure texts here are the wire texts the page
// shows; keep them byte for byte.
//
// Pure functions: no lock, no shared state, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/field.hpp"

namespace decode {

using Json = nlohmann::json;
// A decoding failure text, or none.
using Failure = std::optional<std::string>;

// Parses the JSON text of a command's arguments (or a whole bridge message)
// as the reference reader holds numbers: the integer literal "-0" is the
// floating point -0.0, as every other number that is not an exact integer.
// Invalid text gives a discarded value (is_discarded()).
Json parse_arguments(std::string_view text);

// "null", "boolean `true`", "integer `5`", "floating point `2.5`",
// "string \"x\"", "sequence", "map".
std::string describe(const Json& value);
// "invalid type: {describe(value)}, expected {expected}"
std::string invalid_type(const Json& value, std::string_view expected);
// "invalid value: {describe(value)}, expected {expected}": a value of the
// right type that the field cannot hold.
std::string invalid_value(const Json& value, std::string_view expected);
// "missing field `{key}`"
std::string missing_field(std::string_view key);
// "duplicate field `{key}`"
std::string duplicate_field(std::string_view key);
// "unknown variant `{name}`, expected {expected}" (expected as the reader
// words it: "`time` or `cadence`", "one of `md`, `txt`…").
std::string unknown_variant(std::string_view name, std::string_view expected);

// "「{label}」过长：最多 {max} 个字符（收到 {got} 个）": a text longer than
// anyone types.  Unlike the reader's own texts it names the field, in the
// page's words, and the dispatcher passes it on as it stands.
std::string too_long(std::string_view label, size_t max, size_t got);
// "「{label}」超出范围：应在 {min} 到 {max} 之间（收到 {got}）"
std::string out_of_range(std::string_view label, int64_t min, int64_t max, int64_t got);
// True for the two texts above.
bool names_the_field(std::string_view failure);

// Field readers by kind.  Each returns a failure text or none; on success
// the output holds the value.  The optional readers take null as no value.
Failure read_text(const Json& v, std::string& out);
Failure read_opt_text(const Json& v, std::optional<std::string>& out);
Failure read_i64(const Json& v, int64_t& out);
Failure read_opt_i64(const Json& v, std::optional<int64_t>& out);
Failure read_opt_i32(const Json& v, std::optional<int32_t>& out);
Failure read_opt_bool(const Json& v, std::optional<bool>& out);
Failure read_text_list(const Json& v, std::vector<std::string>& out);
Failure read_opt_text_list(const Json& v, std::optional<std::vector<std::string>>& out);

// The three states of an Update input member (util/field.hpp).
using fields::Field;

// Input records provide an overload of read_record (the record's JSON
// reading: object form, array form, exact texts); this catch-all keeps a
// record without one from compiling.
template <class T>
Failure read_record(const Json& v, T& out) = delete;

Failure read_field_text(const Json& v, Field<std::string>& out);
Failure read_field_i64(const Json& v, Field<int64_t>& out);

}  // namespace decode

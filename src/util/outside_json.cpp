#include "util/outside_json.hpp"

#include <optional>

namespace outside_json {

namespace {

using Json = nlohmann::json;

// "~" and "/" as a JSON pointer writes them.
void append_component(std::string& out, std::string_view key) {
    out += '/';
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
}

// One open container, by its level (the outermost is level 0).
struct Frame {
    bool array = false;
    size_t index = 0;  // arrays: elements seen so far
    std::string key;   // objects: the key of the member being read
};

// The deep path: every value deeper than the bound is discarded where it
// starts, and its pointer recorded.  Events inside a discarded container
// still arrive for its nested containers and keys (never its end); they are
// recognised by their level and ignored.
class DepthCut {
public:
    DepthCut(int max_depth, const Json::parser_callback_t& also) : max_(max_depth), also_(also) {}

    bool operator()(int depth, Json::parse_event_t ev, Json& parsed) {
        const size_t d = static_cast<size_t>(depth);
        switch (ev) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start: {
                // `d` is the container's own level.
                if (cut_ && d > *cut_) return false;
                cut_.reset();
                frames_.resize(d);
                if (d > 0 && frames_[d - 1].array) ++frames_[d - 1].index;
                if (static_cast<int>(d) >= max_) {
                    record(d);
                    cut_ = d;
                    return false;
                }
                frames_.push_back(Frame{ev == Json::parse_event_t::array_start, 0, {}});
                return forward(depth, ev, parsed);
            }
            case Json::parse_event_t::key:
                // `d - 1` is the level of the object the key stands in.
                if (cut_ && d - 1 >= *cut_) return true;
                cut_.reset();
                frames_.resize(d);
                frames_[d - 1].key = parsed.get<std::string>();
                return forward(depth, ev, parsed);
            case Json::parse_event_t::value:
                // Only values of kept containers arrive: the cut lies behind.
                cut_.reset();
                frames_.resize(d);
                if (d > 0 && frames_[d - 1].array) ++frames_[d - 1].index;
                return forward(depth, ev, parsed);
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                return forward(depth, ev, parsed);
        }
        return true;
    }

    std::vector<std::string> too_deep;

private:
    void record(size_t level) {
        if (too_deep.size() >= kMaxReported) return;
        std::string pointer;
        for (size_t i = 0; i < level; ++i) {
            if (frames_[i].array)
                append_component(pointer, std::to_string(frames_[i].index - 1));
            else
                append_component(pointer, frames_[i].key);
        }
        too_deep.push_back(std::move(pointer));
    }
    bool forward(int depth, Json::parse_event_t ev, Json& parsed) { return also_ ? also_(depth, ev, parsed) : true; }

    int max_;
    const Json::parser_callback_t& also_;
    std::vector<Frame> frames_;
    std::optional<size_t> cut_;  // level of the discarded container being skipped
};

// The parser leaves a member whose value it discarded in its object when
// that value is an array; the result never holds one.  Bounded: the result
// is no deeper than the bound.
void drop_discarded(Json& j) {
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end();) {
            if (it->is_discarded()) {
                it = j.erase(it);
                continue;
            }
            drop_discarded(*it);
            ++it;
        }
    } else if (j.is_array()) {
        for (auto& e : j) drop_discarded(e);
    }
}

}  // namespace

int nesting_depth(std::string_view text, int stop_above) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > stop_above) return deepest;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

Result<Parsed> parse(std::string_view text, const Limits& limits, const Json::parser_callback_t& also) {
    if (text.size() > limits.max_bytes)
        return Error::message("JSON text larger than " + std::to_string(limits.max_bytes) + " bytes");
    const int max_depth = limits.max_depth < 1 ? 1 : limits.max_depth;
    Parsed out;
    if (nesting_depth(text, max_depth) <= max_depth) {
        out.value = also ? Json::parse(text, also, false) : Json::parse(text, nullptr, false);
    } else {
        DepthCut cut(max_depth, also);
        out.value = Json::parse(text, std::ref(cut), false);
        out.too_deep = std::move(cut.too_deep);
        if (!out.value.is_discarded()) drop_discarded(out.value);
    }
    if (out.value.is_discarded()) return Error::message("not valid JSON");
    return out;
}

Result<Json> parse_whole(std::string_view text, const Limits& limits) {
    auto parsed = parse(text, limits);
    if (!parsed) return parsed.error();
    if (!parsed->too_deep.empty())
        return Error::message("JSON nested deeper than " + std::to_string(limits.max_depth) + " levels");
    return std::move(parsed->value);
}

std::optional<size_t> element_of(std::string_view pointer, std::string_view member) {
    std::string prefix = "/";
    prefix += member;  // top-level keys the readers ask for hold neither "~" nor "/"
    prefix += '/';
    if (pointer.substr(0, prefix.size()) != prefix) return std::nullopt;
    pointer.remove_prefix(prefix.size());
    size_t n = 0, digits = 0;
    while (digits < pointer.size() && pointer[digits] >= '0' && pointer[digits] <= '9') {
        if (n > (SIZE_MAX - 9) / 10) return std::nullopt;
        n = n * 10 + static_cast<size_t>(pointer[digits] - '0');
        ++digits;
    }
    if (digits == 0 || (digits < pointer.size() && pointer[digits] != '/')) return std::nullopt;
    return n;
}

}  // namespace outside_json

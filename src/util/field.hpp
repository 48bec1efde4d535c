// One member of an Update input: left out (keep the stored value), null
// (clear the column) or a value.  A plain value type; any thread.
#pragma once

#include <optional>
#include <utility>

namespace fields {

template <class T>
struct Field {
    enum class State : unsigned char { absent, null, value };
    State state = State::absent;
    T val{};

    bool absent() const { return state == State::absent; }
    bool is_null() const { return state == State::null; }
    bool has_value() const { return state == State::value; }
    // Given at all (null or a value): the column is written.
    bool given() const { return state != State::absent; }
    const T& value() const { return val; }
    // The value as optional: nullopt for absent and null alike.
    std::optional<T> opt() const { return has_value() ? std::optional<T>(val) : std::nullopt; }

    static Field of(T v) {
        Field f;
        f.state = State::value;
        f.val = std::move(v);
        return f;
    }
    static Field null() {
        Field f;
        f.state = State::null;
        return f;
    }
};

}  // namespace fields

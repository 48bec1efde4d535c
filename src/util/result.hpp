// Result and error types shared by every module.
//
// Operations return Result<T>: a value or an Error.  No exception crosses a
// module boundary; one that escapes anyway is caught at the thread, task or
// command boundary (see dispatch.cpp and boot_log.hpp).
//
// Error kinds follow the texts the page sees: a database error carries
// SQLite's own message, a lookup without a row reads "Query returned no
// rows", a domain validation failure reads "Invalid parameter name: {msg}",
// and every other failure is a plain message.  to_text() gives that text.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

struct sqlite3;

class Error {
public:
    enum class Kind { sqlite, not_found, invalid_param, message };

    static Error sqlite(sqlite3* db);               // the connection's last error message
    static Error sqlite_text(std::string message);  // an SQLite failure already turned into text
    static Error not_found() { return Error(Kind::not_found, "Query returned no rows"); }
    static Error invalid_param(std::string msg) { return Error(Kind::invalid_param, std::move(msg)); }
    static Error message(std::string text) { return Error(Kind::message, std::move(text)); }

    Kind kind() const { return kind_; }
    bool is_not_found() const { return kind_ == Kind::not_found; }
    // The bare message, without the "Invalid parameter name: " prefix.
    const std::string& detail() const { return text_; }
    std::string to_text() const {
        if (kind_ == Kind::invalid_param) return "Invalid parameter name: " + text_;
        return text_;
    }

private:
    Error(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
    Kind kind_;
    std::string text_;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const Error& error() const {
        assert(!ok());
        return std::get<1>(v_);
    }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : err_(std::move(error)), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(failed_);
        return err_;
    }

private:
    Error err_ = Error::message("");
    bool failed_ = false;
};

inline Result<void> success() { return {}; }

// Propagate a failure: TRY(expr) returns the error of a failed Result.
#define TANDREL_CAT2(a, b) a##b
#define TANDREL_CAT(a, b) TANDREL_CAT2(a, b)
#define TRY(expr)                                                                              \
    do {                                                                                       \
        auto&& TANDREL_CAT(try_r_, __LINE__) = (expr);                                         \
        if (!TANDREL_CAT(try_r_, __LINE__).ok()) return TANDREL_CAT(try_r_, __LINE__).error(); \
    } while (0)

// Unwrap a value result: TRY_ASSIGN(auto x, expr) declares x holding the
// value of a successful Result, or returns the error of a failed one.  It
// expands to several statements: never the body of an unbraced if or loop.
#define TRY_ASSIGN(decl, expr)                                                             \
    auto&& TANDREL_CAT(try_v_, __LINE__) = (expr);                                         \
    if (!TANDREL_CAT(try_v_, __LINE__).ok()) return TANDREL_CAT(try_v_, __LINE__).error(); \
    decl = std::move(*TANDREL_CAT(try_v_, __LINE__))

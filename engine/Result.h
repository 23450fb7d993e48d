// Errors as values: every reader of outside input returns a Result<T> whose
// error names what went wrong and where (tag code, byte offset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace engine {

enum class ErrorKind : uint8_t {
    Corrupted,    // the bytes contradict the format
    Truncated,    // the input ended before the structure did
    Unsupported,  // valid, but not something this engine plays (AS3, an unknown codec)
    TooLarge,     // over one of the limits in Limits.h
    Io,           // the file system said no
};

inline const char* error_kind_name(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Corrupted: return "corrupted";
    case ErrorKind::Truncated: return "truncated";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::TooLarge: return "too large";
    case ErrorKind::Io: return "i/o error";
    }
    return "error";
}

struct Error {
    ErrorKind kind = ErrorKind::Corrupted;
    std::string message;
    int tag_code = -1;          // -1 when not inside a tag
    std::size_t offset = 0;     // byte offset in the (decompressed) movie
    bool has_offset = false;

    static Error at(ErrorKind kind, std::string message, std::size_t offset, int tag_code = -1)
    {
        Error e{kind, std::move(message), tag_code, offset, true};
        return e;
    }
    static Error plain(ErrorKind kind, std::string message)
    {
        return Error{kind, std::move(message), -1, 0, false};
    }
    // "truncated: ... (tag 26 at byte 1234)"
    std::string to_string() const
    {
        std::string s = std::string(error_kind_name(kind)) + ": " + message;
        if (tag_code >= 0 && has_offset)
            s += " (tag " + std::to_string(tag_code) + " at byte " + std::to_string(offset) + ")";
        else if (tag_code >= 0)
            s += " (tag " + std::to_string(tag_code) + ")";
        else if (has_offset)
            s += " (at byte " + std::to_string(offset) + ")";
        return s;
    }
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_value(std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_value); }
    const T& value() const& { return std::get<0>(m_value); }
    T&& value() && { return std::get<0>(std::move(m_value)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(m_value); }
    Error&& release_error() { return std::get<1>(std::move(m_value)); }

private:
    std::variant<T, Error> m_value;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}
    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }
    Error&& release_error() { return std::move(*m_error); }

private:
    std::optional<Error> m_error;
};

}  // namespace engine

#define ZV_CONCAT_(a, b) a##b
#define ZV_CONCAT(a, b) ZV_CONCAT_(a, b)

// TRY(expr): evaluates to the value of a Result, or returns its error from the
// enclosing function (which must return some Result<U>).
#define TRY(expr)                                                     \
    ({                                                                \
        auto&& ZV_CONCAT(zv_try_, __LINE__) = (expr);                 \
        if (!ZV_CONCAT(zv_try_, __LINE__).ok())                       \
            return ZV_CONCAT(zv_try_, __LINE__).release_error();      \
        std::move(ZV_CONCAT(zv_try_, __LINE__)).value();              \
    })

// TRY_VOID(expr): for Result<void>.
#define TRY_VOID(expr)                                                \
    do {                                                              \
        auto&& ZV_CONCAT(zv_try_, __LINE__) = (expr);                 \
        if (!ZV_CONCAT(zv_try_, __LINE__).ok())                       \
            return ZV_CONCAT(zv_try_, __LINE__).release_error();      \
    } while (0)

#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// Header-only and free of the program's own headers, so every folder may use
// it, platform included (the layering check allows exactly this header).

namespace velmo {

// A value or the error that took its place, for calls whose failure callers
// act on; it reads like std::expected. Test with ok() (or as a bool) before
// reading value() or error(). Default-constructed it holds neither, only so a
// coroutine can be waited on for one; assign it before reading.
template<typename T, typename E>
class Result
{
public:
    Result() = default;
    // Implicit from either side when the two types differ.
    Result(T value) requires(!std::is_same_v<T, E>) : m_state(std::in_place_index<1>, std::move(value)) {}
    Result(E error) requires(!std::is_same_v<E, T>) : m_state(std::in_place_index<2>, std::move(error)) {}

    // For a value and an error of the same type.
    static Result success(T value) { return Result(std::in_place_index<1>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<2>, std::move(error)); }

    bool ok() const { return m_state.index() == 1; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<1>(m_state); }
    T &value() & { return std::get<1>(m_state); }
    T &&value() && { return std::get<1>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }

    const E &error() const { return std::get<2>(m_state); }

    template<typename U>
    T value_or(U &&fallback) const & { return ok() ? value() : static_cast<T>(std::forward<U>(fallback)); }
    template<typename U>
    T value_or(U &&fallback) && { return ok() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback)); }

    // The value, or none, for callers that act only on absence; the
    // conversion lets such a caller keep a std::optional.
    std::optional<T> toOptional() const & { return ok() ? std::optional<T>(value()) : std::nullopt; }
    std::optional<T> toOptional() && { return ok() ? std::optional<T>(std::move(*this).value()) : std::nullopt; }
    operator std::optional<T>() const & { return toOptional(); }
    operator std::optional<T>() && { return std::move(*this).toOptional(); }
    // Compared as that std::optional: equal to none when it failed.
    friend bool operator==(const Result &result, const std::optional<T> &other) { return result.toOptional() == other; }
    friend bool operator==(const Result &result, std::nullopt_t) { return !result.ok(); }

private:
    template<std::size_t I, typename V>
    Result(std::in_place_index_t<I> index, V &&v) : m_state(index, std::forward<V>(v))
    {
    }

    std::variant<std::monostate, T, E> m_state;
};

// Success that carries nothing, or the error.
template<typename E>
class Result<void, E>
{
public:
    Result() = default;
    Result(E error) : m_error(std::move(error)) {}

    static Result success() { return {}; }
    static Result failure(E error) { return Result(std::move(error)); }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }

    const E &error() const { return *m_error; }

private:
    std::optional<E> m_error;
};

} // namespace velmo

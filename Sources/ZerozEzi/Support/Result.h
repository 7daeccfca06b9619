#pragma once
#include <QString>

#include <utility>
#include <variant>

// Why an operation gave no value: a code from the operation's own enum class, and a text for
// people and logs.
template <typename Code>
struct Failure {
    Code code{};
    QString text;
    bool operator==(const Failure &) const = default;
};

// A value, or the error that stands in its place; exactly one of the two. E is usually a
// Failure<Code>; a rule with a richer error of its own (CapError) uses that.
// A default-made result holds a default value, so coroutines and tables can start from one.
template <typename T, typename E>
class Result {
public:
    Result() = default;
    Result(T value) : m_held(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_held(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool ok() const { return m_held.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    [[nodiscard]] const T &value() const { return std::get<0>(m_held); }
    [[nodiscard]] const T *operator->() const { return &std::get<0>(m_held); }
    // Only when !ok().
    [[nodiscard]] const E &error() const { return std::get<1>(m_held); }
    [[nodiscard]] T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

    bool operator==(const Result &) const = default;

private:
    std::variant<T, E> m_held;
};

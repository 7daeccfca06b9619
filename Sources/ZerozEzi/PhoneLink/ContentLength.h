#pragma once
#include <QString>
#include <optional>

// The Content-Length of a phone reply. Only a non-negative decimal counts: "+5" is 5. A number
// that is no length ("-1", beyond 64 bits) is malformed, so a reader never takes a prefix of
// nonsense length; "" and "abc" tell nothing, as if the header were missing.
struct ContentLength {
    enum class Kind { Missing, Unreadable, Malformed, Length };
    Kind kind = Kind::Missing;
    qint64 length = 0;
    bool operator==(const ContentLength &) const = default;

    // raw: the header's value (already trimmed), absent when there is no such header.
    [[nodiscard]] static ContentLength parse(const std::optional<QString> &raw);
};

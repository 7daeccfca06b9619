#pragma once
#include <QImage>
#include <QObject>
#include <optional>

namespace StateProperty {
// Whether a new value is the one already held. Pictures count as the same only when they
// share their data: comparing pixels on every frame would cost more than the redraw.
template <typename T>
[[nodiscard]] bool same(const T &a, const T &b)
{
    return a == b;
}
[[nodiscard]] inline bool same(const QImage &a, const QImage &b)
{
    return a.cacheKey() == b.cacheKey();
}
[[nodiscard]] inline bool same(const std::optional<QImage> &a, const std::optional<QImage> &b)
{
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
}

// One published value of a state object: the property, its getter, a setter that notifies only
// on a real change, the change signal and the member with its initial value. A type holding a
// comma is given a name first (using Boxes = QList<QuestionBox>;).
//   STATE_PROPERTY(QString, linkStatus, setLinkStatus, QStringLiteral("等待手机"))
// Leaves the class in its private section.
#define STATE_PROPERTY(Type, name, setter, ...)                                                                     \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                               \
public:                                                                                                             \
    [[nodiscard]] const Type &name() const { return m_##name; }                                                     \
    void setter(const Type &value)                                                                                  \
    {                                                                                                               \
        if (StateProperty::same(m_##name, value))                                                                   \
            return;                                                                                                 \
        m_##name = value;                                                                                           \
        Q_EMIT name##Changed();                                                                                     \
    }                                                                                                               \
    Q_SIGNAL void name##Changed();                                                                                  \
                                                                                                                    \
private:                                                                                                            \
    Type m_##name = Type(__VA_ARGS__);

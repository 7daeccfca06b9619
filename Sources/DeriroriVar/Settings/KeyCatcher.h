#pragma once
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// An invisible item that, while active, takes the next keys pressed in any of the app's
// windows as shortcut tokens: a key press gives its token ("Return", "F8", "a"), left Alt
// going down gives "LeftAlt". A caught key is consumed; releases, other modifiers and keys
// without a token pass on. Its filter is installed when it is made, after the session's key
// monitor, so it sees each key first.
class KeyCatcher : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    explicit KeyCatcher(QQuickItem *parent = nullptr);
    ~KeyCatcher() override;

    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void activeChanged();
    void key(const QString &token);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The token a window's key event gives, or "" when it passes on.
    [[nodiscard]] static QString tokenOf(const QKeyEvent &event);

private:
    bool m_active = false;
};

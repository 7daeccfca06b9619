#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The drawer's sound menu: its label (muted, reading or idle), the stop, mute and auto-play
// items, and the read-aloud rates with the current one ticked. Made by the drawer's state.
class DrawerSoundMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the drawer")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool stopShown READ stopShown NOTIFY changed)
    Q_PROPERTY(QString muteTitle READ muteTitle NOTIFY changed)
    Q_PROPERTY(QString autoTitle READ autoTitle NOTIFY changed)
    Q_PROPERTY(QString manualTitle READ manualTitle NOTIFY changed)
    Q_PROPERTY(QVariantList rates READ rates NOTIFY changed)
    Q_PROPERTY(QString stopTitle READ stopTitle CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
public:
    struct Rate {
        double value = 0;
        QString title; // "✓ 1.50×" for the current rate, else "1.25×"
        bool operator==(const Rate &) const = default;
    };

    using QObject::QObject;
    void follow(SessionStore *session);

    // "已静音" wins over "正在读"; else "声音".
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool muted() const;
    [[nodiscard]] bool stopShown() const;
    [[nodiscard]] QString muteTitle() const;
    [[nodiscard]] QString autoTitle() const;
    [[nodiscard]] QString manualTitle() const;
    // Each as {value, title, ident}.
    [[nodiscard]] QVariantList rates() const;

    // The rate items for a stored rate: the menu's list, ticked within 0.01 of it.
    [[nodiscard]] static QList<Rate> rateItems(double current);

    Q_INVOKABLE void stop();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void setAlwaysRead(bool always);
    Q_INVOKABLE void chooseRate(double rate);

    [[nodiscard]] static QString stopTitle() { return QStringLiteral("停止播放"); }
    [[nodiscard]] static QString heading() { return QStringLiteral("语速"); }

Q_SIGNALS:
    void changed();

private:
    QPointer<SessionStore> m_session;
};

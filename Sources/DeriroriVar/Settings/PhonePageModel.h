#pragma once
#include "Guides/IPhoneTroubleGuide.h"
#include "PhoneLink/PhoneLinkFaceBook.h"
#include "Session/SessionStore.h"
#include "Transport/PhonePickCard.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The settings window's phone page: the trouble card (or the three setup steps), the link
// banner, the probe line and the four buttons. Texts come from the phone-link rules; the
// link flags are read from the transport whenever the session publishes a change, and once a
// second besides, since the transport does not announce a closed socket.
class PhonePageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString portsLine READ portsLine CONSTANT)
    Q_PROPERTY(bool showsStaticList READ showsStaticList NOTIFY changed)
    Q_PROPERTY(QString troubleHeadline READ troubleHeadline NOTIFY changed)
    Q_PROPERTY(QString troubleNext READ troubleNext NOTIFY changed)
    Q_PROPERTY(QString linkHeadline READ linkHeadline NOTIFY changed)
    Q_PROPERTY(QString linkDetail READ linkDetail NOTIFY changed)
    Q_PROPERTY(QString probeText READ probeText NOTIFY changed)
    Q_PROPERTY(QString probeIdent READ probeIdent NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString detectTitle READ detectTitle NOTIFY changed)
    Q_PROPERTY(QString connectOnlyTitle READ connectOnlyTitle CONSTANT)
    Q_PROPERTY(QString cameraOnlyTitle READ cameraOnlyTitle CONSTANT)
    Q_PROPERTY(QString guideTitle READ guideTitle CONSTANT)
    Q_PROPERTY(QString settingsNote READ settingsNote CONSTANT)
    Q_PROPERTY(PhonePickCard *pickCard READ pickCard NOTIFY sessionChanged)
public:
    explicit PhonePageModel(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);

    // "画面端口 47210，控制端口 47211。安卓手机插数据线时经 adb 转发端口，不往手机里装东西。"
    [[nodiscard]] static QString portsLine();
    [[nodiscard]] bool showsStaticList() const { return m_state.card.showsStaticList; }
    [[nodiscard]] QString troubleHeadline() const { return m_state.card.headline; }
    [[nodiscard]] QString troubleNext() const { return m_state.card.nextStep; }
    [[nodiscard]] QString linkHeadline() const { return m_state.face.headline; }
    [[nodiscard]] QString linkDetail() const { return m_state.face.detail; }
    [[nodiscard]] QString probeText() const { return m_state.probe; }
    // "phone-charge-only-hint" for the Android charge-only hints, else "PhoneProbe".
    [[nodiscard]] static QString probeIdentFor(const QString &probe);
    [[nodiscard]] QString probeIdent() const { return probeIdentFor(m_state.probe); }
    [[nodiscard]] bool busy() const { return m_state.busy; }
    // "正在检测…" while a probe runs.
    [[nodiscard]] QString detectTitle() const;
    [[nodiscard]] static QString connectOnlyTitle();
    [[nodiscard]] static QString cameraOnlyTitle();
    [[nodiscard]] static QString guideTitle();
    [[nodiscard]] static QString settingsNote();
    [[nodiscard]] PhonePickCard *pickCard() const { return m_pickCard; }

    Q_INVOKABLE void detect();
    Q_INVOKABLE void connectOnly();
    Q_INVOKABLE void cameraOnly();
    Q_INVOKABLE void openGuide();
    // Reads the session and the link flags again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void sessionChanged();
    void changed();

private:
    QPointer<SessionStore> m_session;
    QPointer<PhonePickCard> m_pickCard;
    struct State {
        IPhoneTroubleCard card;
        PhoneLinkFace face;
        QString probe;
        bool busy = false;
        bool operator==(const State &) const = default;
    };
    State m_state;
    QTimer m_poll;
};

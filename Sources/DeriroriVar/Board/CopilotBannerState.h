#pragma once
#include "Board/CopilotBannerFace.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The copilot banner over the session's decision: whether the board wants it (a decision to
// notify about, and no lesson page or shot open) and what it shows. The banner keeps no state
// of its own; its two buttons go to the session's copilot actions.
class CopilotBannerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool wanted READ wanted NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString meta READ meta NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString action READ action NOTIFY changed)
    Q_PROPERTY(bool actionShown READ actionShown NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor badgeFill READ badgeFill NOTIFY changed)
    Q_PROPERTY(QColor badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QColor actionText READ actionText NOTIFY changed)
    Q_PROPERTY(QString dismissTitle READ dismissTitle CONSTANT)
public:
    explicit CopilotBannerState(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);

    [[nodiscard]] bool wanted() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString meta() const { return m_face.meta; }
    [[nodiscard]] QString badge() const { return m_face.badge; }
    [[nodiscard]] QString action() const { return m_face.action; }
    [[nodiscard]] bool actionShown() const { return m_face.actionShown; }
    [[nodiscard]] QColor border() const { return m_face.border; }
    [[nodiscard]] QColor badgeFill() const { return m_face.badgeFill; }
    [[nodiscard]] QColor badgeText() const { return m_face.badgeText; }
    [[nodiscard]] QColor actionText() const { return m_face.actionText; }
    [[nodiscard]] static QString dismissTitle() { return CopilotBannerFace::dismissTitle; }

    // The action button and "忽略 (N)".
    Q_INVOKABLE void act();
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void sessionChanged();
    void changed();

private:
    void follow();

    QPointer<SessionStore> m_session;
    CopilotBannerFace m_face;
};

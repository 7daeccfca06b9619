#pragma once
#include "Drawer/DrawerComposer.h"
#include "Drawer/DrawerSoundMenu.h"
#include "Drawer/PendingShotRow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The chat drawer's own state and the rules behind its frame: the title drag, the follow-up
// row, the reply text scale, and the title bar's actions. Its rows (sound
// menu, staged picture, composer) are parts of it. One per drawer view; everything but the
// stored text scale starts fresh with a new drawer. QML binds and calls.
class ChatDrawerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(DrawerSoundMenu *sound READ sound CONSTANT)
    Q_PROPERTY(PendingShotRow *pending READ pending CONSTANT)
    Q_PROPERTY(DrawerComposer *composer READ composer CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString dragHelp READ dragHelp CONSTANT)
    Q_PROPERTY(bool followShown READ followShown NOTIFY followChanged)
    Q_PROPERTY(QString followCaption READ followCaption NOTIFY followChanged)
    Q_PROPERTY(bool titleDragging READ titleDragging NOTIFY titleDraggingChanged)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
public:
    explicit ChatDrawerState(QObject *parent = nullptr);
    ~ChatDrawerState() override;

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] DrawerSoundMenu *sound() const { return m_sound; }
    [[nodiscard]] PendingShotRow *pending() const { return m_pending; }
    [[nodiscard]] DrawerComposer *composer() const { return m_composer; }

    [[nodiscard]] static QString title() { return QStringLiteral("zu AI · 伴学导师"); }
    [[nodiscard]] static QString dragHelp();
    [[nodiscard]] bool followShown() const;
    // "追问中" while an answer is generated, else "追问上下文".
    [[nodiscard]] QString followCaption() const;
    [[nodiscard]] bool titleDragging() const { return m_titleDragging; }
    // The stored scale of the reply text; 1 when nothing is stored.
    [[nodiscard]] double textScale() const { return m_textScale; }
    void setTextScale(double scale);
    // The title drag: each change moves the card from where it stood when the drag began (the
    // translation is in window points), held on the board; the end docks a card released
    // near its place. A first change shorter than one point does not begin a drag.
    Q_INVOKABLE void dragTitle(double dx, double dy);
    Q_INVOKABLE void endTitleDrag();

    // The drawer's row file under qml/ (for example "Drawer/TranscriptView.qml") when the app
    // carries it, else an empty URL: a row not built yet leaves its place empty.
    Q_INVOKABLE QUrl part(const QString &file) const;

    Q_INVOKABLE void showHistory();
    Q_INVOKABLE void newConversation();
    Q_INVOKABLE void close();
    Q_INVOKABLE void cancelFollow();

    static constexpr double dragStartDistance = 1;

Q_SIGNALS:
    void sessionChanged();
    void followChanged();
    void titleDraggingChanged();
    void textScaleChanged();

private:
    QPointer<SessionStore> m_session;
    DrawerSoundMenu *m_sound;      // a child
    PendingShotRow *m_pending;     // a child
    DrawerComposer *m_composer;    // a child
    bool m_titleDragging = false;
    double m_titleDragX = 0;
    double m_titleDragY = 0;
    double m_textScale = 1;
};

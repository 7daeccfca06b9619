#pragma once
#include "Board/BoardMath.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ExtendedWindowSweep;
class ModeMenuCard;
class QWindow;
class SessionStore;

// What the desk board holds besides the session: its own view state (the closed banner and
// hint, its measured size, the close requests to a second-screen window), the numbers that
// place its layers, and its reactions to the session's sheets and notices. One per board;
// everything starts fresh with a new window. QML binds and calls; the rules live here.
class BoardViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool bannerDismissed READ bannerDismissed WRITE setBannerDismissed NOTIFY bannerDismissedChanged)
    Q_PROPERTY(QString dismissedNotice READ dismissedNotice WRITE setDismissedNotice NOTIFY dismissedNoticeChanged)
    Q_PROPERTY(QSizeF boardSize READ boardSize NOTIFY boardSizeChanged)
    Q_PROPERTY(int extendedCloseRequest READ extendedCloseRequest NOTIFY extendedCloseRequestChanged)
    Q_PROPERTY(ModeMenuCard *modeCard READ modeCard CONSTANT)
    Q_PROPERTY(double reserve READ reserve NOTIFY layoutChanged)
    Q_PROPERTY(double shift READ shift NOTIFY layoutChanged)
    Q_PROPERTY(double hintMaxWidth READ hintMaxWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool drawerHeightFixed READ drawerHeightFixed NOTIFY layoutChanged)
    Q_PROPERTY(double drawerHeight READ drawerHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool drawerShown READ drawerShown NOTIFY layoutChanged)
    Q_PROPERTY(bool hintDismissable READ hintDismissable NOTIFY layoutChanged)
    Q_PROPERTY(bool listenCardShown READ listenCardShown NOTIFY layoutChanged)
    Q_PROPERTY(bool pageDeckShown READ pageDeckShown NOTIFY layoutChanged)
    Q_PROPERTY(bool modeToastShown READ modeToastShown NOTIFY layoutChanged)
    Q_PROPERTY(QColor gestureFill READ gestureFill NOTIFY layoutChanged)
    Q_PROPERTY(QColor gestureStroke READ gestureStroke NOTIFY layoutChanged)
    Q_PROPERTY(QColor gestureForeground READ gestureForeground NOTIFY layoutChanged)
public:
    explicit BoardViewState(QObject *parent = nullptr);
    ~BoardViewState() override;

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);

    [[nodiscard]] bool bannerDismissed() const { return m_bannerDismissed; }
    void setBannerDismissed(bool dismissed);
    [[nodiscard]] QString dismissedNotice() const { return m_dismissedNotice; }
    void setDismissedNotice(const QString &notice);
    [[nodiscard]] QSizeF boardSize() const { return m_boardSize; }
    [[nodiscard]] int extendedCloseRequest() const { return m_extendedCloseRequest; }
    [[nodiscard]] ModeMenuCard *modeCard() const { return m_modeCard; }

    [[nodiscard]] double reserve() const;
    [[nodiscard]] double shift() const { return BoardMath::shiftLeft(reserve()); }
    [[nodiscard]] double hintMaxWidth() const { return BoardMath::hintMaxWidth(m_boardSize.width(), reserve()); }
    [[nodiscard]] bool drawerHeightFixed() const { return fixedDrawerHeight().has_value(); }
    // The fixed height, or 0 when the drawer takes its natural height.
    [[nodiscard]] double drawerHeight() const { return fixedDrawerHeight().value_or(0); }
    // Open, and not while the phone board hides the desk chrome.
    [[nodiscard]] bool drawerShown() const;
    [[nodiscard]] bool hintDismissable() const;
    // While listening, while an utterance waits, or while the card says no speech was heard.
    [[nodiscard]] bool listenCardShown() const;
    // A lesson page or a shot is open.
    [[nodiscard]] bool pageDeckShown() const;
    // The mode card shows on the board only as a toast.
    [[nodiscard]] bool modeToastShown() const;
    [[nodiscard]] QColor gestureFill() const { return chip().fill; }
    [[nodiscard]] QColor gestureStroke() const { return chip().stroke; }
    [[nodiscard]] QColor gestureForeground() const { return chip().foreground; }

    // The board measured itself: the session hears of every report first, then a real size is
    // kept (a 0 x 0 report never replaces one).
    Q_INVOKABLE void noteBoardSize(const QSizeF &size);
    // The board is on screen: the second-screen window is dealt with, the study record runs.
    Q_INVOKABLE void appeared();
    // Sheet endings that do more than clear their flag; each runs when its flag goes down.
    void setupGuideClosed();
    void firstRunKeyClosed();
    void answerQrClosed();
    // The layer file under qml/ (for example "Drawer/ChatDrawer.qml") when the app carries it,
    // else an empty URL: a layer not built yet leaves its place empty.
    Q_INVOKABLE QUrl layer(const QString &file) const;
    // The screens' trace line and the four delayed sweeps of stray second-screen windows;
    // then asks for the second-screen window to be closed, only the first time or after it
    // was seen open. Also runs whenever the screens change.
    void syncExtendedWindow();
    // A window about to close: the second-screen window (exactly its title or identifier)
    // counts as not shown any more.
    void noteExtendedWindowWillClose(const QWindow &window);
    [[nodiscard]] ExtendedWindowSweep &extendedSweep() { return *m_sweep; }

    inline static const QString keyboardGuideOpenLine = QStringLiteral("status keyboard guide open\n");
    inline static const QString keyboardGuideCloseLine = QStringLiteral("status keyboard guide close\n");
    inline static const QString setupGuideDismissLine = QStringLiteral("status setup guide dismiss\n");

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void sessionChanged();
    void bannerDismissedChanged();
    void dismissedNoticeChanged();
    void boardSizeChanged();
    void extendedCloseRequestChanged();
    void layoutChanged();

private:
    void watch();
    void presentFirstRunIfWaiting();
    void settingsClosed();
    void keyboardGuideChanged();
    void gradeNoticeChanged();
    void displayMaybeChanged();
    void watchScreens();
    [[nodiscard]] std::optional<double> fixedDrawerHeight() const;
    [[nodiscard]] BoardMath::ChipColours chip() const;

    QPointer<SessionStore> m_session;
    ModeMenuCard *m_modeCard = nullptr; // a child
    ExtendedWindowSweep *m_sweep = nullptr; // a child
    bool m_bannerDismissed = false;
    QString m_dismissedNotice;
    QSizeF m_boardSize{0, 0};
    std::optional<bool> m_extendedShown;
    int m_extendedCloseRequest = 0;
    QString m_display;
};

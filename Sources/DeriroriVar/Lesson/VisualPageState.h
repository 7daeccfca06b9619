#pragma once
#include <QColor>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class SessionStore;

// The lesson page view's own state and its dealings with the page: which address the web view
// loads (each new one once), which command it runs (each token once), the page state read back
// after every command, after each finished load and every 0.45 s, and the page's close
// request. The web view itself is QML's; it answers through the invokables below. Main thread.
class VisualPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(double deskWidth READ deskWidth WRITE setDeskWidth NOTIFY layoutChanged)
    Q_PROPERTY(double leftWidth READ leftWidth NOTIFY layoutChanged)
    Q_PROPERTY(QUrl scope READ scope NOTIFY scopeChanged)
    Q_PROPERTY(qint64 pageIndex READ pageIndex NOTIFY pageStateChanged)
    Q_PROPERTY(qint64 pageCount READ pageCount NOTIFY pageStateChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY pageStateChanged)
    Q_PROPERTY(bool previousEnabled READ previousEnabled NOTIFY pageStateChanged)
    Q_PROPERTY(QString headerIndicator READ headerIndicator NOTIFY pageStateChanged)
    Q_PROPERTY(QString footerIndicator READ footerIndicator NOTIFY pageStateChanged)
    Q_PROPERTY(QString playPauseTitle READ playPauseTitle NOTIFY pageStateChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle CONSTANT)
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle CONSTANT)
    Q_PROPERTY(QString previousTitle READ previousTitle CONSTANT)
    Q_PROPERTY(QString nextTitle READ nextTitle CONSTANT)
    Q_PROPERTY(QString replayTitle READ replayTitle CONSTANT)
    Q_PROPERTY(QString closeTitle READ closeTitle CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    // Laid over the page: its own control bar stays hidden, as the card's footer has them.
    Q_PROPERTY(QString pageStyle READ pageStyle CONSTANT)
    Q_PROPERTY(QColor cardFill READ cardFill CONSTANT)
    Q_PROPERTY(QColor headerFill READ headerFill CONSTANT)
    Q_PROPERTY(QColor footerFill READ footerFill CONSTANT)
    Q_PROPERTY(QColor buttonFill READ buttonFill CONSTANT)
    Q_PROPERTY(QColor closeText READ closeText CONSTANT)
    Q_PROPERTY(QColor closeFill READ closeFill CONSTANT)
    Q_PROPERTY(QColor closeBorder READ closeBorder CONSTANT)
public:
    // What one reading of the page's state script says; page is 0-based as the page gives it.
    struct PageState {
        qint64 page = 0;
        qint64 pageCount = 1;
        bool playing = false;
        bool operator==(const PageState &) const = default;
    };
    // The state script's result: JSON text of an object, or none. A page or count that is not
    // a number reads 0 / 1, a fraction is cut toward zero; a number no 64-bit count holds (or a
    // page that cannot be raised by one) makes the whole reading none.
    [[nodiscard]] static std::optional<PageState> readState(const QVariant &result);
    // The width left of the chat drawer, never under 260.
    [[nodiscard]] static double leftDeskWidth(double total, bool chatOpen, double chatOffsetX);
    // The command as the web view runs it: its outcome comes back as {"ok": …, "error": …}.
    [[nodiscard]] static QString wrapCommand(const QString &command);

    explicit VisualPageState(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] double deskWidth() const { return m_deskWidth; }
    void setDeskWidth(double width);
    [[nodiscard]] double leftWidth() const;
    [[nodiscard]] QUrl scope() const;

    [[nodiscard]] qint64 pageIndex() const { return m_pageIndex; }
    [[nodiscard]] qint64 pageCount() const { return m_pageCount; }
    [[nodiscard]] bool isPlaying() const { return m_playing; }
    [[nodiscard]] bool previousEnabled() const { return m_pageIndex > 1; }
    [[nodiscard]] QString headerIndicator() const;
    [[nodiscard]] QString footerIndicator() const;
    [[nodiscard]] QString playPauseTitle() const;
    [[nodiscard]] static QString headerTitle();
    [[nodiscard]] static QString headerSubtitle();
    [[nodiscard]] static QString pageStyle() { return QStringLiteral("#rodaza-anim-bar{display:none!important}"); }
    [[nodiscard]] static QString previousTitle();
    [[nodiscard]] static QString nextTitle();
    [[nodiscard]] static QString replayTitle();
    [[nodiscard]] static QString closeTitle();
    [[nodiscard]] static QString hint();
    [[nodiscard]] static QColor cardFill() { return {13, 17, 23}; }
    [[nodiscard]] static QColor headerFill() { return {17, 24, 39}; }
    [[nodiscard]] static QColor footerFill() { return {11, 14, 20}; }
    [[nodiscard]] static QColor buttonFill() { return {15, 23, 42}; }
    [[nodiscard]] static QColor closeText() { return QColor::fromRgbF(0.404f, 0.91f, 0.976f); }
    [[nodiscard]] static QColor closeFill() { return QColor::fromRgbF(0.031f, 0.2f, 0.267f); }
    [[nodiscard]] static QColor closeBorder() { return QColor::fromRgbF(0.082f, 0.369f, 0.459f); }

    // The web view is there: from now on addresses and commands reach it.
    Q_INVOKABLE void start();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void replay();
    Q_INVOKABLE void close();
    // A navigation finished.
    Q_INVOKABLE void loaded();
    Q_INVOKABLE void commandDone(const QVariant &result);
    Q_INVOKABLE void stateRead(const QVariant &result);
    Q_INVOKABLE void pageMessage(const QString &handler, const QJsonValue &body);

    [[nodiscard]] bool polling() const { return m_poll.isActive(); }

    inline static const QString handlerName = QStringLiteral("zizivizo");
    inline static const QString closeMessage = QStringLiteral("close");
    inline static const QString loadedLine = QStringLiteral("status visual loaded\n");
    inline static const QString commandOkLine = QStringLiteral("status visual js ok\n");
    static constexpr int pollIntervalMs = 450;

Q_SIGNALS:
    void sessionChanged();
    void layoutChanged();
    void scopeChanged();
    void pageStateChanged();
    void loadRequested(const QUrl &url);
    void commandWanted(const QString &script);
    void stateWanted(const QString &script);

private:
    void follow();
    void sync();
    void run(const QString &script);
    void setPageState(const PageState &state);

    QPointer<SessionStore> m_session;
    QList<QMetaObject::Connection> m_watching;
    bool m_started = false;
    double m_deskWidth = 0;
    QString m_loaded;
    qint64 m_commandToken = 0;
    qint64 m_pageIndex = 1;
    qint64 m_pageCount = 1;
    bool m_playing = false;
    QTimer m_poll;
};

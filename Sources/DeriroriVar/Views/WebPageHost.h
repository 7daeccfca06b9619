#pragma once
#include <QJsonValue>
#include <QObject>
#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class WebOriginGate;

// Everything one desk web view runs with: an off-the-record profile of its own (nothing kept
// on disk, no file access, every request outside the scope refused) and the page-to-desk
// channel. The page sees window.webkit.messageHandlers.<name>.postMessage(body) for each of
// the named handlers only; a message reaches the desk as message(name, body). Made only by a
// page view, so the web engine starts with the first page shown. Main thread.
class WebPageHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList handlers READ handlers WRITE setHandlers NOTIFY handlersChanged)
    Q_PROPERTY(QUrl scope READ scope WRITE setScope NOTIFY scopeChanged)
    // Style rules laid over every page shown here, from before its own scripts' load handlers
    // run; empty: none. Set before the page loads.
    Q_PROPERTY(QString pageStyle READ pageStyle WRITE setPageStyle NOTIFY pageStyleChanged)
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
    Q_PROPERTY(QQmlWebChannel *channel READ channel CONSTANT)
public:
    explicit WebPageHost(QObject *parent = nullptr);
    ~WebPageHost() override;

    [[nodiscard]] QStringList handlers() const { return m_handlers; }
    // Set before the page loads; the bridge script is made for these names.
    void setHandlers(const QStringList &handlers);
    [[nodiscard]] QUrl scope() const;
    void setScope(const QUrl &scope);
    [[nodiscard]] QString pageStyle() const { return m_pageStyle; }
    void setPageStyle(const QString &style);
    [[nodiscard]] QQuickWebEngineProfile *profile() const { return m_profile; }
    [[nodiscard]] QQmlWebChannel *channel() const { return m_channel; }

    // The document-start script that gives the page its message handlers.
    [[nodiscard]] static QString bridgeScript(const QStringList &handlers);
    // The document-ready script that puts the style rules into the page's head.
    [[nodiscard]] static QString styleScript(const QString &style);

Q_SIGNALS:
    void handlersChanged();
    void scopeChanged();
    void pageStyleChanged();
    void message(const QString &handler, const QJsonValue &body);
    // A request the scope does not allow was blocked.
    void refused(const QUrl &url);

private:
    void installBridgeScript();

    QStringList m_handlers;
    QString m_pageStyle;
    QQuickWebEngineProfile *m_profile = nullptr; // a child
    QQmlWebChannel *m_channel = nullptr;         // a child
    WebOriginGate *m_gate = nullptr;             // a child
};

// What the page's script can call: one method, which passes on only the named handlers'
// messages.
class WebBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void post(const QString &handler, const QJsonValue &body);

Q_SIGNALS:
    void posted(const QString &handler, const QJsonValue &body);
};

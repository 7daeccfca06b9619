/*
 * Sets up the profile, request gate and channel that a desk web page runs with. The gate checks
 * each request against the scope and reports blocked ones through refused. In the other direction,
 * an injected script turns the page's postMessage calls into WebBridge::post over the channel, and
 * the host emits message for the names it knows. Handlers and style are baked into the injected
 * scripts, so changing either rebuilds both.
 */
#include "Views/WebPageHost.h"

#include "Views/WebOrigin.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>

// Blocks every request outside the page's scope: subresources, navigations and fetches alike.
class WebOriginGate : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // Written by WebPageHost::setScope and read at each request, so a new scope holds from the
    // next request on. While it is still empty every request is refused.
    QUrl scope;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (WebOrigin::allows(scope, info.requestUrl()))
            return;
        info.block(true);
        // Called on the main thread; the signal may reach a view being torn down, so it is
        // queued.
        QMetaObject::invokeMethod(this, [this, url = info.requestUrl()] { Q_EMIT refused(url); },
                                  Qt::QueuedConnection);
    }

Q_SIGNALS:
    void refused(const QUrl &url);
};

namespace {
const QString bridgeName = QStringLiteral("deskBridge");
const QString scriptName = QStringLiteral("desk-bridge");
const QString styleName = QStringLiteral("desk-style");
}

WebPageHost::WebPageHost(QObject *parent)
    : QObject(parent), m_profile(new QQuickWebEngineProfile(this)), m_channel(new QQmlWebChannel(this)),
      m_gate(new WebOriginGate(this))
{
    // No storage name: nothing of the page (cookies, cache, local storage) reaches the disk.
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    m_profile->setUrlRequestInterceptor(m_gate);
    connect(m_gate, &WebOriginGate::refused, this, &WebPageHost::refused);

    auto *bridge = new WebBridge(this);
    // WebBridge::post takes any name, so the filter sits here and uses the list as it stands when
    // the message arrives.
    connect(bridge, &WebBridge::posted, this, [this](const QString &handler, const QJsonValue &body) {
        if (m_handlers.contains(handler))
            Q_EMIT message(handler, body);
    });
    // The bridge script looks the object up in channel.objects under this same name.
    m_channel->registerObject(bridgeName, bridge);
}

WebPageHost::~WebPageHost()
{
    // Profile and gate are both children and are deleted only after this body, so the profile lets
    // go of the gate while both still exist.
    m_profile->setUrlRequestInterceptor(nullptr);
}

void WebPageHost::setHandlers(const QStringList &handlers)
{
    if (m_handlers == handlers)
        return;
    m_handlers = handlers;
    // The names are written into the script's source, so a new list needs a new script; a page
    // already loaded keeps the one it started with.
    installBridgeScript();
    Q_EMIT handlersChanged();
}

void WebPageHost::setPageStyle(const QString &style)
{
    if (m_pageStyle == style)
        return;
    m_pageStyle = style;
    installBridgeScript();
    Q_EMIT pageStyleChanged();
}

QUrl WebPageHost::scope() const
{
    return m_gate->scope;
}

void WebPageHost::setScope(const QUrl &scope)
{
    if (m_gate->scope == scope)
        return;
    m_gate->scope = scope;
    Q_EMIT scopeChanged();
}

void WebPageHost::installBridgeScript()
{
    // The collection's class is not public; its invokable insert/remove are.
    QObject *scripts = m_profile->property("userScripts").value<QObject *>();
    if (!scripts)
        return;
    // Both scripts are inserted anew below, so without clearing, each change of handlers or style
    // would leave another copy running.
    QMetaObject::invokeMethod(scripts, "clear");
    QWebEngineScript script;
    script.setName(scriptName);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's own scripts run in the main world, and window.webkit has to be defined there for
    // them to see it.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(bridgeScript(m_handlers));
    QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, script));
    if (m_pageStyle.isEmpty())
        return;
    // In a world of its own: the page's scripts cannot take it back before it runs.
    QWebEngineScript style;
    style.setName(styleName);
    style.setInjectionPoint(QWebEngineScript::DocumentReady);
    style.setWorldId(QWebEngineScript::ApplicationWorld);
    style.setRunsOnSubFrames(false);
    style.setSourceCode(styleScript(m_pageStyle));
    QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, style));
}

QString WebPageHost::styleScript(const QString &style)
{
    // QJsonDocument takes only an array or object at the top, so the text travels as a one-element
    // array and the script reads element 0. JSON escaping turns quotes and line breaks into a
    // valid script literal: a{} becomes ["a{}"].
    const QString rules = QString::fromUtf8(QJsonDocument(QJsonArray{style}).toJson(QJsonDocument::Compact));
    return QStringLiteral(R"JS((function () {
var sheet = document.createElement('style');
sheet.textContent = %1[0];
(document.head || document.documentElement).appendChild(sheet);
})();
)JS").arg(rules);
}

// Builds one closure from the channel library and the handler code. Until the channel is up, send
// queues name and body pairs; the channel's callback then posts them in order. An undefined body
// is sent as null.
QString WebPageHost::bridgeScript(const QStringList &handlers)
{
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    const QString channel = library.open(QIODevice::ReadOnly) ? QString::fromUtf8(library.readAll()) : QString();
    const QString names = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(handlers)).toJson(QJsonDocument::Compact));
    // The channel library stays inside the closure, so the page cannot replace it; messages
    // posted before the channel is up wait for it.
    const QString handlersPart = QStringLiteral(R"JS(
var names = %1;
var bridge = null;
var waiting = [];
function send(name, body) {
    if (body === undefined) body = null;
    if (bridge) bridge.post(name, body); else waiting.push([name, body]);
}
var handlers = {};
names.forEach(function (name) {
    handlers[name] = Object.freeze({ postMessage: function (body) { send(name, body); } });
});
window.webkit = Object.freeze({ messageHandlers: Object.freeze(handlers) });
if (typeof qt !== 'undefined' && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.%2;
        waiting.splice(0).forEach(function (m) { bridge.post(m[0], m[1]); });
    });
}
})();
)JS").arg(names, bridgeName);
    // The library is joined on rather than passed through arg, so a percent sign followed by a
    // digit in it stays untouched. The function opened here is closed by the end of handlersPart.
    return QStringLiteral("(function () {\n") + channel + handlersPart;
}

// Called from the page over the channel; the host that made the bridge decides whether the name is
// passed on.
void WebBridge::post(const QString &handler, const QJsonValue &body)
{
    Q_EMIT posted(handler, body);
}

#include "WebPageHost.moc"

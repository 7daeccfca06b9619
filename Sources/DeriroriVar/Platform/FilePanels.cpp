#include "FilePanels.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

// The portal's filter list: a(sa(us)), kind 0 a glob pattern.
struct PortalRule {
    uint kind = 0;
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalRule> rules;
};
Q_DECLARE_METATYPE(PortalRule)
Q_DECLARE_METATYPE(PortalFilter)

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
}

// Next to the types, where the D-Bus marshalling finds them.
QDBusArgument &operator<<(QDBusArgument &out, const PortalRule &rule)
{
    out.beginStructure();
    out << rule.kind << rule.pattern;
    out.endStructure();
    return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, PortalRule &rule)
{
    in.beginStructure();
    in >> rule.kind >> rule.pattern;
    in.endStructure();
    return in;
}
QDBusArgument &operator<<(QDBusArgument &out, const PortalFilter &filter)
{
    out.beginStructure();
    out << filter.name << filter.rules;
    out.endStructure();
    return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, PortalFilter &filter)
{
    in.beginStructure();
    in >> filter.name >> filter.rules;
    in.endStructure();
    return in;
}

// One open panel: waits for the portal's answer on the request object, or for the portal to
// leave the bus, and answers exactly once.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    PortalRequest(const QDBusConnection &bus, FilePanels::Done done) : m_bus(bus), m_done(std::move(done))
    {
        auto *watcher = new QDBusServiceWatcher(portalService, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { finish(std::nullopt); });
    }

    // The request object is known before the call, so its answer cannot come before we listen.
    void ask(const QString &method, const QString &title, QVariantMap options)
    {
        const QString token = QStringLiteral("voze") + QUuid::createUuid().toString(QUuid::Id128);
        QString sender = m_bus.baseService().mid(1);
        sender.replace(u'.', u'_');
        m_path = portalPath + QStringLiteral("/request/") + sender + u'/' + token;
        m_bus.connect(portalService, m_path, QStringLiteral("org.freedesktop.portal.Request"),
                      QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
        options.insert(QStringLiteral("handle_token"), token);
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                           QStringLiteral("org.freedesktop.portal.FileChooser"), method);
        call << QString() << title << options;
        auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            if (w->isError())
                finish(std::nullopt);
        });
    }

private Q_SLOTS:
    void response(uint code, const QVariantMap &results)
    {
        const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
        if (code != 0 || uris.isEmpty()) {
            finish(std::nullopt);
            return;
        }
        const QUrl url(uris.first());
        finish(url.isLocalFile() ? std::optional<QString>(url.toLocalFile()) : std::nullopt);
    }

private:
    void finish(const std::optional<QString> &path)
    {
        if (!m_done)
            return;
        m_bus.disconnect(portalService, m_path, QStringLiteral("org.freedesktop.portal.Request"),
                         QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
        const FilePanels::Done done = std::exchange(m_done, {});
        deleteLater();
        done(path);
    }

    QDBusConnection m_bus;
    FilePanels::Done m_done;
    QString m_path;
};

namespace {

class PortalPanels final : public FilePanels {
public:
    explicit PortalPanels(const QDBusConnection &bus) : m_bus(bus)
    {
        qDBusRegisterMetaType<PortalRule>();
        qDBusRegisterMetaType<QList<PortalRule>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
    }
    void open(const Request &request, Done done) override
    {
        QVariantMap options = common(request);
        options.insert(QStringLiteral("multiple"), false);
        options.insert(QStringLiteral("directory"), false);
        run(QStringLiteral("OpenFile"), request.title, std::move(options), std::move(done));
    }
    void save(const Request &request, Done done) override
    {
        QVariantMap options = common(request);
        options.insert(QStringLiteral("current_name"), request.suggestedName);
        run(QStringLiteral("SaveFile"), request.title, std::move(options), std::move(done));
    }

private:
    static QVariantMap common(const Request &request)
    {
        PortalFilter filter{request.filterName, {}};
        for (const QString &pattern : request.patterns)
            filter.rules.append({0, pattern});
        QVariantMap options;
        options.insert(QStringLiteral("accept_label"), request.button);
        options.insert(QStringLiteral("modal"), true);
        options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<PortalFilter>{filter}));
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filter));
        return options;
    }
    void run(const QString &method, const QString &title, QVariantMap options, Done done)
    {
        if (!m_bus.isConnected()) {
            done(std::nullopt);
            return;
        }
        auto *pending = new PortalRequest(m_bus, std::move(done));
        pending->ask(method, title, std::move(options));
    }

    QDBusConnection m_bus;
};

}

std::shared_ptr<FilePanels> FilePanels::desktop()
{
    return portal(QDBusConnection::sessionBus());
}

std::shared_ptr<FilePanels> FilePanels::portal(const QDBusConnection &bus)
{
    return std::make_shared<PortalPanels>(bus);
}

#include "FilePanels.moc"

/*
 * Shows open and save panels through the XDG desktop portal over D-Bus, and falls back to Qt's own
 * dialog when the portal is absent or fails. A chooser first asks the bus daemon about the portal,
 * then hands the request to the portal panels, which make one self-deleting request object per
 * panel, or to the Qt ones. Results come back through the Done callback, and a NotShown from the
 * portal sends the same request on to the fallback. The bus calls are asynchronous, so their
 * callbacks hold copies of the request and shared pointers to the panels.
 */
#include "FilePanels.h"

#include "Platform/BusReach.h"
#include "Platform/QtChinese.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QObject>
#include <QStandardPaths>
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
// Lets a QVariant carry the two structs, which common() needs to put them into the options map.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PortalRule)
Q_DECLARE_METATYPE(PortalFilter)

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
// How long the bus daemon gets to say whether a portal is there.
constexpr int askLimitMs = 1000;
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
}

// Next to the types, where the D-Bus marshalling finds them.
QDBusArgument &operator<<(QDBusArgument &out, const PortalRule &rule)
{
    // The order of the fields is the wire format (us), so the reading operator must take them in
    // the same order.
    out.beginStructure();
    out << rule.kind << rule.pattern;
    out.endStructure();
    return out;
}
// Not called by name here, but qDBusRegisterMetaType needs both directions of streaming to
// compile.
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
    // The list goes out element by element through the PortalRule operator, which makes the whole
    // struct (sa(us)).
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
        // A portal that dies with its panel open sends no Response, and without this watch the
        // caller would wait forever.
        auto *watcher = new QDBusServiceWatcher(portalService, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { finish(FilePanels::Answer::notShown()); });
    }

    // The request object is known before the call, so its answer cannot come before we listen.
    void ask(const QString &method, const QString &title, QVariantMap options)
    {
        // Id128 writes the UUID as 32 hex digits without braces or dashes, so the token is valid
        // as an object path element.
        const QString token = QStringLiteral("voze") + QUuid::createUuid().toString(QUuid::Id128);
        // The portal derives the request path from the caller's unique name, without the colon and
        // with dots as underscores: ":1.42" becomes "1_42".
        QString sender = m_bus.baseService().mid(1);
        sender.replace(u'.', u'_');
        m_path = portalPath + QStringLiteral("/request/") + sender + u'/' + token;
        m_bus.connect(portalService, m_path, QStringLiteral("org.freedesktop.portal.Request"),
                      QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
        // The portal ends the request path with this token. Without it the portal would pick its
        // own, and the subscription above would listen on the wrong object.
        options.insert(QStringLiteral("handle_token"), token);
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                           QStringLiteral("org.freedesktop.portal.FileChooser"), method);
        call << QString() << title << options;
        auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            // A successful return only means that the portal took the request; the pupil's choice
            // comes later through response(). So only an error ends the panel here.
            if (w->isError())
                finish(FilePanels::Answer::notShown());
        });
    }

private Q_SLOTS:
    // 0 chosen, 1 cancelled by the pupil, anything else the panel went wrong.
    void response(uint code, const QVariantMap &results)
    {
        // Tested first because a cancel brings no file and would otherwise count as notShown
        // below, which makes the chooser open a second panel.
        if (code == 1) {
            finish(FilePanels::Answer::cancelled());
            return;
        }
        const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
        // An empty list gives an empty URL here, which is not a local file. A success without a
        // file, or with a remote one, therefore ends as notShown.
        const QUrl url(uris.value(0));
        if (code != 0 || !url.isLocalFile()) {
            finish(FilePanels::Answer::notShown());
            return;
        }
        finish(FilePanels::Answer::chosen(url.toLocalFile()));
    }

private:
    // The Response signal, an error on the call and the portal leaving the bus can each end a
    // panel, and more than one may happen. The first empties m_done, and later ones return at
    // once.
    void finish(const FilePanels::Answer &answer)
    {
        if (!m_done)
            return;
        m_bus.disconnect(portalService, m_path, QStringLiteral("org.freedesktop.portal.Request"),
                         QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
        // Taken out of the member before it is called, so whatever the callback sets off finds
        // this request already answered.
        const FilePanels::Done done = std::exchange(m_done, {});
        // Deletion waits for the event loop, so the object outlives both the callback and the slot
        // that led here.
        deleteLater();
        done(answer);
    }

    QDBusConnection m_bus;
    // Empty once the answer has been given; finish() uses that as its guard.
    FilePanels::Done m_done;
    // Set in ask() and kept because finish() must name the same path to drop the subscription.
    QString m_path;
};

namespace {

// Turns a request into the portal's option map and leaves the rest to a PortalRequest. It keeps no
// state per panel, so panels do not disturb each other.
class PortalPanels final : public FilePanels {
public:
    explicit PortalPanels(const QDBusConnection &bus) : m_bus(bus)
    {
        // The lists are registered as well as the structs, because the options hold a list of
        // filters and each filter holds a list of rules.
        qDBusRegisterMetaType<PortalRule>();
        qDBusRegisterMetaType<QList<PortalRule>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
    }
    void open(const Request &request, Done done) override
    {
        QVariantMap options = common(request);
        // One file at most, which fits response(): it reads only the first URI.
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
        // All patterns go into a single filter: "*.png" and "*.jpg" become the rules (0, "*.png")
        // and (0, "*.jpg") under one name.
        PortalFilter filter{request.filterName, {}};
        for (const QString &pattern : request.patterns)
            filter.rules.append({0, pattern});
        QVariantMap options;
        options.insert(QStringLiteral("accept_label"), request.button);
        options.insert(QStringLiteral("modal"), true);
        options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<PortalFilter>{filter}));
        // The portal expects the current filter to be one of those in the list, so the same value
        // serves both options.
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filter));
        return options;
    }
    void run(const QString &method, const QString &title, QVariantMap options, Done done)
    {
        // Here the answer comes before open() or save() has returned, so a caller must be ready
        // for its callback at once.
        if (!m_bus.isConnected()) {
            done(Answer::notShown());
            return;
        }
        // No pointer is kept: the request deletes itself in finish().
        auto *pending = new PortalRequest(m_bus, std::move(done));
        pending->ask(method, title, std::move(options));
    }

    QDBusConnection m_bus;
};

void show(FilePanels &panels, bool save, const FilePanels::Request &request, FilePanels::Done done)
{
    if (save)
        panels.save(request, std::move(done));
    else
        panels.open(request, std::move(done));
}

// Looks for the portal anew on each request, so one that appears or goes away during the session
// is noticed at the next panel.
class PortalFirst final : public FilePanels {
public:
    PortalFirst(const QDBusConnection &bus, std::shared_ptr<FilePanels> fallback)
        : m_bus(bus), m_portal(FilePanels::portal(bus)), m_fallback(std::move(fallback))
    {
    }
    void open(const Request &request, Done done) override { run(false, request, std::move(done)); }
    void save(const Request &request, Done done) override { run(true, request, std::move(done)); }

private:
    // The bus daemon's answer to one question, or none when it does not come within askLimitMs.
    static void ask(const QDBusConnection &bus, const QString &method, const QVariantList &arguments,
                    std::function<void(const QDBusMessage &reply)> answered)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        // The watcher has no parent and deletes itself once finished. When the time limit passes
        // it finishes with an error reply, so a silent daemon still leads to a call of answered.
        auto *watch = new QDBusPendingCallWatcher(bus.asyncCall(call, askLimitMs));
        QObject::connect(watch, &QDBusPendingCallWatcher::finished, watch,
                         [answered = std::move(answered)](QDBusPendingCallWatcher *w) {
                             w->deleteLater();
                             answered(w->reply());
                         });
    }
    // Portals are mostly started by the bus on their first call, so a startable one counts. The
    // daemon is asked without waiting for it: one that stopped answering leaves Qt's own panel.
    void run(bool save, const Request &request, Done done)
    {
        // Captures copies and shared pointers instead of this, so the panels and the request stay
        // alive even if the chooser is destroyed while the daemon is being asked.
        auto withPortal = [portal = m_portal, fallback = m_fallback, save, request, done](bool onBus) {
            if (!onBus) {
                show(*fallback, save, request, done);
                return;
            }
            // Only NotShown moves on to the fallback. A cancel is passed through, or the pupil
            // would get a second panel after closing the first.
            show(*portal, save, request, [fallback, save, request, done](const Answer &answer) {
                if (answer.kind == Answer::Kind::NotShown)
                    show(*fallback, save, request, done);
                else
                    done(answer);
            });
        };
        if (!m_bus.isConnected()) {
            withPortal(false);
            return;
        }
        ask(m_bus, QStringLiteral("NameHasOwner"), {portalService},
            [bus = m_bus, withPortal](const QDBusMessage &owned) {
                if (owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool()) {
                    withPortal(true);
                    return;
                }
                // An error or a timeout ends the asking. A second question to a daemon that is
                // silent could add another askLimitMs, making the wait two seconds instead of one.
                if (owned.type() != QDBusMessage::ReplyMessage) {
                    withPortal(false);
                    return;
                }
                // Reached only when the daemon has said that nobody owns the name. An error, a
                // timeout or a list without the portal all lead to the fallback.
                ask(bus, QStringLiteral("ListActivatableNames"), {}, [withPortal](const QDBusMessage &startable) {
                    withPortal(startable.type() == QDBusMessage::ReplyMessage
                               && startable.arguments().value(0).toStringList().contains(portalService));
                });
            });
    }

    QDBusConnection m_bus;
    std::shared_ptr<FilePanels> m_portal;
    std::shared_ptr<FilePanels> m_fallback;
};

// Where Qt's own panel starts: the pictures folder when there is one.
QString startFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Qt can name a pictures folder that was never made, so its existence is checked too.
    return !pictures.isEmpty() && QDir(pictures).exists() ? pictures : QDir::homePath();
}

// Qt's own panel, which in a save panel opens a folder named in its name field instead of
// taking "<folder>.<suffix>" beside it: Qt adds the suffix when it does not see a folder, and it
// looks for one relative to the working folder, not to the folder the panel shows.
class OwnPanel final : public QFileDialog {
public:
    OwnPanel(const QString &title, QString proposed) : QFileDialog(nullptr, title), m_proposed(std::move(proposed)) {}

    void accept() override
    {
        // Qt's own dialog gives its name field this object name. If it is not found, typed stays
        // empty and Qt's accept() decides alone.
        auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = name ? name->text() : QString();
        if (acceptMode() == AcceptSave && !typed.isEmpty()) {
            // Resolved against the folder on view: with /tmp/pics shown, "trips" is checked as
            // /tmp/pics/trips. An absolute path is kept as typed.
            const QFileInfo named(directory().filePath(typed));
            if (named.isDir()) {
                // Enters the folder and puts the proposed name back in place of the folder's.
                // Returning without the base accept() keeps the panel open.
                setDirectory(named.absoluteFilePath());
                name->setText(m_proposed);
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    QString m_proposed;
};

class OwnPanels final : public FilePanels {
public:
    void open(const Request &request, Done done) override { run(false, request, std::move(done)); }
    void save(const Request &request, Done done) override { run(true, request, std::move(done)); }

private:
    static void run(bool save, const Request &request, Done done)
    {
        // A widget dialog needs the widget application.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            done(Answer::notShown());
            return;
        }
        auto *dialog = new OwnPanel(request.title, save ? request.suggestedName : QString());
        dialog->setObjectName(QStringLiteral("DeskFilePanel"));
        // The dialog has no parent to free it, so closing it has to.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Qt's own: the platform's would go back to the portal that is not there.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        QtChinese::dress(*dialog);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // A save may name a file that does not exist yet, while an open panel takes only one that
        // does.
        dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog->setLabelText(QFileDialog::Accept, request.button);
        // Qt reads the patterns from the brackets: the name "Images" with "*.png" and "*.jpg"
        // becomes "Images (*.png *.jpg)".
        dialog->setNameFilter(request.filterName + QStringLiteral(" (") + request.patterns.join(u' ') + u')');
        dialog->setDirectory(startFolder());
        if (save) {
            dialog->selectFile(request.suggestedName);
            // The first pattern supplies the suffix: "*.png" leaves "png", which Qt adds to a name
            // typed without one.
            if (!request.patterns.isEmpty())
                dialog->setDefaultSuffix(QString(request.patterns.first()).remove(QStringLiteral("*.")));
        }
        // The signal comes for accepting and rejecting alike, so closing the panel is answered
        // too. Accepting with no file selected counts as a cancel.
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            const QStringList files = dialog->selectedFiles();
            done(result == QDialog::Accepted && !files.isEmpty() ? Answer::chosen(files.first()) : Answer::cancelled());
        });
        // show(), not open(): open() would make it modal to a parent it does not have.
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
};

}

std::shared_ptr<FilePanels> FilePanels::desktop()
{
    return portalOr(BusReach::sessionNow(), own());
}

// These panels have no fallback of their own: when the portal fails, the caller gets notShown.
std::shared_ptr<FilePanels> FilePanels::portal(const QDBusConnection &bus)
{
    return std::make_shared<PortalPanels>(bus);
}

std::shared_ptr<FilePanels> FilePanels::own()
{
    return std::make_shared<OwnPanels>();
}

std::shared_ptr<FilePanels> FilePanels::portalOr(const QDBusConnection &bus, std::shared_ptr<FilePanels> fallback)
{
    return std::make_shared<PortalFirst>(bus, std::move(fallback));
}

#include "FilePanels.moc"

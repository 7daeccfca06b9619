#include "Support/PrivateBus.h"
#include "Platform/FilePanels.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <mutex>

namespace {

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");

// The desktop portal's file chooser as far as the desk uses it: it answers every call with
// its request object and, unless told to hold, the given response on that object.
class FakePortal : public QDBusVirtualObject {
public:
    struct Call {
        QString method;
        QString title;
        QVariantMap options;
        QString filterSignature;
    };
    struct Response {
        uint code = 0;
        QStringList uris;
    };
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != u"org.freedesktop.portal.FileChooser")
            return false;
        Call call;
        call.method = message.member();
        call.title = message.arguments().value(1).toString();
        call.options = qdbus_cast<QVariantMap>(message.arguments().value(2));
        call.filterSignature = call.options.value(QStringLiteral("filters")).value<QDBusArgument>().currentSignature();
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' +
                             call.options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        const std::lock_guard lock(m_lock);
        m_calls.append(call);
        if (response) {
            QDBusMessage signal =
                QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response->code << QVariantMap{{QStringLiteral("uris"), response->uris}};
            connection.send(signal);
        }
        return true;
    }
    QList<Call> calls() const
    {
        const std::lock_guard lock(m_lock);
        return m_calls;
    }
    std::optional<Response> response; // set before the call; none: the panel stays up

private:
    mutable std::mutex m_lock;
    QList<Call> m_calls;
};

// A private bus with the fake portal on it and the desk's own connection.
struct PortalRig {
    explicit PortalRig(const char *name) : deskName(QString::fromLatin1(name) + QStringLiteral("-desk"))
    {
        portalConnection = QString::fromLatin1(name) + QStringLiteral("-portal");
        QDBusConnection portal = QDBusConnection::connectToBus(bus.address(), portalConnection);
        registered = portal.registerService(portalName) &&
                     portal.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &fake);
    }
    ~PortalRig()
    {
        QDBusConnection::disconnectFromBus(deskName);
        QDBusConnection::disconnectFromBus(portalConnection);
    }
    std::optional<QString> choose(bool save, const FilePanels::Request &request)
    {
        std::optional<std::optional<QString>> answer;
        auto panels = FilePanels::portal(QDBusConnection::connectToBus(bus.address(), deskName));
        auto done = [&answer](const std::optional<QString> &path) { answer = path; };
        if (save)
            panels->save(request, done);
        else
            panels->open(request, done);
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }

    PrivateBus bus;
    FakePortal fake;
    QString deskName;
    QString portalConnection;
    bool registered = false;
};

FilePanels::Request pictureRequest()
{
    FilePanels::Request request;
    request.title = QStringLiteral("选择题目图片");
    request.button = QStringLiteral("打开");
    request.filterName = QStringLiteral("图片");
    request.patterns = {QStringLiteral("*.png"), QStringLiteral("*.JPG")};
    return request;
}

}

TEST(FilePanels, ThePortalsAnswerIsTheChosenLocalFile)
{
    struct Case {
        const char *name;
        FakePortal::Response response;
        std::optional<QString> chosen;
    };
    const Case cases[] = {
        {"a chosen file", {0, {QStringLiteral("file:///tmp/%E9%A2%98%E7%9B%AE.png")}}, QStringLiteral("/tmp/题目.png")},
        {"cancelled", {1, {}}, std::nullopt},
        {"the panel failed", {2, {QStringLiteral("file:///tmp/a.png")}}, std::nullopt},
        {"no file given", {0, {}}, std::nullopt},
        {"not a local file", {0, {QStringLiteral("https://example.cn/a.png")}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalRig rig(c.name);
        ASSERT_TRUE(rig.bus.up());
        ASSERT_TRUE(rig.registered);
        rig.fake.response = c.response;
        EXPECT_EQ(rig.choose(false, pictureRequest()), c.chosen);
        ASSERT_EQ(rig.fake.calls().size(), 1);
        const FakePortal::Call call = rig.fake.calls().first();
        EXPECT_EQ(call.method, QStringLiteral("OpenFile"));
        EXPECT_EQ(call.title, QStringLiteral("选择题目图片"));
        EXPECT_EQ(call.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("打开"));
        EXPECT_FALSE(call.options.value(QStringLiteral("multiple")).toBool());
        EXPECT_EQ(call.filterSignature, QStringLiteral("a(sa(us))"));
    }
}

TEST(FilePanels, ASavePanelProposesTheName)
{
    PortalRig rig("save");
    ASSERT_TRUE(rig.registered);
    rig.fake.response = FakePortal::Response{0, {QStringLiteral("file:///tmp/zu.png")}};
    FilePanels::Request request;
    request.title = QStringLiteral("保存原图");
    request.button = QStringLiteral("保存");
    request.suggestedName = QStringLiteral("zu题目-20260301-080509.png");
    request.patterns = {QStringLiteral("*.png")};
    EXPECT_EQ(rig.choose(true, request), QStringLiteral("/tmp/zu.png"));
    ASSERT_EQ(rig.fake.calls().size(), 1);
    EXPECT_EQ(rig.fake.calls().first().method, QStringLiteral("SaveFile"));
    EXPECT_EQ(rig.fake.calls().first().options.value(QStringLiteral("current_name")).toString(), request.suggestedName);
}

TEST(FilePanels, APanelThatCannotComeAnswersNothing)
{
    // No portal on the bus: the call fails at once.
    {
        PrivateBus bus;
        ASSERT_TRUE(bus.up());
        std::optional<std::optional<QString>> answer;
        auto panels = FilePanels::portal(QDBusConnection::connectToBus(bus.address(), QStringLiteral("lonely-desk")));
        panels->open(pictureRequest(), [&](const std::optional<QString> &path) { answer = path; });
        ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::nullopt);
        QDBusConnection::disconnectFromBus(QStringLiteral("lonely-desk"));
    }
    // The portal leaves while its panel is up.
    PortalRig rig("leaving");
    ASSERT_TRUE(rig.registered);
    std::optional<std::optional<QString>> answer;
    auto panels = FilePanels::portal(QDBusConnection::connectToBus(rig.bus.address(), rig.deskName));
    panels->open(pictureRequest(), [&](const std::optional<QString> &path) { answer = path; });
    ASSERT_TRUE(runUntil([&] { return rig.fake.calls().size() == 1; }));
    runUntil([] { return false; }, 50);
    EXPECT_FALSE(answer.has_value());
    QDBusConnection::connectToBus(rig.bus.address(), rig.portalConnection).unregisterService(portalName);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
}

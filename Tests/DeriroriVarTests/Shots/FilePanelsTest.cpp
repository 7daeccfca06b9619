#include "Support/PictureRequest.h"
#include "Support/PrivateBus.h"
#include "Platform/FilePanels.h"
#include "ShotKit.h"
#include "Support/LoopStall.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <thread>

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
        // Returning false leaves the message unhandled, so calls to other interfaces are not
        // recorded and do not upset the counts of calls.
        if (message.interface() != u"org.freedesktop.portal.FileChooser")
            return false;
        Call call;
        call.method = message.member();
        // The arguments of a file chooser call are the parent window, the title and the options,
        // in that order; value() gives an empty variant if one is absent.
        call.title = message.arguments().value(1).toString();
        call.options = qdbus_cast<QVariantMap>(message.arguments().value(2));
        // The filters arrive as a nested D-Bus structure still packed in a QDBusArgument, so their
        // type signature is kept instead of their contents.
        call.filterSignature = call.options.value(QStringLiteral("filters")).value<QDBusArgument>().currentSignature();
        // The request path is built from the caller's unique name and its token, by the portal's
        // own rule, so the caller can know it beforehand: from :1.42 the colon is dropped and the
        // dot replaced, which gives 1_42.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' +
                             call.options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        // The call is recorded before the signal is sent, so a test that has its answer also finds
        // the call in calls(). The lock lets calls() be read from another thread than the one that
        // handles messages.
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
    // Two connections to the same bus, one for the portal and one for the desk. Qt keeps
    // connections by name for the whole process and returns the existing one for a known name, so
    // each rig needs a name of its own.
    explicit PortalRig(const char *name) : deskName(QString::fromLatin1(name) + QStringLiteral("-desk"))
    {
        portalConnection = QString::fromLatin1(name) + QStringLiteral("-portal");
        QDBusConnection portal = QDBusConnection::connectToBus(bus.address(), portalConnection);
        // A constructor cannot use ASSERT, so the result is kept for the test to check before it
        // relies on the portal.
        registered = portal.registerService(portalName) &&
                     portal.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &fake);
    }
    ~PortalRig()
    {
        QDBusConnection::disconnectFromBus(deskName);
        QDBusConnection::disconnectFromBus(portalConnection);
    }
    FilePanels::Answer choose(bool save, const FilePanels::Request &request)
    {
        std::optional<FilePanels::Answer> answer;
        auto panels = FilePanels::portal(QDBusConnection::connectToBus(bus.address(), deskName));
        auto done = [&answer](const FilePanels::Answer &given) { answer = given; };
        if (save)
            panels->save(request, done);
        else
            panels->open(request, done);
        // Panels and callback stay alive while the loop turns, because the answer comes in through
        // it. If none comes the test fails here, and value_or() avoids reading an empty optional.
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); }));
        return answer.value_or(FilePanels::Answer::notShown());
    }

    PrivateBus bus;
    FakePortal fake;
    QString deskName;
    QString portalConnection;
    bool registered = false;
};

}

TEST(FilePanels, ThePortalsAnswerIsTheChosenLocalFile)
{
    struct Case {
        const char *name;
        FakePortal::Response response;
        FilePanels::Answer answer;
    };
    using Answer = FilePanels::Answer;
    // The response code is looked at before the files: code 2 gives notShown even with a file in
    // the list. Code 0 counts as chosen only with a local file, whose address is percent-decoded
    // into a path; an empty list is notShown and not a cancel.
    const Case cases[] = {
        {"a chosen file", {0, {QStringLiteral("file:///tmp/%E9%A2%98%E7%9B%AE.png")}}, Answer::chosen(QStringLiteral("/tmp/题目.png"))},
        {"cancelled", {1, {}}, Answer::cancelled()},
        {"the panel failed", {2, {QStringLiteral("file:///tmp/a.png")}}, Answer::notShown()},
        {"no file given", {0, {}}, Answer::notShown()},
        {"not a local file", {0, {QStringLiteral("https://example.cn/a.png")}}, Answer::notShown()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalRig rig(c.name);
        ASSERT_TRUE(rig.bus.up());
        ASSERT_TRUE(rig.registered);
        rig.fake.response = c.response;
        EXPECT_EQ(rig.choose(false, pictureRequest()), c.answer);
        ASSERT_EQ(rig.fake.calls().size(), 1);
        const FakePortal::Call call = rig.fake.calls().first();
        EXPECT_EQ(call.method, QStringLiteral("OpenFile"));
        EXPECT_EQ(call.title, QStringLiteral("选择题目图片"));
        EXPECT_EQ(call.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("打开"));
        // A missing option reads as false too, so this holds whether multiple is sent as false or
        // left out.
        EXPECT_FALSE(call.options.value(QStringLiteral("multiple")).toBool());
        // A list of filters, each a name with a list of pairs of a number and a pattern.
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
    EXPECT_EQ(rig.choose(true, request), FilePanels::Answer::chosen(QStringLiteral("/tmp/zu.png")));
    ASSERT_EQ(rig.fake.calls().size(), 1);
    EXPECT_EQ(rig.fake.calls().first().method, QStringLiteral("SaveFile"));
    EXPECT_EQ(rig.fake.calls().first().options.value(QStringLiteral("current_name")).toString(), request.suggestedName);
}

TEST(FilePanels, APanelThatCannotComeSaysSoAndIsNoCancel)
{
    // No portal on the bus: the call fails at once.
    {
        PrivateBus bus;
        ASSERT_TRUE(bus.up());
        std::optional<FilePanels::Answer> answer;
        auto panels = FilePanels::portal(QDBusConnection::connectToBus(bus.address(), QStringLiteral("lonely-desk")));
        panels->open(pictureRequest(), [&](const FilePanels::Answer &given) { answer = given; });
        ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, FilePanels::Answer::notShown());
        QDBusConnection::disconnectFromBus(QStringLiteral("lonely-desk"));
    }
    // The portal leaves while its panel is up.
    PortalRig rig("leaving");
    ASSERT_TRUE(rig.registered);
    std::optional<FilePanels::Answer> answer;
    auto panels = FilePanels::portal(QDBusConnection::connectToBus(rig.bus.address(), rig.deskName));
    panels->open(pictureRequest(), [&](const FilePanels::Answer &given) { answer = given; });
    // No response is set, so the portal records the call and holds its panel. Waiting for the
    // record makes sure that the portal leaves after the call has arrived and not before it.
    ASSERT_TRUE(runUntil([&] { return rig.fake.calls().size() == 1; }));
    runUntil([] { return false; }, 50);
    EXPECT_FALSE(answer.has_value());
    // Connecting again under the same name returns the portal's existing connection, the one that
    // owns the service name and can give it up. No Response signal will follow, so the answer has
    // to come from noticing that the name is gone.
    QDBusConnection::connectToBus(rig.bus.address(), rig.portalConnection).unregisterService(portalName);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, FilePanels::Answer::notShown());
}

TEST(FilePanels, TheDesktopsPanelIsThePortalsWhenTheBusHasOneAndQtsOwnOtherwise)
{
    struct Case {
        const char *name;
        bool portal;                                   // the fake portal is on the bus
        std::optional<FakePortal::Response> response; // what it answers
        int portalCalls;
        bool ownShown;                                 // the fallback panel came up
    };
    // Only a panel that could not be shown leads to the fallback. Code 1 is the user's own cancel
    // and ends there, as a second panel would ask again; code 2 brings up the other panel although
    // the portal was called.
    const Case cases[] = {
        {"no portal on the bus", false, std::nullopt, 0, true},
        {"the portal shows its panel", true, FakePortal::Response{1, {}}, 1, false},
        {"the portal could not show one", true, FakePortal::Response{2, {}}, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PortalRig> rig;
        std::optional<PrivateBus> bare;
        QString address;
        QString deskName = QString::fromLatin1(c.name) + QStringLiteral("-chooser");
        if (c.portal) {
            rig.emplace(c.name);
            ASSERT_TRUE(rig->registered);
            rig->fake.response = c.response;
            address = rig->bus.address();
        } else {
            bare.emplace();
            ASSERT_TRUE(bare->up());
            address = bare->address();
        }
        auto own = std::make_shared<HeldPanels>();
        auto panels = FilePanels::portalOr(QDBusConnection::connectToBus(address, deskName), own);
        std::optional<FilePanels::Answer> answer;
        panels->save(pictureRequest(), [&](const FilePanels::Answer &given) { answer = given; });
        // Either event ends the wait, since a case with the fallback has no answer until the held
        // panel is given one below.
        ASSERT_TRUE(runUntil([&] { return answer.has_value() || !own->shown.isEmpty(); }));
        EXPECT_EQ(rig ? rig->fake.calls().size() : 0, c.portalCalls);
        ASSERT_EQ(own->shown.size(), c.ownShown ? 1 : 0);
        if (c.ownShown) {
            EXPECT_TRUE(own->shown.first().save);
            // The fallback gets the same kind of panel and the same request as the portal did.
            EXPECT_EQ(own->shown.first().request.title, pictureRequest().title);
            own->answer(QStringLiteral("/tmp/own.png"));
            EXPECT_EQ(answer, FilePanels::Answer::chosen(QStringLiteral("/tmp/own.png")));
        } else {
            EXPECT_EQ(answer, FilePanels::Answer::cancelled());
        }
        QDBusConnection::disconnectFromBus(deskName);
    }
}

// The bus daemon stops answering once the desk has met it (SIGSTOP, going on after 3 s): the
// click that asks for a panel holds nothing while the desk looks for the portal, and Qt's own
// panel comes up once the daemon has had its time.
TEST(FilePanels, AStoppedBusDaemonHoldsNoClick)
{
    PrivateBus bus(PrivateBus::Kind::Session);
    ASSERT_TRUE(bus.up());
    const QString deskName = QStringLiteral("stopped-bus-chooser");
    const QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), deskName);
    ASSERT_TRUE(connection.isConnected());
    auto own = std::make_shared<HeldPanels>();
    auto panels = FilePanels::portalOr(connection, own);
    const auto daemon = pid_t(bus.pid());
    ::kill(daemon, SIGSTOP);
    // The daemon is woken from a second thread, because this one is busy turning the loop. From
    // here to join() only EXPECT is used: an ASSERT would return early and destroy a thread not
    // yet joined, which ends the program.
    std::thread resume([daemon] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ::kill(daemon, SIGCONT);
    });
    LoopStall stall;
    panels->open(pictureRequest(), [](const FilePanels::Answer &) {});
    // The limit has to outlast the 3 s stop, since the own panel may come up only after the daemon
    // goes on.
    EXPECT_TRUE(runUntil([&] { return !own->shown.isEmpty(); }, 10000)) << "Qt's own panel came up";
    // A call that waited for the stopped daemon on this thread would show as a stall of up to
    // 3000, well over the limit.
    EXPECT_LT(stall.longestMs(), 1000) << "while the portal was looked for";
    resume.join();
    QDBusConnection::disconnectFromBus(deskName);
}

TEST(FilePanels, QtsOwnPanelNeedsTheWidgetApplication)
{
    // The test kit runs a plain GUI application: no widget dialog can come up, and the caller hears so.
    std::optional<FilePanels::Answer> answer;
    FilePanels::own()->open(pictureRequest(), [&](const FilePanels::Answer &given) { answer = given; });
    // Read straight after open(), with no turn of the loop, so the refusal has to be given before
    // open() returns.
    EXPECT_EQ(answer, FilePanels::Answer::notShown());
}

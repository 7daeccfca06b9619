#include "RoadDesk.h"

#include "../Transport/TransportKit.h"
#include "QuestionPage.h"

#include "Capture/FrameCodec.h"
#include "Capture/PictureIntake.h"
#include "Account/ModelKeyActions.h"
#include "Clients/ModelClient.h"
#include "Records/KeyStore.h"
#include "Session/DeskServices.h"
#include "Support/CablePhone.h"
#include "Support/DeskWindowLoad.h"
#include "Support/LoopbackPeer.h"
#include "Support/TraceLines.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString opOf(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object().value(QStringLiteral("op")).toString();
}

// The phone's reply to a still request: the photo of the page at full size.
QByteArray stillReply()
{
    const QJsonObject still{{QStringLiteral("op"), QStringLiteral("still")},
                            {QStringLiteral("jpeg"), QString::fromLatin1(QuestionPage::jpeg(QuestionPage::stillSize).toBase64())},
                            {QStringLiteral("width"), QuestionPage::stillSize.width()},
                            {QStringLiteral("height"), QuestionPage::stillSize.height()},
                            {QStringLiteral("fallback"), false}};
    return QJsonDocument(still).toJson(QJsonDocument::Compact) + '\n';
}

// On the cable: the desk reaches the phone's ports through a fake usbmuxd; the phone answers
// still requests by itself.
class CableRoadPhone final : public RoadPhone {
public:
    CableRoadPhone() : m_cable(QuestionPage::jpeg(QuestionPage::stillSize), QuestionPage::stillSize) {}
    USBMux *usb() override { return m_cable.usb.get(); }
    bool sendFrame(const QByteArray &jpeg) override { return m_cable.phone.channels().sendFrame(jpeg); }
    int stillAsks() override
    {
        const QList<QByteArray> lines = m_cable.phone.channels().controlLines();
        return int(std::count_if(lines.begin(), lines.end(), [](const QByteArray &l) { return opOf(l) == "still"; }));
    }

private:
    CablePhone m_cable;
};

// On the Wi-Fi: the phone dials the desk's video and control listeners from another loopback
// address, as a phone on the network does.
class WifiRoadPhone final : public RoadPhone {
public:
    void reach(SessionStore &session) override
    {
        StreamDesk &desk = session.stream();
        ASSERT_TRUE(runUntil([&] { return desk.boundVideoPort() != 0 && desk.boundControlPort() != 0; }));
        m_control = std::make_unique<LoopbackPeer>(desk.boundControlPort(), "127.0.0.2");
        m_video = std::make_unique<LoopbackPeer>(desk.boundVideoPort(), "127.0.0.2");
        ASSERT_GE(m_control->fd, 0);
        ASSERT_GE(m_video->fd, 0);
    }
    bool sendFrame(const QByteArray &jpeg) override { return m_video && m_video->send(FrameCodec::encode(jpeg)); }
    void serve() override
    {
        if (!m_control)
            return;
        const QList<QByteArray> lines = m_control->lines();
        for (; m_read < lines.size(); ++m_read) {
            const QString op = opOf(lines.at(m_read));
            if (op == QStringLiteral("still")) {
                ++m_stills;
                ASSERT_TRUE(m_control->send(stillReply()));
            } else if (op == QStringLiteral("ping")) {
                ASSERT_TRUE(m_control->send(R"({"op":"pong"})" "\n"));
            }
        }
    }
    int stillAsks() override
    {
        serve();
        return m_stills;
    }

private:
    std::unique_ptr<LoopbackPeer> m_control;
    std::unique_ptr<LoopbackPeer> m_video;
    qsizetype m_read = 0;
    int m_stills = 0;
};

} // namespace

std::unique_ptr<RoadPhone> RoadPhone::make(Link link)
{
    if (link == Link::Cable)
        return std::make_unique<CableRoadPhone>();
    return std::make_unique<WifiRoadPhone>();
}

QString tutorAnswer()
{
    return QStringLiteral("第一步：把 5 移到等号右边，得到 3x = 20 − 5 = 15。\n"
                          "第二步：两边同时除以 3，得到 x = 5。\n"
                          "检验：3 × 5 + 5 = 20，等式成立，所以 x = 5。"
                          "做这类题时，先把含 x 的项留在一边，常数移到另一边，移项要变号，最后把系数化为 1。");
}

QList<QPair<QString, QByteArray>> pupilRecords(quint16 providerPort)
{
    const QJsonObject settings{{QStringLiteral("modelPreset"), QStringLiteral("custom")},
                               {QStringLiteral("modelBase"), QStringLiteral("http://localhost:%1/v1").arg(providerPort)},
                               {QStringLiteral("modelName"), QStringLiteral("own-model")},
                               {QStringLiteral("rotation"), 0}};
    const QByteArray done = "{\"done\": true}\n";
    return {{QStringLiteral("settings.json"), QJsonDocument(settings).toJson()},
            {QStringLiteral("setup_guide.json"), done},
            {QStringLiteral("opening_guide.json"), done}};
}

HttpResponse streamedAnswer(const QString &text)
{
    QList<QByteArray> pieces;
    const qsizetype third = text.size() / 3;
    for (const QString &part : {text.left(third), text.mid(third, third), text.mid(2 * third)}) {
        const QJsonObject chunk{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", part}}}}}}};
        pieces.append("data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n");
    }
    pieces.append("data: [DONE]\n\n");
    return HttpResponse::sse(pieces, 20);
}

RoadDesk::RoadDesk(RoadPhone &phone, std::unique_ptr<SecretStore> secrets)
    : phone(phone)
    , kit(std::move(secrets))
{
}

RoadDesk::~RoadDesk()
{
    // The answer's end and its bookkeeping settle before the window and the session go.
    if (session)
        runUntil([this] { return !session->chat()->solving(); });
}

void RoadDesk::open()
{
    // The pupil's own provider answers; the catalogue of the account service is not asked.
    kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
    for (const auto &[name, bytes] : pupilRecords(provider.port()))
        kit.writeRecord(name, bytes);
    ASSERT_TRUE(runTask(kit.secrets->write(KeyStore::service, KeyStore::account, QStringLiteral("sk-own"))));
    provider.route("POST", "/v1/chat/completions", streamedAnswer(tutorAnswer()));

    SessionStore::Config config = kit.config();
    config.clock = time.clock;
    config.usb = phone.usb();
    session = kit.open(std::move(config));
    ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
    ASSERT_TRUE(session->start().booted);
    ASSERT_NO_FATAL_FAILURE(phone.reach(*session));
}

void RoadDesk::openFresh()
{
    const QJsonObject settings{{QStringLiteral("rotation"), 0}};
    kit.writeRecord(QStringLiteral("settings.json"), QJsonDocument(settings).toJson());
    // The throwaway keyring lives as long as the test program: no key from an earlier desk.
    (void)runTask(kit.services->secrets().remove(KeyStore::service, KeyStore::account));
    provider.route("POST", "/v1/chat/completions", streamedAnswer(tutorAnswer()));
    std::optional<ModelPreset> vendor = ModelClient::defaultFirstRun();
    ASSERT_TRUE(vendor.has_value());
    // Named by another host than the gateway's loopback address, as a real vendor is.
    vendor->base = QStringLiteral("http://localhost:%1/v1").arg(provider.port());
    kit.services->models().setFirstRun(vendor);
    SessionStore::Config config = kit.config();
    config.clock = time.clock;
    config.usb = phone.usb();
    session = kit.open(std::move(config));
    // The first-run sheet comes when it does for a pupil.
    session->controller<ModelKeyActions>()->setFirstRunDelay(ModelKeyActions::firstRunDelay);
    ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window, true));
    ASSERT_TRUE(session->start().booted);
    ASSERT_NO_FATAL_FAILURE(phone.reach(*session));
}

void RoadDesk::click(const QString &name)
{
    QQuickItem *target = item(name);
    ASSERT_NE(target, nullptr) << name.toStdString();
    ASSERT_TRUE(runUntil([&] { return target->isVisible() && target->isEnabled(); })) << name.toStdString();
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

void RoadDesk::type(const QString &name, const QString &text)
{
    ASSERT_NO_FATAL_FAILURE(click(name));
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void RoadDesk::showPhonePicture()
{
    const QByteArray frame = QuestionPage::jpeg(QuestionPage::previewSize);
    PictureIntake *intake = session->controller<PictureIntake>();
    ASSERT_NE(intake, nullptr);
    LinkState &link = *session->link();
    qint64 sent = 0;
    QElapsedTimer lastSend;
    // A frame at a time, the next once the desk took the last (or the link came up late).
    const bool shown = runUntil(
        [&] {
            if (!link.usingSample() && link.frame() && link.frame()->size() == QuestionPage::previewSize)
                return true;
            if ((intake->ingress() >= sent || !lastSend.isValid() || lastSend.elapsed() > 200) && phone.sendFrame(frame)) {
                ++sent;
                lastSend.start();
            }
            return false;
        },
        90000);
    ASSERT_TRUE(shown) << "frames sent: " << sent << ", received: " << intake->ingress();
    // The hands of the last frame are looked for before the test's own time moves on.
    ASSERT_TRUE(runUntil([this] { return !session->picture().seeingHands; }));
}

QQuickItem *RoadDesk::item(const QString &name) const
{
    return ::item(window->contentItem(), name);
}

QPointF RoadDesk::onPicture(QPointF unit) const
{
    QQuickItem *capture = item(QStringLiteral("MouseBoxCapture"));
    const QRectF fitted = capture->property("fitted").toRectF();
    return capture->mapToScene(fitted.topLeft() + QPointF(unit.x() * fitted.width(), unit.y() * fitted.height()));
}

QString RoadDesk::answerShown() const
{
    const QList<ChatMessage> messages = session->chat()->messages();
    for (auto m = messages.crbegin(); m != messages.crend(); ++m) {
        // The desk's own notes (a tip after the answer) are not the model's answer.
        if (m->role != ChatRole::Assistant || m->local)
            continue;
        QQuickItem *bubble = item(QStringLiteral("ChatBubble-") + m->id.toString(QUuid::WithoutBraces));
        QQuickItem *text = ::item(bubble, QStringLiteral("BubbleText"));
        if (!text || !text->isVisible())
            return {};
        // While more is coming, the last line shows apart from the editor's lines.
        QQuickItem *tail = ::item(bubble, QStringLiteral("BubbleTail"));
        // A long answer's first parts stand above, each a paragraph's end apart.
        QString shown;
        if (QQuickItem *parts = ::item(bubble, QStringLiteral("BubbleParts"))) {
            QList<QQuickItem *> rows = parts->childItems();
            std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
            for (QQuickItem *part : std::as_const(rows)) {
                if (part->objectName() == QLatin1String("BubblePart"))
                    shown += part->property("text").toString() + u'\n';
            }
        }
        shown += text->property("text").toString()
            + (tail && tail->isVisible() ? tail->property("text").toString() : QString());
        // The zero-width spaces the layout puts in as break chances are nothing a pupil reads.
        return QString(shown).remove(QChar(0x200B));
    }
    return {};
}

bool RoadDesk::serveUntil(const std::function<bool()> &done, int timeoutMs)
{
    return runUntil(
        [&] {
            phone.serve();
            return done();
        },
        timeoutMs);
}

QStringList RoadDesk::trace(const QString &prefix) const
{
    return traceLines(kit.env).filter(QRegularExpression(QStringLiteral("^status ") + QRegularExpression::escape(prefix)));
}

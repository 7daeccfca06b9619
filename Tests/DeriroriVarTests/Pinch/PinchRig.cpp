/*
 * Builds a session whose asks and cuts go to a loopback chat provider, with the clock and the
 * delayed calls in the test's hands. The constructor wires one model client into both the ask
 * pipeline and the cutter, then sets the key and a ready answer. A test feeds hands or a live
 * picture, waits with asked, and reads the outcome from the trace and the session's state.
 */
#include "PinchRig.h"

#include "Imaging/ImageWorkPictures.h"
#include "Session/DeskServices.h"
#include "Support/RunTask.h"

#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>

PinchRig::PinchRig(USBMux *usb)
{
    kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
    SessionStore::Config config = kit.config();
    config.clock = wall.clock;
    config.usb = usb;
    store = kit.open(std::move(config));
    // This environment is a separate copy handed to route and models, so the variable set on the
    // kit is set here again.
    EnvMap env = Places::processEnvironment();
    env.insert(QStringLiteral("RODAZA_CAP_HUB"), QStringLiteral("0"));
    route = std::make_unique<CapabilityRoute>(kit.services->capabilityHub(), kit.services->providers(),
                                              kit.services->weeklyKey(), kit.services->accountSession(),
                                              kit.services->http(), env);
    models = std::make_unique<ModelClient>(kit.services->http(), *route, ModelClient::Limits{}, ModelClient::RatingSink{},
                                           std::nullopt, Clock::system(), env);
    auto *pipeline = store->controller<AskPipeline>();
    pipeline->setModels(models.get());
    intake = store->controller<PinchBoxIntake>();
    solving = store->controller<BoxSolving>();
    cutting = store->controller<QuestionCutting>();
    pictures = store->controller<QuestionPicture>();
    // Both kinds of delay land in the same waiting list, so delays.runAll runs them together in
    // the order they were queued.
    intake->setDelay(delays.delay());
    pictures->setStillLater(delays.later());
    cutting->setModels(models.get());
    store->records()->editSettings([this](DeskSettings &s) {
        s.modelPreset = QStringLiteral("custom");
        s.modelBase = QStringLiteral("http://localhost:%1/v1").arg(provider.port());
        s.modelName = QStringLiteral("own-model");
    });
    store->start().apiKey = QStringLiteral("sk-own");
    store->start().keyLoadStarted = true;
    store->records()->setKeyReady(true);
    // Long enough that the length gate asks nothing more.
    provider.route("POST", "/v1/chat/completions", answerWith(QStringLiteral("先看题目，再一步一步算。").repeated(30)));
}

PinchRig::~PinchRig()
{
    // Members are destroyed in reverse order, models before store, while the controllers were
    // given a raw pointer to models. A running ask must end first.
    runUntil([this] { return !store->chat()->solving(); });
    runUntil([this] { return !kit.services->weeklyPrefetch().isRunning(); });
}

void PinchRig::hands(const QList<Hand21> &hands, double t)
{
    // t counts from the start, not from the last step: 0.25 sets the clock to 250 ms, and wall.at
    // rounds alike, so both agree.
    wall.ms = qRound64(t * 1000);
    intake->handsStep(hands, wall.at(t));
}

QStringList PinchRig::trace(const QString &prefix) const
{
    QStringList out;
    for (const QString &line : traceLines(kit.env)) {
        if (line.startsWith(QLatin1String("status ") + prefix))
            out << line.mid(7);
    }
    return out;
}

void PinchRig::showLivePicture(const QImage &picture)
{
    LinkState &link = *store->link();
    link.setUsingSample(false);
    link.setFrame(picture);
    link.setFrameWidth(picture.width());
    link.setFrameHeight(picture.height());
}

bool PinchRig::asked(int n)
{
    // The count covers all requests since the rig was built, cuts included, so a second question
    // needs n = 2.
    return runUntil([&] { return provider.requests().size() >= n && !store->chat()->solving(); }, patienceMs);
}

namespace PinchPictures {

QImage textPage(QSize size)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // At 720 high the font is 45 px and the baselines run from 110 to 609; below 192 the floor of
    // 12 px applies.
    font.setPixelSize(std::max(12, size.height() / 16));
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int line = 0; line < 10; ++line)
        painter.drawText(QPoint(size.width() / 12, (line + 2) * size.height() / 13),
                         QStringLiteral("%1. 计算 %2 × %3 = ? 写出过程").arg(line + 1).arg(line * 7 + 3).arg(line + 11));
    return page;
}

QImage filled(QSize size, Qt::GlobalColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray jpegOf(const QImage &picture)
{
    return ImageWork::jpeg(picture, 0.9).value_or(QByteArray());
}

}

HttpResponse answerWith(const QString &text)
{
    // The whole text travels in one delta, so a reader gets it at once and not piece by piece.
    const QJsonObject chunk{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", text}}}}}}};
    return HttpResponse::sse({"data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n", "data: [DONE]\n\n"});
}

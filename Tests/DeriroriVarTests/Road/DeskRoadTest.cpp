#include "QuestionPage.h"
#include "RoadDesk.h"

#include "../../ZerozEziTests/Gestures/HandScript.h"

#include "Account/SkillKeyInstall.h"
#include "Capture/PictureIntake.h"
#include "Chat/VisualPrompt.h"
#include "Dialog/DialogSkills.h"
#include "Drawer/DrawerActions.h"
#include "Guides/StartPageModel.h"
#include "Records/KeyStore.h"
#include "Services/Keyring.h"
#include "Support/ChatRequests.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

#include <atomic>

Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

enum class Framing { Mouse, Pinch };

// Keeps a grab in VOZE_KEEP_GRABS (when set) to be looked at.
void keep(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("VOZE_KEEP_GRABS");
    if (!folder.isEmpty())
        image.save(folder + u'/' + name + QStringLiteral(".png"));
}

// The question's corners with a margin around them, picture-normalised.
QPointF aboveLeft()
{
    return QuestionPage::questionArea.topLeft() - QPointF(0.03, 0.04);
}
QPointF belowRight()
{
    return QuestionPage::questionArea.bottomRight() + QPointF(0.03, 0.04);
}

// A box drawn across the question with the primary button, in a few steps.
void drawWithMouse(RoadDesk &desk)
{
    const QPoint from = desk.onPicture(aboveLeft()).toPoint();
    const QPoint to = desk.onPicture(belowRight()).toPoint();
    QTest::mousePress(desk.window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(desk.window, from + (to - from) * step / 4);
    QTest::mouseRelease(desk.window, Qt::LeftButton, {}, to);
}

// Both hands pinch at two corners of the question, hold while the box grows, then open to
// send it: what the hand tracker reports for each picture, 32 pictures a second, on the desk's
// own time.
void frameWithHands(RoadDesk &desk)
{
    PictureIntake *intake = desk.session->controller<PictureIntake>();
    ASSERT_NE(intake, nullptr);
    const QPointF a = QuestionPage::questionArea.topLeft() + QPointF(0.02, 0.03);
    const QPointF b = QuestionPage::questionArea.bottomRight() - QPointF(0.04, 0.02);
    constexpr double dt = 1.0 / 32;
    for (int i = 0; i < 20; ++i) {
        const HandScript::Pose pose = i == 0 || i >= 15 ? HandScript::open : HandScript::pinch;
        const double t = 10 + i * dt;
        desk.time.moveTo(t);
        Q_EMIT intake->handsTracked({HandScript::hand(a, pose), HandScript::hand(b, pose)}, t);
    }
}

// The picture a chat request carried in its last message (a data URL), or a null picture.
QImage pictureOf(const HttpRequest &request)
{
    for (const QJsonValue &part : lastContentOf(request).toArray()) {
        const QString url = part.toObject().value("image_url").toObject().value("url").toString();
        const qsizetype comma = url.indexOf(u',');
        if (url.startsWith(QStringLiteral("data:image/")) && comma > 0)
            return QImage::fromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()));
    }
    return {};
}

// Dark pixels (printed text) along a row of the window.
int darkPixels(const QImage &shot, int y, int fromX, int toX)
{
    int dark = 0;
    for (int x = fromX; x < toX; ++x)
        dark += qGray(shot.pixel(x, y)) < 96 ? 1 : 0;
    return dark;
}

// A fresh desk whose pupil answers the first-run key sheet with "以后再说".
void openPastTheKeySheet(RoadDesk &desk)
{
    ASSERT_NO_FATAL_FAILURE(desk.openFresh());
    SheetsState &sheets = *desk.session->sheets();
    sheets.setShowSetupGuide(false);
    // The key load waits for the keyring's own start on its private bus first.
    ASSERT_TRUE(runUntil([&] { return desk.session->start().firstRunDelayDone; }, 30000));
    ASSERT_TRUE(runUntil([&] { return sheets.showFirstRunKey(); }))
        << "delay " << desk.session->start().firstRunDelayDone << " decided " << desk.session->start().firstRunDecided
        << " waiting " << desk.session->start().firstRunWaitSettings << " guide " << sheets.showGuide() << " hold "
        << desk.session->start().setupGuideHold << " settings " << sheets.showSettings() << " key '"
        << desk.session->start().apiKey.size() << "'";
    ASSERT_NO_FATAL_FAILURE(desk.click(QStringLiteral("firstrun-model-key-skip")));
    ASSERT_TRUE(runUntil([&] { return !sheets.showFirstRunKey(); }));
}

} // namespace

// The whole road of one question as the pupil lives it: the phone's picture on the board, a box
// framed over the printed question, the phone's still cropped and read, the pupil's own model
// asked, and its streamed answer in the drawer.
TEST(DeskRoad, AQuestionFramedOnThePhonesPictureIsAnsweredInTheDrawer)
{
    struct Case {
        const char *name;
        RoadPhone::Link link;
        Framing framing;
        QString source; // of the committed box
    };
    const Case cases[] = {
        {"over the cable, a box drawn with the mouse", RoadPhone::Link::Cable, Framing::Mouse, QStringLiteral("mouse")},
        {"over the Wi-Fi, a box framed by pinching hands", RoadPhone::Link::Wifi, Framing::Pinch, QStringLiteral("air")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto phone = RoadPhone::make(c.link);
        RoadDesk desk(*phone);
        ASSERT_NO_FATAL_FAILURE(desk.open());

        // The phone's picture replaces the sample page on the board.
        ASSERT_NO_FATAL_FAILURE(desk.showPhonePicture());
        EXPECT_TRUE(desk.item(QStringLiteral("BoardPicture"))->property("livePicture").toBool());
        const QImage board = desk.window->grabWindow();
        keep(board, QStringLiteral("road-board-") + QLatin1String(c.link == RoadPhone::Link::Cable ? "cable" : "wifi"));
        const QPointF paper = desk.onPicture({0.5, 0.9});
        EXPECT_GT(qGray(board.pixel(paper.toPoint())), 200) << "the page's paper is shown";
        const int row = qRound(desk.onPicture({0, QuestionPage::questionArea.top() + 0.06}).y());
        EXPECT_GT(darkPixels(board, row, qRound(desk.onPicture({0.1, 0}).x()), qRound(desk.onPicture({0.9, 0}).x())), 20)
            << "the question's first line is shown";

        if (c.framing == Framing::Mouse)
            drawWithMouse(desk);
        else
            ASSERT_NO_FATAL_FAILURE(frameWithHands(desk));
        ASSERT_EQ(desk.session->hands()->boxes().size(), 1);
        const QuestionBox box = desk.session->hands()->boxes().first();
        EXPECT_EQ(box.source, c.source);
        EXPECT_TRUE(box.rect.contains(QuestionPage::questionArea.adjusted(0.01, 0.01, -0.01, -0.01)))
            << box.rect.x() << ',' << box.rect.y() << ' ' << box.rect.width() << 'x' << box.rect.height();

        // The phone is asked for a still, the crop passes the text gate, and the question goes
        // to the pupil's own model with its picture.
        ASSERT_TRUE(desk.serveUntil([&] { return !desk.provider.requests().isEmpty(); }))
            << desk.trace(QString()).join(u'\n').toStdString();
        // (The board may ask for a sharper still of its own once hands leave the picture.)
        EXPECT_GE(phone->stillAsks(), 1);
        const HttpRequest ask = desk.provider.requests().first();
        EXPECT_EQ(ask.header("authorization"), "Bearer sk-own");
        EXPECT_TRUE(carriesPicture(ask));
        // Cut from the phone's full-size still: more pixels than the preview frame holds there.
        EXPECT_GT(pictureOf(ask).width(), box.rect.width() * QuestionPage::previewSize.width())
            << pictureOf(ask).width() << " pixels wide";
        EXPECT_EQ(userTextOf(ask), VisualPrompt::solveUser);
        EXPECT_TRUE(desk.trace(QStringLiteral("still_timeout")).isEmpty());
        EXPECT_TRUE(desk.trace(QStringLiteral("ocr skip")).isEmpty());

        // The streamed answer is revealed in the open drawer's newest bubble.
        EXPECT_TRUE(desk.session->chat()->chatOpen());
        ASSERT_TRUE(desk.serveUntil([&] { return desk.answerShown() == tutorAnswer(); }))
            << "shown: " << desk.answerShown().toStdString();
        EXPECT_EQ(desk.provider.requests().size(), 1) << "the answer was long enough as it came";
        keep(desk.window->grabWindow(), QStringLiteral("road-answer-") + QLatin1String(c.framing == Framing::Mouse ? "mouse" : "pinch"));
    }
}

namespace {

const QString ownKey = QStringLiteral("sk-4f1c9a7e2b6d4c0e8a3f5b7d9e1c2a4b");

// Every file below a folder that holds the text.
QStringList filesHolding(const QString &folder, const QString &text)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            found << file.fileName();
    }
    return found;
}

// The key the desk keeps for its own model, read back as the next start reads it.
std::optional<QString> keptKey(RoadDesk &desk)
{
    if (qEnvironmentVariable("VOZE_THROWAWAY_KEYRING") == QStringLiteral("1"))
        return runTask(Keyring().read(KeyStore::service, KeyStore::account));
    return runTask(desk.kit.secrets->read(KeyStore::service, KeyStore::account));
}

// The desk's secret store: the real keyring under with-throwaway-keyring.sh, else in memory.
std::unique_ptr<SecretStore> deskSecrets()
{
    if (qEnvironmentVariable("VOZE_THROWAWAY_KEYRING") == QStringLiteral("1"))
        return std::make_unique<Keyring>();
    return nullptr;
}

// A box drawn over the question on the phone's picture, asked, and answered in the drawer by
// the provider with the key given.
void askWithMouse(RoadDesk &desk, const QString &key)
{
    ASSERT_TRUE(runUntil([&] { return !desk.session->chat()->solving(); }));
    const qsizetype before = desk.provider.requests().size();
    drawWithMouse(desk);
    ASSERT_TRUE(desk.serveUntil([&] { return desk.provider.requests().size() > before; }))
        << desk.trace(QString()).join(u'\n').toStdString();
    EXPECT_EQ(desk.provider.requests().at(before).header("authorization"), "Bearer " + key.toUtf8());
    ASSERT_TRUE(desk.serveUntil([&] { return desk.answerShown() == tutorAnswer(); }))
        << "shown: " << desk.answerShown().toStdString();
}

// The key went nowhere but the keyring and the provider: no file of the desk's, no trace line.
void keyOnlyInTheKeyring(RoadDesk &desk, const QString &key = ownKey)
{
    EXPECT_EQ(keptKey(desk), key);
    EXPECT_EQ(filesHolding(desk.kit.root(), key.mid(3, 12)), QStringList());
    EXPECT_FALSE(desk.trace(QString()).join(u'\n').contains(key.mid(3, 12)));
}

} // namespace

// A new pupil with no account: the first-run sheet comes once the setup guide is gone, the key
// typed into it is tested at the vendor and kept, and a box framed with the mouse is answered
// with it.
TEST(DeskRoad, AFreshDeskTakesThePupilsKeyFromTheFirstRunSheetAndAnswersWithIt)
{
    const auto phone = RoadPhone::make(RoadPhone::Link::Cable);
    RoadDesk desk(*phone, deskSecrets());
    ASSERT_NO_FATAL_FAILURE(desk.openFresh());
    SheetsState &sheets = *desk.session->sheets();
    ASSERT_TRUE(sheets.showSetupGuide());
    ASSERT_TRUE(runUntil([&] { return desk.session->start().firstRunDelayDone; }, 30000));
    EXPECT_FALSE(sheets.showFirstRunKey()) << "not over the setup guide";
    sheets.setShowSetupGuide(false);
    // The key load waits for the keyring's own start on its private bus first.
    ASSERT_TRUE(runUntil([&] { return desk.session->start().firstRunDelayDone; }, 30000));
    ASSERT_TRUE(runUntil([&] { return sheets.showFirstRunKey(); }));
    keep(desk.window->grabWindow(), QStringLiteral("road-first-run-sheet"));

    ASSERT_NO_FATAL_FAILURE(desk.type(QStringLiteral("firstrun-model-key-field"), ownKey));
    ASSERT_NO_FATAL_FAILURE(desk.click(QStringLiteral("firstrun-model-key-save")));
    ASSERT_TRUE(runUntil([&] { return !sheets.showFirstRunKey(); }))
        << desk.item(QStringLiteral("first-run-key-status"))->property("text").toString().toStdString();
    EXPECT_EQ(desk.session->chat()->statusLine(), QStringLiteral("已保存 DeepSeek 密钥"));
    ASSERT_EQ(desk.provider.requests().size(), 1) << "the key test";
    EXPECT_EQ(desk.provider.requests().first().header("authorization"), "Bearer " + ownKey.toUtf8());

    ASSERT_NO_FATAL_FAILURE(desk.showPhonePicture());
    ASSERT_TRUE(runUntil([&] { return !desk.session->controller<StartPageModel>()->visible(); }));
    ASSERT_NO_FATAL_FAILURE(askWithMouse(desk, ownKey));
    keep(desk.window->grabWindow(), QStringLiteral("road-first-run-answer"));
    keyOnlyInTheKeyring(desk);
}

namespace {
void scrollTo(RoadDesk &desk, const QString &name);
}

// The same through the settings window's key field and its test, after "以后再说"; then a
// second key pasted into the composer fails at the vendor and the first keeps answering.
TEST(DeskRoad, AKeyFromTheSettingsFieldAnswersAndAFailingPastedKeyDoesNotCostIt)
{
    const auto phone = RoadPhone::make(RoadPhone::Link::Cable);
    RoadDesk desk(*phone, deskSecrets());
    ASSERT_NO_FATAL_FAILURE(openPastTheKeySheet(desk));
    SheetsState &sheets = *desk.session->sheets();

    desk.session->sheets()->setSettingsTab(1);
    sheets.setShowSettings(true);
    ASSERT_TRUE(runUntil([&] { return desk.item(QStringLiteral("ModelKeyCard")) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(scrollTo(desk, QStringLiteral("ModelKeyCard")));
    ASSERT_NO_FATAL_FAILURE(desk.type(QStringLiteral("SettingsModelKeyField"), ownKey));
    keep(desk.window->grabWindow(), QStringLiteral("road-settings-key-field"));
    // The key is kept once its test at the vendor passed; the window's save then closes.
    ASSERT_NO_FATAL_FAILURE(desk.click(QStringLiteral("ModelKeyTestSave")));
    ASSERT_TRUE(runUntil([&] {
        const QQuickItem *note = desk.item(QStringLiteral("ModelKeyNote"));
        return note && note->property("text").toString().endsWith(QStringLiteral("已保存，提问就用它"));
    })) << desk.item(QStringLiteral("ModelKeyNote"))->property("text").toString().toStdString();
    ASSERT_NO_FATAL_FAILURE(desk.click(QStringLiteral("SettingsSave")));
    ASSERT_TRUE(runUntil([&] { return !sheets.showSettings(); }));
    EXPECT_FALSE(sheets.showFirstRunKey()) << "skipped once, not again";
    ASSERT_TRUE(runUntil([&] { return keptKey(desk) == ownKey; }));

    ASSERT_NO_FATAL_FAILURE(desk.showPhonePicture());
    ASSERT_TRUE(runUntil([&] { return !desk.session->controller<StartPageModel>()->visible(); }));
    ASSERT_NO_FATAL_FAILURE(askWithMouse(desk, ownKey));

    // A second key for the same vendor, pasted: its vendor refuses it, the first stays.
    const QString second = QStringLiteral("sk-9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b");
    desk.provider.route("GET", "/v1/models", HttpResponse::json(401, R"({"error":"bad key"})"));
    auto *install = desk.session->controller<SkillKeyInstall>();
    install->setAddress([&](const QString &) { return QStringLiteral("http://localhost:%1/v1").arg(desk.provider.port()); });
    QSignalSpy settled(install, &SkillKeyInstall::keySettled);
    const DialogSkills::KeyScan scan = DialogSkills::scanKeys(second);
    install->applySkillKey(scan.keys.first(), scan.display);
    ASSERT_TRUE(runUntil([&] { return !settled.isEmpty(); }));
    EXPECT_EQ(settled.first().first().toString(), DialogSkills::rejectedLine(QStringLiteral("DeepSeek")));
    // The drawer goes, and the next box on the picture is asked with the first key.
    desk.session->controller<DrawerActions>()->closeChat();
    desk.session->hands()->setBoxes({});
    ASSERT_NO_FATAL_FAILURE(askWithMouse(desk, ownKey));
    keyOnlyInTheKeyring(desk);
}

namespace {

// Picks an entry of a menu of the desk window as the pupil does.
void chooseIn(RoadDesk &desk, const QString &menu, const QString &title)
{
    QQuickItem *box = desk.item(menu);
    ASSERT_NE(box, nullptr) << menu.toStdString();
    int index = -1;
    ASSERT_TRUE(QMetaObject::invokeMethod(box, "find", Q_RETURN_ARG(int, index), Q_ARG(QString, title)));
    ASSERT_GE(index, 0) << title.toStdString();
    box->setProperty("currentIndex", index);
    ASSERT_TRUE(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index)));
}

QString shownText(RoadDesk &desk, const QString &name, const char *property = "text")
{
    QQuickItem *found = desk.item(name);
    return found ? found->property(property).toString() : QStringLiteral("<no %1>").arg(name);
}

// Scrolls the settings page so that the item stands in its visible part.
void scrollTo(RoadDesk &desk, const QString &name)
{
    QQuickItem *area = desk.item(QStringLiteral("SettingsPageArea"));
    QQuickItem *target = desk.item(name);
    ASSERT_NE(area, nullptr);
    ASSERT_NE(target, nullptr) << name.toStdString();
    (void)desk.window->grabWindow(); // lays out what changed since the last frame
    auto *flick = area->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(flick, nullptr);
    const QRectF shown = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
    const QRectF at = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    const qreal wanted = flick->property("contentY").toReal() + at.top() - shown.top() - 40;
    const qreal last = flick->property("contentHeight").toReal() - flick->height();
    flick->setProperty("contentY", qBound<qreal>(0, wanted, qMax<qreal>(0, last)));
    QCoreApplication::processEvents();
}

// Replaces a field's text as the pupil types it.
void retype(RoadDesk &desk, const QString &name, const QString &text)
{
    ASSERT_NO_FATAL_FAILURE(desk.click(name));
    QTest::keyClick(desk.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(desk.window, Qt::Key_Backspace);
    ASSERT_NO_FATAL_FAILURE(desk.type(name, text));
}

} // namespace

// A new pupil with no account sets up a model of their own in the settings window: "自定义",
// a vendor on another host than the gateway, a model name and the key. The test passes and
// keeps them; a box drawn with the mouse is answered from there. Every place that names the
// model says that route: the card's line, the flow card's model row, and, once the vendor
// refuses, the drawer's bubble and the status line. A valid weekly key then puts the gateway
// first, and the card says so.
TEST(DeskRoad, APupilsOwnCustomModelAnswersAndIsNamedWhereverTheDeskSaysWhoAnswers)
{
    const QString key = QStringLiteral("sk-2b4d6f8a0c2e4a6c8e0b2d4f6a8c0e2a");
    LoopbackHttpServer vendor("127.0.0.2");
    std::atomic<int> refusing{0};
    vendor.route("POST", "/v1/chat/completions", [&](const HttpRequest &r) {
        if (refusing.load() != 0)
            return HttpResponse::json(refusing.load(), R"({"error":{"message":"no"}})");
        if (QJsonDocument::fromJson(r.body).object().value("stream").toBool())
            return streamedAnswer(tutorAnswer());
        return HttpResponse::json(200, R"({"choices":[{"message":{"content":"好"}}]})");
    });
    const QString base = vendor.baseUrl() + QStringLiteral("/v1");
    const QString route = QStringLiteral("127.0.0.2 · loop-model");

    const auto phone = RoadPhone::make(RoadPhone::Link::Cable);
    RoadDesk desk(*phone, deskSecrets());
    ASSERT_NO_FATAL_FAILURE(openPastTheKeySheet(desk));
    SheetsState &sheets = *desk.session->sheets();

    sheets.setSettingsTab(1);
    sheets.setShowSettings(true);
    // The page is built once the window shows; its menu has its entries then.
    ASSERT_TRUE(runUntil([&] {
        QQuickItem *menu = desk.item(QStringLiteral("ModelKeyPreset"));
        return menu && menu->property("count").toInt() == 2;
    }));
    ASSERT_NO_FATAL_FAILURE(scrollTo(desk, QStringLiteral("ModelKeyCard")));
    ASSERT_NO_FATAL_FAILURE(chooseIn(desk, QStringLiteral("ModelKeyPreset"), QStringLiteral("自定义")));
    ASSERT_TRUE(desk.item(QStringLiteral("ModelKeyBase"))->isEnabled());
    ASSERT_NO_FATAL_FAILURE(retype(desk, QStringLiteral("ModelKeyBase"), base));
    ASSERT_NO_FATAL_FAILURE(retype(desk, QStringLiteral("ModelKeyModel"), QStringLiteral("loop-model")));
    ASSERT_NO_FATAL_FAILURE(desk.type(QStringLiteral("SettingsModelKeyField"), key));
    ASSERT_NO_FATAL_FAILURE(desk.click(QStringLiteral("ModelKeyTestSave")));
    ASSERT_TRUE(runUntil([&] { return shownText(desk, QStringLiteral("ModelKeyNote")).endsWith(QStringLiteral("已保存，提问就用它")); }))
        << shownText(desk, QStringLiteral("ModelKeyNote")).toStdString();
    ASSERT_TRUE(runUntil([&] { return keptKey(desk) == key; }));
    ASSERT_TRUE(runUntil([&] { return shownText(desk, QStringLiteral("VoiceFlowStep3"), "currentText") == route + QStringLiteral(" · 自己的 Key"); }))
        << shownText(desk, QStringLiteral("VoiceFlowStep3"), "currentText").toStdString();
    // The card reads the route again once the settings are written, after the flow card has.
    EXPECT_TRUE(runUntil([&] {
        return shownText(desk, QStringLiteral("ModelKeyRoute"))
            == QStringLiteral("现在提问用：") + route + QStringLiteral("（自己的 Key）");
    })) << shownText(desk, QStringLiteral("ModelKeyRoute")).toStdString();
    keep(desk.window->grabWindow(), QStringLiteral("road-own-model-settings"));
    ASSERT_NO_FATAL_FAILURE(desk.click(QStringLiteral("SettingsSave")));
    ASSERT_TRUE(runUntil([&] { return !sheets.showSettings(); }));

    ASSERT_NO_FATAL_FAILURE(desk.showPhonePicture());
    ASSERT_TRUE(runUntil([&] { return !desk.session->controller<StartPageModel>()->visible(); }));
    const qsizetype before = vendor.requests().size();
    drawWithMouse(desk);
    ASSERT_TRUE(desk.serveUntil([&] { return desk.answerShown() == tutorAnswer(); }))
        << "shown: " << desk.answerShown().toStdString();
    ASSERT_GT(vendor.requests().size(), before);
    EXPECT_EQ(vendor.requests().at(before).header("authorization"), "Bearer " + key.toUtf8());
    EXPECT_EQ(QJsonDocument::fromJson(vendor.requests().at(before).body).object().value("model").toString(), QStringLiteral("loop-model"));
    EXPECT_TRUE(desk.provider.requests().isEmpty()) << "nothing went to the first-run vendor";

    // The vendor refuses the next question: its name is what the pupil reads.
    refusing = 401;
    desk.session->controller<DrawerActions>()->closeChat();
    desk.session->hands()->setBoxes({});
    ASSERT_TRUE(runUntil([&] { return !desk.session->chat()->solving(); }));
    drawWithMouse(desk);
    const QString unavailable = QStringLiteral("「") + route + QStringLiteral("」现在不能用：");
    ASSERT_TRUE(desk.serveUntil([&] { return desk.answerShown().startsWith(unavailable); }))
        << "shown: " << desk.answerShown().toStdString();
    EXPECT_TRUE(shownText(desk, QStringLiteral("ChatStatusLine")).startsWith(unavailable))
        << shownText(desk, QStringLiteral("ChatStatusLine")).toStdString();
    EXPECT_FALSE(desk.trace(QStringLiteral("chat unavailable")).filter(QStringLiteral("route=") + route).isEmpty())
        << desk.trace(QStringLiteral("chat unavailable")).join(u'\n').toStdString();
    keep(desk.window->grabWindow(), QStringLiteral("road-own-model-failure"));

    // A valid weekly key: the gateway answers first, the pupil's key waits for when it has none.
    desk.session->controller<DrawerActions>()->closeChat();
    sheets.setShowSettings(true);
    ASSERT_TRUE(runUntil([&] { return !desk.session->services().weeklyPrefetch().isRunning(); }));
    // As a fetch that ends with a key leaves it: kept, and the views told.
    ASSERT_TRUE(runTask(desk.kit.services->weeklyKey().remember(QStringLiteral("wk-road-1"), QDateTime::currentDateTimeUtc().addDays(6),
                                                                QStringLiteral("ok"), QString())));
    desk.session->records()->setSystemKeyTick(desk.session->records()->systemKeyTick() + 1);
    ASSERT_TRUE(runUntil([&] {
        return shownText(desk, QStringLiteral("ModelKeyRoute"))
            == QStringLiteral("现在提问用：系统大模型（系统周密钥）。你的 Key（") + route + QStringLiteral("）在没有周密钥时接上");
    })) << shownText(desk, QStringLiteral("ModelKeyRoute")).toStdString();
    EXPECT_TRUE(runUntil([&] { return !shownText(desk, QStringLiteral("VoiceFlowStep3"), "currentText").contains(QStringLiteral("自己的 Key")); }))
        << shownText(desk, QStringLiteral("VoiceFlowStep3"), "currentText").toStdString();
    keep(desk.window->grabWindow(), QStringLiteral("road-own-model-weekly"));
    keyOnlyInTheKeyring(desk, key);
}

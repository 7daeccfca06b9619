/*
 * Takes a capture through its finish against a canned chat reply, then compares the request sent
 * and the first chat message with pictures the test made itself. Pages are put straight into the
 * capture's state, without a camera or timer ticks: start the capture, copy its state, add pages,
 * store the copy, finish. What the finish does at once is checked right after the call; the
 * request and the message are read after the reply is in.
 */
#include "../Ask/AskRig.h"
#include "CaptureRig.h"

#include "Ask/SystemPrompt.h"
#include "Chat/PromptLock.h"
#include "Imaging/ImageWorkPictures.h"
#include "Support/ChatRoute.h"
#include "Support/Printers.h"

#include <QJsonArray>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// What went into a page, kept so that the output can be compared byte for byte.
struct Shot {
    QByteArray jpeg;
    QByteArray thumbnail;
    quint64 dhash = 0;
};

Shot shotOf(const QImage &picture)
{
    // Both encodings are dereferenced unchecked, so the picture must be one that encodes. A grid
    // of 9 by 8 has 8 neighbouring pairs in each of 8 rows: 64 in all, as many as a quint64 has
    // bits.
    return {*ImageWork::jpeg(picture, 0.85), *ImageWork::jpeg(ImageWork::downscaled(picture, 320), 0.72),
            MultiShotRules::dhash(ImageWork::lumaGrid(picture, 9, 8))};
}

// The pictures the request carried, as JPEG bytes, in order.
QList<QByteArray> imagesOf(const HttpRequest &request)
{
    QList<QByteArray> images;
    const QJsonArray messages = bodyOf(request).value("messages").toArray();
    for (const QJsonValue &part : messages.last().toObject().value("content").toArray()) {
        const QString url = part.toObject().value("image_url").toObject().value("url").toString();
        // A part without an image_url, such as the text, gives an empty string and is skipped. In
        // a data URL the base64 text is what follows the first comma:
        // "data:image/jpeg;base64,AAAA" gives "AAAA".
        if (!url.isEmpty())
            images.append(QByteArray::fromBase64(url.section(u',', 1).toLatin1()));
    }
    return images;
}

// Expects the first message's content to be a plain string; an array would come back as an empty
// string.
QString systemOf(const HttpRequest &request)
{
    return bodyOf(request).value("messages").toArray().first().toObject().value("content").toString();
}

} // namespace

TEST(MultiShotFinish, ThePagesGoOutAsOneQuestionWithTheSheetOnTheBubble)
{
    struct Case {
        const char *name;
        MultiShotGoal goal;
        QString extraNote;
        int pages;
        QString user;
        bool grade;
    };
    const Case cases[] = {
        {"a question with a note", MultiShotGoal::ask(QStringLiteral("讲一下")), QStringLiteral("第二题不会"), 3,
         QStringLiteral("拍多页提问（共 3 张）："), false},
        {"grading", MultiShotGoal::grade(), QString(), 2, QStringLiteral("拍多页批改（共 2 张）"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        HandTicker ticker;
        rig.provider.route("POST", chatPath, HttpResponse::sse({sse(QStringLiteral("好的，我们一页一页看。")), "data: [DONE]\n\n"}, 5));
        auto &capture = *rig.store->controller<MultiShot>();
        // Set before the start, so that the capture runs on the test's ticker, which is never
        // ticked here.
        capture.setRepeat(ticker.repeat());
        capture.startMultiShot(c.goal, std::nullopt);
        QList<Shot> shots;
        // This is a copy: pages added to it reach the capture with setMultiShot below.
        MultiShotState state = rig.store->hands()->multiShot();
        for (int k = 0; k < c.pages; ++k) {
            shots.append(shotOf(CapturePages::page(k)));
            ASSERT_TRUE(state.addPage(shots[k].jpeg, shots[k].thumbnail, shots[k].dhash, true, QDateTime::currentDateTimeUtc())
                            .isAdded());
        }
        rig.store->hands()->setMultiShot(state);
        // A countdown under way gives the check for 0 after the finish something to prove.
        rig.store->hands()->setMultiShotCountdown(1);

        capture.multiShotFinish(c.extraNote);
        EXPECT_FALSE(rig.store->hands()->multiShot().active) << "over before the question goes out";
        EXPECT_EQ(rig.store->hands()->multiShotCountdown(), 0);
        EXPECT_FALSE(ticker.running());
        EXPECT_TRUE(rig.chat.chatOpen());
        EXPECT_TRUE(rig.trace().contains(QStringLiteral("status multishot finish count=%1 grade=%2").arg(c.pages).arg(c.grade ? 1 : 0)));
        // A request shows that the question went out, the end of solving that the reply has been
        // dealt with.
        ASSERT_TRUE(runUntil([&] { return !rig.providerRequests().isEmpty() && !rig.chat.solving(); }));

        const QString note = MultiShotRules::promptNote(c.pages, c.goal, c.extraNote);
        ASSERT_FALSE(rig.chat.messages().isEmpty());
        const ChatMessage &question = rig.chat.messages().first();
        // The bubble of a question shows the note after its headline, that of a grading the
        // headline alone; the request carries the note in both cases.
        EXPECT_EQ(question.text, c.grade ? c.user : c.user + note);
        QList<QByteArray> thumbnails;
        QList<QByteArray> jpegs;
        for (const Shot &s : shots) {
            thumbnails.append(s.thumbnail);
            jpegs.append(s.jpeg);
        }
        EXPECT_EQ(question.image, ImageWork::stitchPages(thumbnails)) << "the sheet of thumbnails";

        const HttpRequest sent = rig.providerRequests().first();
        EXPECT_EQ(userTextOf(sent), note);
        EXPECT_EQ(imagesOf(sent), jpegs) << "the full pages, in order";
        const QString system = c.grade ? PromptLock::gradeSystem
                                       : SystemPrompt::systemPrompt(rig.store->records()->settings(), QSettings());
        // Comparing the first 20 characters tells the two prompts apart without depending on the
        // rest of the text.
        EXPECT_TRUE(systemOf(sent).startsWith(system.left(20))) << systemOf(sent).toStdString();
    }
}

TEST(MultiShotFinish, APageWhoseThumbnailDoesNotDecodePutsItsPageOnTheBubble)
{
    AskRig rig;
    HandTicker ticker;
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(QStringLiteral("好的。")), "data: [DONE]\n\n"}, 5));
    auto &capture = *rig.store->controller<MultiShot>();
    capture.setRepeat(ticker.repeat());
    capture.startMultiShot(MultiShotGoal::ask(QString()), std::nullopt);
    const Shot shot = shotOf(CapturePages::page(0));
    MultiShotState state = rig.store->hands()->multiShot();
    // The page is accepted although its thumbnail bytes are no picture, so the finish has to cope
    // with it.
    ASSERT_TRUE(state.addPage(shot.jpeg, QByteArray("not a picture"), shot.dhash, true, QDateTime::currentDateTimeUtc())
                    .isAdded());
    rig.store->hands()->setMultiShot(state);

    capture.multiShotFinish(QString());
    ASSERT_TRUE(runUntil([&] { return !rig.providerRequests().isEmpty() && !rig.chat.solving(); }));
    ASSERT_FALSE(rig.chat.messages().isEmpty());
    EXPECT_EQ(rig.chat.messages().first().image, shot.jpeg);
    EXPECT_EQ(imagesOf(rig.providerRequests().first()), QList<QByteArray>{shot.jpeg});
}

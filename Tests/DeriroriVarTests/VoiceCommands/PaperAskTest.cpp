/*
 * Sends questions through DialogSkillsControl to a routed chat provider and compares both ends of
 * the ask: the single request that went out and the bubble kept in the chat. The provider's
 * answer, the link's frame and the request's own choices are set up before the ask runs, since the
 * ask reads them. A table varies the wording and what was already chosen; a last test takes the
 * frame away.
 */
#include "../Ask/AskRig.h"

#include "Dialog/PaperAsk.h"
#include "Speech/DialogSkillsControl.h"
#include "Support/ChatRequests.h"
#include "Support/ChatRoute.h"
#include "Support/Printers.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {
// Long enough that the length gate asks for nothing more.
const QString paperAnswer = QStringLiteral("先在图里找到第 3 题。").repeated(12);

// Wider than the 1600 pixels expected of the sent picture, so the width check shows that the 2400
// pixel frame was scaled down and not passed on as it is.
QImage deskFrame()
{
    QImage image(2400, 1200, QImage::Format_RGB32);
    image.fill(QColor(230, 230, 220));
    return image;
}
}

// A question that names a question on the paper takes the desk picture along when nothing
// else was chosen; the bubble shows the question as typed, only the model reads the note.
TEST(PaperAsk, AQuestionAboutThePaperTakesTheDeskPicture)
{
    struct Case {
        const char *name;
        QString user;
        bool withBox = false;
        bool withJPEG = false;
        // True only where the ask itself adds the desk frame. A picture the request already
        // carried counts as false here, though the request still carries one.
        bool attached;
    };
    const Case cases[] = {
        {.name = "a numbered question", .user = QStringLiteral("第3题怎么做"), .attached = true},
        {.name = "a question that names nothing on the paper", .user = QStringLiteral("什么是质数"), .attached = false},
        {.name = "a framed box keeps its own picture", .user = QStringLiteral("第3题怎么做"), .withBox = true, .attached = false},
        {.name = "a picture already chosen", .user = QStringLiteral("第3题怎么做"), .withJPEG = true, .attached = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        rig.provider.route("POST", chatPath, HttpResponse::sse({sse(paperAnswer), "data: [DONE]\n\n"}));
        rig.store->link()->setUsingSample(false);
        rig.store->link()->setFrame(deskFrame());
        PaperAskRequest request;
        request.user = c.user;
        request.system = QStringLiteral("系统");
        if (c.withBox)
            request.box = QuestionBox::make(QRectF(0.1, 0.1, 0.3, 0.3), QStringLiteral("mouse"));
        // These bytes are no real JPEG. That does no harm, because only rows with attached set
        // decode the bubble's picture.
        if (c.withJPEG)
            request.existingJPEG = QByteArray("chosen");

        runTask(rig.store->controller<DialogSkillsControl>()->askWithAutoPaperIfNeeded(request));

        // Guards the first() below, which must not be called on an empty list. A failure here ends
        // the whole test, so later rows do not run.
        ASSERT_EQ(rig.providerRequests().size(), 1);
        const HttpRequest sent = rig.providerRequests().first();
        // The note goes with the added desk frame, not with pictures in general: the row with a
        // chosen JPEG sends a picture and the bare question.
        EXPECT_EQ(userTextOf(sent), c.attached ? c.user + PaperAsk::note : c.user);
        EXPECT_EQ(carriesPicture(sent), c.attached || c.withJPEG);
        EXPECT_EQ(rig.chat.messages().at(0).text, c.user);
        const QStringList attachedLines = rig.trace().filter(QStringLiteral("paper_ask attached bytes="));
        EXPECT_EQ(attachedLines.size(), c.attached ? 1 : 0);
        if (c.attached) {
            // The optional image may be dereferenced here because an attached row must have one.
            const QImage sentPicture = QImage::fromData(*rig.chat.messages().at(0).image);
            EXPECT_EQ(sentPicture.width(), 1600);
            EXPECT_EQ(attachedLines.first(), QStringLiteral("status ") + PaperAsk::attachedTrace(rig.chat.messages().at(0).image->size()));
        }
    }
}

TEST(PaperAsk, WithNoPictureTheQuestionStillGoes)
{
    AskRig rig;
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(paperAnswer), "data: [DONE]\n\n"}));
    rig.store->link()->setUsingSample(false);
    // The wording is that of the first table row, which does attach, so the missing frame alone
    // accounts for the difference.
    rig.store->link()->setFrame(std::nullopt);
    PaperAskRequest request;
    request.user = QStringLiteral("第3题怎么做");

    runTask(rig.store->controller<DialogSkillsControl>()->askWithAutoPaperIfNeeded(request));

    ASSERT_EQ(rig.providerRequests().size(), 1);
    EXPECT_EQ(userTextOf(rig.providerRequests().first()), request.user);
    EXPECT_FALSE(carriesPicture(rig.providerRequests().first()));
}

/*
 * Calls PhonePadActions directly, below the gesture commands, and checks its voice, view, pointer
 * and false-touch actions. Voice starts either on the desk or by waiting for the phone's text, and
 * the permissions, the trigger and the listening flag decide which steps follow. View, pointer and
 * false-touch actions change session state, and their outcome is read from that state, the status
 * line, the trace and the requests PadSession logs. Tables whose rows set voice or view state open
 * a new session for each row.
 */
#include "DeriroriVarTests/Pad/PadSession.h"
#include "Lessons/OverlayViewport.h"
#include "Support/Printers.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

class PhonePadActionsTest : public ::testing::Test, public PadSession {
protected:
    // A shot with no picture bytes and an SVG text. The view tests need both kinds, since a
    // drawing can be zoomed and panned while a plain picture cannot.
    static ChatShotPreview drawing()
    {
        return ChatShotPreview(std::nullopt, QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>x</text></svg>"));
    }
};

TEST_F(PhonePadActionsTest, PadVoiceListensOnTheDeskOrWaitsForThePhonesTextByPermission)
{
    struct Case {
        const char *name;
        DeskAuth microphone;
        DeskAuth speech;
        QStringList requests;
        bool phoneText;
        const char *kind; // of the permission line, none when absent
        const char *trace;
    };
    // The desk listens only when both permissions are granted. One that was never asked for is
    // handled like a denied one: the phone's text is awaited and the permission line names the
    // kind that is lacking. Reading aloud is stopped in each row, and before the microphone
    // starts.
    const Case cases[] = {
        {"both allowed", DeskAuth::Authorized, DeskAuth::Authorized, {"stopSpeaking", "startMic"}, false, nullptr,
         nullptr},
        {"speech denied", DeskAuth::Authorized, DeskAuth::Denied, {"stopSpeaking"}, true, "speech",
         "status voice hold phone-text speech=denied audio=authorized listen=0"},
        {"microphone not asked", DeskAuth::NotDetermined, DeskAuth::Authorized, {"stopSpeaking"}, true, "microphone",
         "status voice hold phone-text speech=authorized audio=notDetermined listen=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PadSession fresh;
        SessionStore &s = *fresh.session;
        s.start().microphoneAuth = c.microphone;
        s.start().speechAuth = c.speech;
        // A card left over from an earlier attempt; starting a new one has to put the listening
        // title back.
        s.voice()->setVoiceCardTitle(HintBook::noSpeechTitle);
        const qsizetype mark = fresh.trace().size();
        fresh.pad->beginPadVoice();
        EXPECT_EQ(fresh.requests, c.requests);
        EXPECT_EQ(s.voice()->voiceCardTitle(), HintBook::listenTitle);
        EXPECT_EQ(s.speech().voiceTrigger, QStringLiteral("click"));
        EXPECT_EQ(s.speech().voiceGeneration, 1);
        EXPECT_EQ(s.speech().phoneTextWait, c.phoneText);
        if (c.kind) {
            ASSERT_TRUE(s.sheets()->permissionLine());
            EXPECT_EQ(s.sheets()->permissionLine()->kind, QString::fromUtf8(c.kind));
            EXPECT_EQ(fresh.status(), s.sheets()->permissionLine()->line);
            // Stopping the reading writes the read-aloud's own line; the pad's are its voice lines.
            EXPECT_EQ(fresh.traceSince(mark).filter(QStringLiteral("status voice")), QStringList{QString::fromUtf8(c.trace)});
        } else {
            EXPECT_FALSE(s.sheets()->permissionLine());
            EXPECT_EQ(fresh.traceSince(mark).filter(QStringLiteral("status voice")), QStringList());
        }
    }
    // The loop compares the status with the permission line but not with fixed words, so the
    // wording for denied speech is pinned here.
    EXPECT_EQ(DeskPermissions::holdHint(DeskAuth::Authorized, DeskAuth::Denied)->line,
              QStringLiteral("这台电脑的语音识别还不能用。按住说话等手机把这句话送进对话。"));
}

// A dictation held by the keyboard owns the microphone. The pad's start then returns without
// touching the generation, the requests or the trace, so the running attempt stays valid.
TEST_F(PhonePadActionsTest, AKeyboardHeldDictationKeepsTheMicrophone)
{
    session->speech().voiceTrigger = QStringLiteral("key");
    const qsizetype mark = trace().size();
    pad->beginPadVoice();
    EXPECT_EQ(requests, QStringList());
    EXPECT_EQ(session->speech().voiceGeneration, 0);
    EXPECT_EQ(traceSince(mark), QStringList());
}

TEST_F(PhonePadActionsTest, EndingPadVoiceFinishesTheDictationOrReleasesThePhone)
{
    struct Case {
        const char *name;
        bool send;
        bool phoneTextWait;
        bool listening;
        QString route;
        bool micEnabled;
        QStringList requests;
        bool waitAfter;
        const char *trace;
    };
    // Listening outweighs waiting: the fourth row has both, and the dictation is stopped while the
    // wait flag stays as it was. When the desk only waits, an end clears the flag and a cancel
    // keeps it. The trace says "phone-text" just for that waiting case.
    const Case cases[] = {
        {"phone text, cancel keeps waiting", false, true, false, "computer", true, {}, true,
         "status pad voice cancel phone-text messages=1->1 listen=0"},
        {"phone text, end stops waiting", true, true, false, "computer", true, {}, false,
         "status pad voice end phone-text messages=1->1 listen=0"},
        {"desk dictation", true, false, true, "computer", true, {"micStop"}, false,
         "status pad voice end messages=1->1 listen=1"},
        {"waiting but listening: the dictation ends", false, true, true, "phone", true, {"micStop"}, true,
         "status pad voice cancel messages=1->1 listen=1"},
        {"phone route, microphone off", true, false, false, "phone", false, {}, false,
         "status pad voice end messages=1->1 listen=0"},
        {"phone route", true, false, false, "phone", true, {}, false, "status pad voice end messages=1->1 listen=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PadSession fresh;
        SessionStore &s = *fresh.session;
        // One message, so that the trace reads 1->1: ending the voice adds none by itself.
        s.chat()->setMessages({ChatMessage()});
        s.speech().phoneTextWait = c.phoneTextWait;
        s.voice()->setListening(c.listening);
        s.records()->editSettings([&c](DeskSettings &d) {
            d.asrRoute = c.route;
            d.micEnabled = c.micEnabled;
        });
        const qsizetype mark = fresh.trace().size();
        fresh.pad->endPadVoice(c.send);
        EXPECT_EQ(fresh.requests, c.requests);
        EXPECT_EQ(s.speech().phoneTextWait, c.waitAfter);
        EXPECT_EQ(fresh.traceSince(mark).filter(QStringLiteral("pad voice")), QStringList{QString::fromUtf8(c.trace)});
    }
}

// The microphone is stopped before the text is sent, so the phone's sentence goes out instead of
// whatever the desk has heard.
TEST_F(PhonePadActionsTest, ThePhonesTextIsTrimmedAndSentInPlaceOfTheDesksDictation)
{
    ChatMessage question;
    ChatMessage answer;
    answer.role = ChatRole::Assistant;
    session->chat()->setMessages({question, answer, question});
    session->speech().phoneTextWait = true;
    session->speech().voiceTrigger = QStringLiteral("click");
    // Outer spaces and the last newline are trimmed, while the newline between the two lines is
    // kept for the composer. That leaves 7 + 1 + 17 = 25 characters. The trace turns the inner
    // newline into a space and cuts the text to 24 characters, so the final 长 is missing there.
    pad->acceptPhoneUtterance(QStringLiteral("  第三题怎么做？\n第二行也在这里写得很长很长很长很长\n"));
    EXPECT_FALSE(session->speech().phoneTextWait);
    EXPECT_EQ(requests, (QStringList{"micStop", "sendComposer 第三题怎么做？\n第二行也在这里写得很长很长很长很长"}));
    // The send is only logged, so users=2 counts the two questions set above and not the new text.
    EXPECT_EQ(trace().last(), QStringLiteral("status pad voice text users=2 chars=25 text=第三题怎么做？ 第二行也在这里写得很长很长很长很"));
}

// Moving the generation from 7 to 8 is what tells the pending attempt apart from the next one. The
// trigger is emptied as well, so the key no longer holds the voice.
TEST_F(PhonePadActionsTest, CancellingAPendingTurnMovesTheGenerationOn)
{
    session->records()->editSettings([](DeskSettings &d) { d.asrRoute = QStringLiteral("phone"); });
    session->voice()->setVoicePending(true);
    session->voice()->setSpeaking(true);
    session->speech().voiceTrigger = QStringLiteral("key");
    session->speech().voiceGeneration = 7;
    const qsizetype mark = trace().size();
    pad->cancelPendingVoice(true);
    EXPECT_FALSE(session->voice()->voicePending());
    EXPECT_EQ(session->speech().voiceTrigger, QString());
    EXPECT_EQ(requests, QStringList{QStringLiteral("prepareVoiceAttempt 8")});
    EXPECT_EQ(traceSince(mark), QStringList{QStringLiteral("status key Option up pending")});

    session->records()->editSettings([](DeskSettings &d) { d.ttsRoute = QStringLiteral("computer"); });
    // Nothing is pending any more but the speaking flag is still up, now with the computer as the
    // reading route; the call ends on the echo-guard line.
    pad->cancelPendingVoice(false);
    EXPECT_EQ(trace().last(), QStringLiteral("status energy barge skip echo-guard"));
}

TEST_F(PhonePadActionsTest, ZoomAndPanMoveTheOpenPageOrDrawingWithinTheirLimits)
{
    struct Case {
        const char *name;
        bool page;
        bool svg;
        double zoomFrom;
        double factor;
        double zoom;
        const char *trace;
    };
    // The factor multiplies the current zoom, with 3 as the upper limit: 2.9 * 1.5 = 4.35 is held
    // at 3. A factor of zero or less is replaced by 1.25, so both 0 and -2 take 1 to 1.25. The
    // trace still shows the factor as it was given.
    const Case zooms[] = {
        {"page held at the top", true, false, 2.9, 1.5, 3, "status visual zoom=3.00 factor=1.50"},
        {"page, factor 0 adds a quarter", true, false, 1, 0, 1.25, "status visual zoom=1.25 factor=0.00"},
        {"drawing, negative factor adds a quarter", false, true, 1, -2, 1.25, "status map zoom=1.25 factor=-2.00"},
        {"drawing halves", false, true, 2, 0.5, 1, "status map zoom=1.00 factor=0.50"},
        {"a picture is not zoomed", false, false, 1, 2, 1, "status view zoom skip closed"},
    };
    for (const auto &c : zooms) {
        SCOPED_TRACE(c.name);
        PadSession fresh;
        ChatState &chat = *fresh.session->chat();
        if (c.page) {
            chat.setVisualPageURL(QStringLiteral("http://127.0.0.1:1/lesson"));
            chat.setVisualZoom(c.zoomFrom);
        }
        // The page rows get a shot too, at the same starting zoom. The page must be the one that
        // moves when both are present.
        ChatShotPreview shot = c.svg ? drawing() : ChatShotPreview(QByteArray("jpeg"));
        shot.zoom = c.zoomFrom;
        chat.setChatShot(shot);
        fresh.pad->applyViewZoom(c.factor);
        EXPECT_DOUBLE_EQ(c.page ? chat.visualZoom() : chat.chatShot()->zoom, c.zoom);
        EXPECT_EQ(fresh.trace().last(), QString::fromUtf8(c.trace));
        // The page learns of its new zoom through a script command, so the state and the command
        // have to agree.
        if (c.page)
            EXPECT_EQ(chat.visualPageCommand(), OverlayViewport::pageScript(c.zoom, 0, 0));
    }

    ChatState &chat = *session->chat();
    chat.setChatShot(drawing());
    // Each axis is held within 2000 either way: 3000 becomes 2000 and -5000 becomes -2000.
    pad->applyViewPan(3000, -5000);
    EXPECT_EQ(chat.chatShot()->panX, 2000);
    EXPECT_EQ(chat.chatShot()->panY, -2000);
    EXPECT_EQ(trace().last(), QStringLiteral("status map pan=2000,-2000"));
    // A pan that is not a number must not get into the stored position, as later sums would stay
    // NaN from then on.
    pad->applyViewPan(std::nan(""), -10);
    EXPECT_EQ(chat.chatShot()->panX, 2000);
    EXPECT_EQ(chat.chatShot()->panY, -2000);
    pad->resetChatShotZoom();
    EXPECT_EQ(chat.chatShot()->zoom, 1);
    EXPECT_EQ(chat.chatShot()->panX, 0);
    EXPECT_EQ(trace().last(), QStringLiteral("status map zoom=1.00"));

    chat.setVisualPageURL(QStringLiteral("http://127.0.0.1:1/lesson"));
    // The drawing is still set, but the page comes first. The trace rounds to whole points, 12 and
    // -8, while the script keeps 12.4 and -7.6.
    pad->applyViewPan(12.4, -7.6);
    EXPECT_EQ(trace().last(), QStringLiteral("status visual pan=12,-8"));
    EXPECT_EQ(chat.visualPageCommand(), OverlayViewport::pageScript(1, 12.4, -7.6));

    chat.setVisualPageURL(std::nullopt);
    chat.setChatShot(std::nullopt);
    pad->applyViewPan(1, 1);
    EXPECT_EQ(trace().last(), QStringLiteral("status view pan skip closed"));
}

TEST_F(PhonePadActionsTest, CancellingThePointerPutsAnEditedBoxBack)
{
    // With no draft and no drag there is nothing to cancel: the call returns false and the pointer
    // generation stays at 0.
    EXPECT_FALSE(pad->cancelPointer());
    EXPECT_EQ(session->picture().pointerGeneration, 0);

    session->hands()->setDraft(QRectF(0.1, 0.1, 0.2, 0.2));
    EXPECT_TRUE(pad->cancelPointer());
    EXPECT_FALSE(session->hands()->draft());
    EXPECT_EQ(status(), QStringLiteral("已取消画框"));
    EXPECT_EQ(trace().last(), QStringLiteral("status mouse draw cancel"));

    session->picture().mouseDrag = true;
    SessionPlain::BoxEdit edit;
    edit.id = QUuid::createUuid();
    // The rectangle the box had when the drag began; cancelling asks for exactly this one to be
    // written back.
    edit.startRect = QRectF(0.25, 0.5, 0.125, 0.25);
    session->picture().boxEdit = edit;
    EXPECT_TRUE(pad->cancelPointer());
    EXPECT_FALSE(session->picture().boxEdit);
    EXPECT_FALSE(session->picture().mouseDrag);
    // One step for the cancelled draft and one for the cancelled edit; the first call, which found
    // nothing, added none.
    EXPECT_EQ(session->picture().pointerGeneration, 2);
    EXPECT_EQ(requests, QStringList{QStringLiteral("writeBoxRect 0.25,0.5 0.125x0.25")});
    EXPECT_EQ(status(), QStringLiteral("已取消题框拖动"));
    EXPECT_EQ(trace().last(), QStringLiteral("status box edit cancel"));
}

// With the watch off a false touch leaves no mark. With it on the count always goes up, and the
// picture is a separate matter that may be absent or fail to be stored.
TEST_F(PhonePadActionsTest, AMisTouchCountsOnlyUnderTheWatchAndKeepsThePicture)
{
    pad->noteMisTouch();
    EXPECT_EQ(session->hands()->misTouchCount(), 0);
    EXPECT_EQ(requests, QStringList());

    session->records()->editSettings([](DeskSettings &d) { d.watchFire = true; });
    pad->noteMisTouch(); // no picture: counted, nothing kept
    EXPECT_EQ(session->hands()->misTouchCount(), 1);
    EXPECT_EQ(status(), QStringLiteral("记误触中，已记 1 次。关按钮后仍可拉回 VornFires"));
    EXPECT_EQ(requests, QStringList());
    EXPECT_EQ(session->hands()->watchShotNote(), QString());

    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::white);
    session->link()->setFrame(picture);
    // The recorder hands this name back as the answer to the store request, and the note then
    // quotes it.
    shotName = QStringLiteral("20261214-030000-000-watch.jpg");
    pad->noteMisTouch();
    EXPECT_EQ(requests, QStringList{QStringLiteral("storeShot VornFires watch")});
    EXPECT_EQ(session->hands()->watchShotNote(), QStringLiteral("已写入 20261214-030000-000-watch.jpg"));
    // An empty name is the answer for a file that was not written. The note says so, yet the touch
    // is counted, which makes three in all.
    shotName.clear();
    pad->noteMisTouch();
    EXPECT_EQ(session->hands()->watchShotNote(), QStringLiteral("这一帧没有写成文件。"));
    EXPECT_EQ(status(), QStringLiteral("记误触中，已记 3 次。关按钮后仍可拉回 VornFires"));
}

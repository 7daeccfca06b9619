/*
 * Checks that there is a picture and then a valid sheet outline, and only then sends the grading
 * request. Each failed check ends in refuse(), which shows the reason as both grade notice and
 * status line. The picture is tested first, so with neither picture nor paper the pupil is told
 * about the picture.
 */
#include "GradeSheetAction.h"

#include "Ask/AskPipeline.h"
#include "Capture/GradeNotices.h"
#include "Chat/ChatPlain.h"
#include "Chat/PromptLock.h"
#include "Imaging/ImageWorkPictures.h"
#include "Session/SessionStore.h"

QCoro::Task<> GradeSheetAction::gradeSheet(QString note)
{
    SessionStore &s = store();
    // A picture solve still in flight must not land on top of the grading.
    s.asks().imageSolveToken = QUuid::createUuid();
    const std::optional<QImage> frame = s.link()->frame();
    std::optional<QByteArray> page;
    if (frame && !frame->isNull())
        page = ImageWork::jpeg(*frame, pageQuality);
    // Covers a missing frame, a null image and an encoding that produced no bytes.
    if (!page || page->isEmpty()) {
        refuse(GradeNotices::noFrame, note);
        co_return;
    }
    const std::optional<PaperQuad> paper = s.hands()->paperQuad();
    if (!paper || !paper->isValid()) {
        refuse(GradeNotices::noPaper, note);
        co_return;
    }
    s.chat()->setGradeNotice(GradeNotices::grading);
    s.chat()->setStatusLine(GradeNotices::grading);
    auto *pipeline = s.controller<AskPipeline>();
    if (!pipeline)
        co_return;
    AskRequest r;
    r.user = shownQuestion;
    r.jpeg = page;
    r.system = PromptLock::gradeSystem;
    r.grade = true;
    r.modelUser = ChatPlain::gradeUser(note);
    r.restoreText = note;
    co_await pipeline->ask(r);
}

void GradeSheetAction::refuse(const QString &notice, const QString &note)
{
    ChatState &chat = *store().chat();
    chat.setGradeNotice(notice);
    chat.setStatusLine(notice);
    // The note only fills an empty composer, so words typed in the meantime are not overwritten.
    if (chat.input().isEmpty() && !note.isEmpty())
        chat.setInput(note);
}

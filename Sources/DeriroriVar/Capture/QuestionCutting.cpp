/*
 * Finds the question boxes of the current picture by asking the model. Picture intake's cutDue
 * signal starts finishCut, which waits for the key, encodes the frame, checks it for question
 * text, sends it with a fixed prompt and hands the parsed rectangles to applyCut. The coroutine
 * gives up control at each wait, so it looks again at the settings, the picture source or the
 * drawing state before acting on what came back. Two flags in the object keep overlapping cuts
 * from doubling the text check or the model call.
 */
#include "Capture/QuestionCutting.h"

#include "Account/ModelKeyActions.h"
#include "Capture/BoxSolving.h"
#include "Capture/GradeNotices.h"
#include "Capture/PaperHints.h"
#include "Capture/PictureIntake.h"
#include "Capture/QuestionLabel.h"
#include "Capture/QuestionPicture.h"
#include "Clients/ModelClient.h"
#include "Imaging/ImageWorkPictures.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <cmath>

using AskTrace::flag;
using AskTrace::trace;

namespace {

// Shares of the picture, not pixels; a box must exceed both, so one exactly 0.04 wide is dropped.
constexpr double smallestWidth = 0.04;
constexpr double smallestHeight = 0.03;

}

QuestionCutting::QuestionCutting(SessionStore &store) : SessionController(store)
{
    // The signal is connected only if picture intake already exists when this object is made; the
    // cut's task is not awaited here.
    if (auto *intake = store.controller<PictureIntake>())
        connect(intake, &PictureIntake::cutDue, this, [this] { QCoro::connect(finishCut(), this, [] {}); });
}

ModelClient &QuestionCutting::models() const
{
    return m_models ? *m_models : store().services().models();
}

void QuestionCutting::noteAutoCutChange(bool turnedOn)
{
    if (!turnedOn)
        return;
    if (!store().link()->frame()) {
        trace(QStringLiteral("cut schedule no-frame"));
        return;
    }
    auto *intake = store().controller<PictureIntake>();
    if (!intake)
        return;
    // Read before scheduleCut, so the trace tells of a cut that was already waiting and not of the
    // one asked for here.
    const bool busy = intake->cutPending();
    intake->scheduleCut();
    if (busy)
        trace(QStringLiteral("cut schedule busy"));
}

// One bad item rejects the whole reply: {"x":0.1,"label":"a"} gives nothing because of the text
// value. An empty array is a valid answer with no rectangles, and applyCut then clears the old
// automatic boxes. A missing "h" passes here as height 0 and is dropped later by the size limit.
std::optional<QList<QRectF>> QuestionCutting::parseReply(const QByteArray &reply)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<QRectF> rects;
    for (const QJsonValue &item : doc.array()) {
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject o = item.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it.value().isDouble())
                return std::nullopt;
        }
        rects.append(QRectF(o.value("x").toDouble(), o.value("y").toDouble(), o.value("w").toDouble(),
                            o.value("h").toDouble()));
    }
    return rects;
}

QCoro::Task<> QuestionCutting::finishCut()
{
    // The object may be destroyed during a wait, so self is tested after each co_await before a
    // member is touched.
    QPointer self(this);
    SessionStore &s = store();
    if (m_checking)
        co_return;
    if (auto *keys = s.controller<ModelKeyActions>()) {
        co_await keys->waitForKey();
        if (!self)
            co_return;
    }
    const auto idle = [&s] {
        trace(QStringLiteral("cut idle key=%1 on=%2 frame=%3")
                  .arg(flag(s.records()->keyReady()), flag(s.records()->settings().autoCut),
                       flag(s.link()->frame().has_value())));
    };
    // A copy taken after the key wait: the text check and the model both get this same picture,
    // even if the board shows a newer one by then.
    const std::optional<QImage> frame = s.link()->frame();
    if (!s.records()->keyReady() || !s.records()->settings().autoCut || !frame) {
        idle();
        co_return;
    }
    const std::optional<QByteArray> jpeg = ImageWork::jpeg(*frame, jpegQuality);
    auto *pictures = s.controller<QuestionPicture>();
    if (!jpeg || !pictures) {
        idle();
        co_return;
    }
    m_checking = true;
    const bool hasText = co_await pictures->cropHasQuestionText(*jpeg);
    if (!self)
        co_return;
    m_checking = false;
    // The key or the setting may have gone during the text check; the picture is then not sent.
    if (!s.records()->keyReady() || !s.records()->settings().autoCut) {
        trace(QStringLiteral("cut idle late on=%1").arg(flag(s.records()->settings().autoCut)));
        co_return;
    }
    ChatState &chat = *s.chat();
    if (!hasText) {
        // A notice already on show is left alone, and the hint about missing text appears only
        // when the place is free.
        if (!chat.gradeNotice().isEmpty())
            trace(QStringLiteral("ocr skip covered"));
        else if (auto *solving = s.controller<BoxSolving>())
            solving->showNoQuestionTextSkip();
        co_return;
    }
    // Text was found, so the hint about missing text is out of date; other notices stay.
    if (chat.gradeNotice() == GradeNotices::noQuestionText)
        chat.setGradeNotice(QString());
    // Tested after the text check, so a cut that falls into a running model call still brings the
    // notice up to date before it stops.
    if (m_asking) {
        trace(QStringLiteral("cut skip busy"));
        co_return;
    }
    trace(QStringLiteral("cut finish"));

    const DeskSettings settings = s.records()->settings();
    // Remembered for comparison after the call, which may take up to the 60 s limit.
    const bool usingSample = s.link()->usingSample();
    ModelClient::ChatRequest call;
    call.base = settings.modelBase;
    call.key = s.start().apiKey;
    call.model = settings.modelName;
    call.system = systemText;
    call.user = userText;
    call.jpeg = jpeg;
    call.timeout = timeout;
    m_asking = true;
    const ModelClient::Reply reply = co_await models().chat(call);
    if (!self)
        co_return;
    m_asking = false;
    // Boxes of a sheet the pupil no longer cuts, or of a picture that was replaced meanwhile,
    // would land on the wrong page.
    if (!s.records()->settings().autoCut || s.link()->usingSample() != usingSample) {
        trace(QStringLiteral("cut drop stale on=%1").arg(flag(s.records()->settings().autoCut)));
        co_return;
    }
    const std::optional<QList<QRectF>> rects = parseReply(reply.text.toUtf8());
    // An unreadable reply leaves the boxes of the previous cut in place.
    if (!rects)
        co_return;
    // Replacing the boxes now would disturb the one being drawn, so this answer is thrown away.
    if (s.hands()->drawHidesBoxes() || s.hands()->draft()) {
        trace(QStringLiteral("cut skip while drawing"));
        co_return;
    }
    applyCut(*rects);
}

// Replaces the automatic boxes as a whole. Boxes from other sources keep their order and come
// first, the new ones follow.
void QuestionCutting::applyCut(const QList<QRectF> &rects)
{
    SessionStore &s = store();
    HandsState &hands = *s.hands();
    QList<QuestionBox> boxes;
    for (const QuestionBox &box : hands.boxes()) {
        if (box.source != QLatin1String("auto"))
            boxes.append(box);
    }
    for (const QRectF &rect : rects) {
        // The absolute value lets a rectangle with negative width or height count by its extent.
        if (std::abs(rect.width()) > smallestWidth && std::abs(rect.height()) > smallestHeight) {
            QuestionBox box;
            box.rect = rect;
            box.source = QStringLiteral("auto");
            boxes.append(box);
        }
    }
    QList<QRectF> autoRects;
    // Numbers count automatic boxes alone and start at 1. With one hand-drawn box and three
    // rectangles, the second only 0.02 wide, the two kept ones get the labels for 1 and 2.
    for (QuestionBox &box : boxes) {
        if (box.source == QLatin1String("auto")) {
            autoRects.append(box.rect);
            box.label = QuestionLabel::autoLabel(int(autoRects.size()));
        }
    }
    hands.setBoxes(boxes);
    // The sample page keeps the outline it already has.
    if (s.link()->usingSample())
        return;
    const std::optional<PaperQuad> &paper = hands.paperQuad();
    // An outline detected in the live picture wins over one guessed from the boxes.
    if (paper && paper->isValid() && PaperHints::isLiveDetect(*paper))
        return;
    hands.setPaperQuad(PaperHints::unionExpanded(autoRects, PaperHints::autoUnionExpand));
}

/*
 * Runs a capture of several pages from the live picture to one question. A repeating tick feeds
 * picture changes to MultiShotState, which decides when to count down, shoot or time out; typed
 * sentences and keys reach the same shoot, undo, finish and cancel methods. A shot is encoded,
 * inspected for text in a coroutine, and only then added as a page. The published capture lives in
 * the session's hands state, while MultiShotRuntime holds the timer, the last grid and the
 * generation that lets late inspections be recognised. Finishing copies the pages, ends the
 * capture and hands one request to AskPipeline.
 */
#include "Capture/MultiShot.h"

#include "Ask/AskPipeline.h"
#include "Ask/SystemPrompt.h"
#include "Chat/PromptLock.h"
#include "Imaging/ImageWorkPictures.h"
#include "Imaging/RecognitionPool.h"
#include "MultiPage/MultiShotState.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Support/Text.h"

#include <QKeyEvent>
#include <QPointer>
#include <QSettings>
#include <QTimer>

using AskTrace::trace;

namespace {
// The capture is changed only through the state's own operations, on a copy that is then
// published whole.
template <typename Fn>
auto editCapture(HandsState &hands, Fn &&edit)
{
    MultiShotState capture = hands.multiShot();
    // A void result cannot be stored, hence the two branches. In both, the new state is published
    // before returning, so callers can read statusHint or the page count from the hands state
    // straight afterwards.
    if constexpr (std::is_void_v<std::invoke_result_t<Fn, MultiShotState &>>) {
        edit(capture);
        hands.setMultiShot(capture);
    } else {
        auto result = edit(capture);
        hands.setMultiShot(capture);
        return result;
    }
}

// The guard is the connection's context object, so Qt cuts the connection when it is destroyed.
// The caller owns the timer through the returned pointer, and resetting that pointer stops the
// ticks.
std::unique_ptr<QObject> timerRepeat(std::chrono::milliseconds interval, QObject *guard, std::function<void()> call)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(interval);
    QObject::connect(timer.get(), &QTimer::timeout, guard, std::move(call));
    timer->start();
    return timer;
}
}

MultiShot::MultiShot(SessionStore &store)
    : SessionController(store)
    , m_repeat(timerRepeat)
    , m_recognition(std::make_unique<RecognitionPool>(1))
{
}

// Defined here, where RecognitionPool is a complete type; the header only declares it, and the
// unique_ptr could not delete it there.
MultiShot::~MultiShot() = default;

QString MultiShot::countdownLine(int seconds)
{
    return QStringLiteral("画面稳定，%1 秒后自动拍（按 Enter 立即拍）").arg(seconds);
}

// Raising the generation makes checkAndAdd drop a shot that is still being inspected. Clearing
// lastPatch makes the next capture's first tick count as still instead of being compared with an
// old picture. The published countdown is not touched here, so each caller sets it to 0 itself.
void MultiShot::resetRuntime()
{
    ++m_runtime.generation;
    m_runtime.timer.reset();
    m_runtime.lastPatch.clear();
    m_runtime.lastRejectedHash.reset();
}

void MultiShot::startMultiShot(const MultiShotGoal &goal, std::optional<int> targetPages)
{
    SessionStore &s = store();
    resetRuntime();
    s.hands()->setMultiShotCountdown(0);
    const QDateTime now = s.clock().now();
    editCapture(*s.hands(), [&](MultiShotState &capture) { capture.start(goal, targetPages, now); });
    s.chat()->setStatusLine(s.hands()->multiShot().statusHint);
    trace(QStringLiteral("multishot start goal=%1 target=%2")
              .arg(goal.isGrade() ? QStringLiteral("grade") : QStringLiteral("ask"))
              .arg(targetPages.value_or(0)));
    QPointer self(this);
    m_runtime.timer = m_repeat(tickInterval, this, [self] {
        if (self)
            self->tickMultiShot();
    });
}

// A difference hash compares neighbours along a row: 9 columns give 8 pairs, and 8 rows of them
// make 64 bits, which fill one quint64. Ticks and pages both use this function, so their hashes
// can be compared.
quint64 MultiShot::dhashOf(const QImage &picture)
{
    return MultiShotRules::dhash(ImageWork::lumaGrid(picture, 9, 8));
}

void MultiShot::tickMultiShot()
{
    SessionStore &s = store();
    HandsState &hands = *s.hands();
    if (!hands.multiShot().active)
        return;
    const std::optional<QImage> frame = s.link()->frame();
    // Without a picture no time passes for the capture: no countdown, no time-out.
    if (!frame)
        return;
    QByteArray grid = ImageWork::lumaGrid(*frame, 16, 16);
    const quint64 dhash = dhashOf(*frame);
    // The first tick has nothing to compare with and counts as still.
    const double diff = m_runtime.lastPatch.isEmpty() ? 0.0 : MultiShotRules::meanDiff(m_runtime.lastPatch, grid);
    // Replaced at every tick, so the difference measures movement since the previous tick, not
    // since the last page.
    m_runtime.lastPatch = std::move(grid);

    const QDateTime now = s.clock().now();
    // The decision may change the capture as well, so it runs inside editCapture and the action is
    // carried out only after the new state is published.
    const MultiShotTickAction action =
        editCapture(hands, [&](MultiShotState &capture) { return capture.tickAuto(diff, dhash, now); });
    switch (action.kind) {
    case MultiShotTickAction::Kind::Countdown:
        // The status is written only when the whole second changes.
        if (hands.multiShotCountdown() != action.secondsRemaining) {
            hands.setMultiShotCountdown(action.secondsRemaining);
            s.chat()->setStatusLine(countdownLine(action.secondsRemaining));
        }
        break;
    case MultiShotTickAction::Kind::None:
        hands.setMultiShotCountdown(0);
        break;
    // An automatic shot passes false, so it never gets the lenient judgement for a repeated view.
    // It fetches the frame again and still has to pass the text check.
    case MultiShotTickAction::Kind::ShootNow:
        hands.setMultiShotCountdown(0);
        multiShotShoot(false);
        break;
    case MultiShotTickAction::Kind::EmptyTimeout:
        m_runtime.timer.reset();
        hands.setMultiShotCountdown(0);
        s.chat()->setStatusLine(timedOutLine);
        break;
    }
}

// If the reduced page cannot be encoded, the full-size picture is tried. The thumbnail has no such
// second try, and without it there is no page, because multiShotFinish joins the thumbnails. The
// untouched picture is kept for the text inspection and the hash.
std::optional<MultiShot::Page> MultiShot::pageOf(const QImage &picture)
{
    std::optional<QByteArray> jpeg = ImageWork::jpeg(ImageWork::downscaled(picture, pageLongEdge), pageQuality);
    if (!jpeg)
        jpeg = ImageWork::jpeg(picture, pageQuality);
    const std::optional<QByteArray> thumbnail =
        ImageWork::jpeg(ImageWork::downscaled(picture, thumbnailLongEdge), thumbnailQuality);
    if (!jpeg || !thumbnail)
        return std::nullopt;
    return Page{picture, *jpeg, *thumbnail, dhashOf(picture)};
}

void MultiShot::multiShotShoot(bool manual)
{
    SessionStore &s = store();
    if (!s.hands()->multiShot().active)
        return;
    const std::optional<QImage> frame = s.link()->frame();
    // A missing frame and a failed encoding end the same way, with the no-picture line.
    std::optional<Page> page = frame ? pageOf(*frame) : std::nullopt;
    if (!page) {
        s.chat()->setStatusLine(noPictureLine);
        return;
    }
    // A second manual shot of the view just refused is judged leniently.
    const bool sameView = manual && m_runtime.lastRejectedHash
        && MultiShotRules::hamming(page->dhash, *m_runtime.lastRejectedHash) <= MultiShotRules::sameThreshold;
    // The generation is taken now, at the moment of the shot, and compared after the inspection.
    QCoro::connect(checkAndAdd(std::move(*page), manual, sameView, m_runtime.generation), this, [] {});
}

// The page is taken by value because it must live across the co_await, long after multiShotShoot
// has returned.
QCoro::Task<> MultiShot::checkAndAdd(Page page, bool manual, bool sameView, quint64 generation)
{
    QPointer self(this);
    const QuestionTextGate::PageInspection inspection = co_await m_recognition->multiShotInspect(page.picture);
    // The controller may be destroyed while the inspection runs, so self is tested before any
    // member is used.
    if (!self)
        co_return;
    SessionStore &s = store();
    HandsState &hands = *s.hands();
    // Cancelled or finished while the text was read: the shot is dropped without a word, also
    // when another capture has started meanwhile.
    if (!hands.multiShot().active || generation != m_runtime.generation)
        co_return;
    const std::optional<QString> refused =
        MultiShotRules::checkQuality(inspection.charCount, inspection.cutEdges, manual, sameView);
    if (refused) {
        // Kept for refused automatic shots too, so pressing Enter on a view the automatic shot has
        // just refused already counts as the second attempt.
        m_runtime.lastRejectedHash = page.dhash;
        s.chat()->setStatusLine(*refused);
        trace(QStringLiteral("multishot reject chars=%1 edges=%2")
                  .arg(inspection.charCount)
                  .arg(inspection.cutEdges.join(u',')));
        co_return;
    }
    const QDateTime now = s.clock().now();
    // A page that passes the text check can still be turned down by the capture's own rules. In
    // that case the reason is shown and lastRejectedHash stays as it was; only an added page
    // clears it.
    const MultiShotAddResult added = editCapture(hands, [&](MultiShotState &capture) {
        return capture.addPage(page.jpeg, page.thumbnail, page.dhash, manual, now);
    });
    hands.setMultiShotCountdown(0);
    if (!added.isAdded()) {
        s.chat()->setStatusLine(added.reason);
        trace(QStringLiteral("multishot reject reason=") + added.reason);
        co_return;
    }
    m_runtime.lastRejectedHash.reset();
    s.chat()->setStatusLine(hands.multiShot().statusHint);
    trace(QStringLiteral("multishot add page=%1 chars=%2").arg(*added.index).arg(inspection.charCount));
}

void MultiShot::multiShotUndo(std::optional<int> oneBasedPage)
{
    SessionStore &s = store();
    HandsState &hands = *s.hands();
    if (!hands.multiShot().active)
        return;
    const QDateTime now = s.clock().now();
    // An empty result means that no page was removed, whether the capture had none or the given
    // number did not fit.
    const std::optional<int> removed =
        editCapture(hands, [&](MultiShotState &capture) { return capture.undo(oneBasedPage, now); });
    if (!removed) {
        s.chat()->setStatusLine(nothingToUndoLine);
        return;
    }
    s.chat()->setStatusLine(hands.multiShot().statusHint);
    trace(QStringLiteral("multishot undo page=%1 count=%2").arg(*removed).arg(hands.multiShot().pages.size()));
}

void MultiShot::multiShotCancel()
{
    SessionStore &s = store();
    // Comes first so that a shot still under inspection belongs to an old generation and cannot
    // add its page afterwards.
    resetRuntime();
    s.hands()->setMultiShotCountdown(0);
    editCapture(*s.hands(), [](MultiShotState &capture) { capture.cancel(); });
    s.chat()->setStatusLine(cancelledLine);
    trace(QStringLiteral("multishot cancel"));
}

void MultiShot::multiShotFinish(const QString &extraNote)
{
    SessionStore &s = store();
    HandsState &hands = *s.hands();
    if (!hands.multiShot().active)
        return;
    // Finishing without pages only shows a hint; the capture stays active and can still take its
    // first shot.
    if (hands.multiShot().pages.isEmpty()) {
        s.chat()->setStatusLine(noPagesLine);
        return;
    }
    // Pages and goal are copied out because the capture is cancelled below, before the request is
    // built.
    const QList<MultiShotPage> pages = hands.multiShot().pages;
    const MultiShotGoal goal = hands.multiShot().goal;
    // The capture is over before the question goes out.
    resetRuntime();
    hands.setMultiShotCountdown(0);
    editCapture(hands, [](MultiShotState &capture) { capture.cancel(); });

    QList<QByteArray> thumbnails;
    QList<QByteArray> jpegs;
    for (const MultiShotPage &page : pages) {
        thumbnails.append(page.thumbnail);
        jpegs.append(page.jpeg);
    }
    // When stitching fails, the first full page stands in for the sheet. The check for an empty
    // list above is what makes first() valid here.
    const QByteArray sheet = ImageWork::stitchPages(thumbnails).value_or(pages.first().jpeg);
    const int count = int(pages.size());
    const QString note = MultiShotRules::promptNote(count, goal, extraNote);

    AskRequest request;
    // The user text differs by goal: grading shows only the page count, asking adds the note. In
    // both cases the note also travels as modelUser, with the sheet as jpeg and the full pages in
    // extraJPEGs, in capture order.
    if (goal.isGrade()) {
        request.user = QStringLiteral("拍多页批改（共 %1 张）").arg(count);
        request.system = PromptLock::gradeSystem;
    } else {
        request.user = QStringLiteral("拍多页提问（共 %1 张）：").arg(count) + note;
        request.system = SystemPrompt::systemPrompt(s.records()->settings(), QSettings());
    }
    request.jpeg = sheet;
    request.grade = goal.isGrade();
    request.modelUser = note;
    request.extraJPEGs = jpegs;

    if (!s.chat()->chatOpen())
        s.chat()->setChatOpen(true);
    trace(QStringLiteral("multishot finish count=%1 grade=%2").arg(count).arg(AskTrace::flag(goal.isGrade())));
    if (auto *pipeline = s.controller<AskPipeline>())
        QCoro::connect(pipeline->ask(std::move(request)), this, [] {});
}

// Returns true whatever the command did, even an undo with nothing to remove, so the caller does
// not also treat the sentence as a chat message.
bool MultiShot::handleMultiShotInput(const QString &sentence)
{
    if (!store().hands()->multiShot().active)
        return false;
    const MultiShotCommand command = MultiShotRules::inSessionCommand(sentence);
    switch (command.kind) {
    case MultiShotCommand::Kind::Undo:
        multiShotUndo(command.page);
        break;
    case MultiShotCommand::Kind::FinishWithNote:
        multiShotFinish(command.note);
        break;
    case MultiShotCommand::Kind::Finish:
        multiShotFinish(QString());
        break;
    case MultiShotCommand::Kind::Shoot:
        multiShotShoot(true);
        break;
    case MultiShotCommand::Kind::Cancel:
        multiShotCancel();
        break;
    }
    return true;
}

bool MultiShot::handleMultiShotKey(const QKeyEvent &event, const QString &token, bool typingInChat)
{
    if (event.type() != QEvent::KeyPress)
        return false;
    if (!store().hands()->multiShot().active)
        return false;
    // Input of nothing but blanks counts as empty, so Enter still shoots while the cursor sits in
    // an unused composer.
    if (typingInChat && !Text::trimmed(store().chat()->input()).isEmpty())
        return false;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        multiShotShoot(true);
        return true;
    case Qt::Key_Backspace:
        multiShotUndo(std::nullopt);
        return true;
    default:
        break;
    }
    // Finishing goes by the token rather than the key code, and upper-casing it lets g and G both
    // work.
    if (token.toUpper() == u"G") {
        multiShotFinish(QString());
        return true;
    }
    return false;
}

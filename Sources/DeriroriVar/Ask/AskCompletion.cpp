/*
 * Turns a model's reply into the settled bubble and the end of the ask. complete may pull again,
 * once for a missing drawing or page and then through the backup models, before settleBubble
 * writes the bubble and finish closes the turn; a tutor answer below the minimum length passes
 * through expand in between. After each wait a QPointer tells whether the pipeline still exists,
 * and the answer's token is compared with askGeneration, so a retired answer stops there.
 * settleBubble has to run before finish, which replaces askGeneration and reads the bubble's final
 * text.
 */
#include "AskPipeline.h"

#include "Ask/AnswerReveal.h"
#include "Ask/GradeSummaryPage.h"
#include "Capture/GradeNotices.h"
#include "Chat/ChatRefusal.h"
#include "Chat/LLMDefaults.h"
#include "Chat/ReplyLengthGate.h"
#include "Lessons/VisualPage.h"
#include "Platform/TraceText.h"
#include "Services/SharedDefaults.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Support/Text.h"

#include <QPointer>

// The second half of an answer: what becomes of each reply the request returns.

namespace {

using AskTrace::flag;
using AskTrace::trace;

// Errors that complete shows as they came instead of wrapping them in an unavailable line. They do
// not prevent failover: apart from cutOffLine, each still leads to the backups, and this test sees
// the error of the last reply.
bool keepsOwnError(const QString &error)
{
    return error == ChatPlain::noKeyLine || error == ChatPlain::cutOffLine || error.contains(QStringLiteral("缺少 API Key"))
        || error.contains(QStringLiteral("缺少 Base URL"));
}

// The answer so far, then a line that says how it ended.
QString withNotice(QString text, const QString &notice)
{
    // Space at the end is cut first so that exactly one blank line stands before the notice,
    // however many line breaks the answer ended with.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text + QStringLiteral("\n\n") + notice;
}

// The route a reply took as the desk names it: the pupil's own vendor, or the gateway by its
// model's name; empty for an account's providers.
QString routeName(const ModelClient::Reply &reply)
{
    // An empty result lets complete fall back to the preset's name, or to the model name in the
    // settings when there is no preset.
    if (!reply.ownRoute.isEmpty())
        return reply.ownRoute;
    return reply.gateway ? ModelBook::presets().first().name : QString();
}

// Compares whole texts, and finish passes the bubble's text, not the error. A partly streamed
// answer with a notice under it is therefore logged as "other".
QString failKind(const QString &text)
{
    if (text == ChatPlain::timedOutLine)
        return QStringLiteral("timeout");
    if (text == ChatPlain::networkFailedLine)
        return QStringLiteral("network");
    if (text == ChatPlain::noKeyLine)
        return QStringLiteral("nokey");
    return QStringLiteral("other");
}
}

// The stage only moves forward, from First through an optional VisualRetry to Failover, so the
// loop ends after at most one repeat and one pass over the backups. Both parameters are taken by
// value because they must live in the coroutine across its waits.
QCoro::Task<> AskPipeline::complete(Answer answer, ModelClient::Reply reply)
{
    QPointer self(this);
    // Refers into answer, so answer may be moved away only in the last statement, after the final
    // use of r.
    const AskRequest &r = answer.request;
    // One copy serves the whole run: settings changed during a wait do not redirect the retry or
    // alter the name in the failure line.
    const DeskSettings settings = store().records()->settings();
    Stage stage = Stage::First;
    QList<ModelPreset> backups;
    qsizetype backup = -1;
    int tried = 0;
    // The failure of the pupil's own route: the line names it, not the last backup's.
    QString ownError;
    // The route that failed, named in the failure instead of the preset's label.
    QString failedRoute = routeName(reply);
    // The pupil's own key failed on an address and model they typed themselves.
    const auto typedRoute = [&settings](const ModelClient::Reply &r) {
        return !r.ownRoute.isEmpty() && settings.modelPreset == ModelBook::customID;
    };
    bool pupilSetRoute = typedRoute(reply);

    for (;;) {
        if (!current(answer))
            co_return;
        if (stage == Stage::First) {
            // Stays true for an ask without a drawing or page, which has no picture to miss.
            bool hasPicture = true;
            if (r.visual == QLatin1String("diagram"))
                hasPicture = !LLMDefaults::extractSVG(reply.text).isEmpty();
            else if (r.visual == QLatin1String("animate"))
                hasPicture = !LLMDefaults::extractHTML(reply.text).isEmpty();
            if (LLMDefaults::visualNeedsRetry(r.visual, reply.error, hasPicture)) {
                store().chat()->setStatusLine(r.visual == QLatin1String("animate") ? QStringLiteral("动画重试中…")
                                                                                   : QStringLiteral("图示重试中…"));
                stage = Stage::VisualRetry;
                const ModelClient::Reply retried =
                    co_await pull(answer, settings.modelBase, settings.modelName, answer.key, answer.modelText, false);
                if (!self)
                    co_return;
                reply = retried;
                // Back to the top to check the token again. The stage is no longer First, so a
                // second reply without a picture is not retried: with an error it goes to the
                // backups, without one settleBubble writes the failure text.
                continue;
            }
        }
        // A stream that stopped half way was answered: its text stays, no other model replaces it.
        if (reply.error.isEmpty() || reply.error == ChatPlain::cutOffLine)
            break;
        if (stage != Stage::Failover) {
            // Taken on entering failover, so after a visual retry these hold the retry's error and
            // route, not those of the first reply.
            ownError = reply.error;
            failedRoute = routeName(reply);
            pupilSetRoute = typedRoute(reply);
            backups = ModelBook::failover(settings.modelPreset);
            // Every backup goes to the gateway: after the gateway itself failed it would fail
            // the same way, and the line would name it twice.
            if (reply.gateway)
                backups.clear();
            if (backups.isEmpty())
                break;
            backup = 0;
        } else if (backup == backups.size() - 1) {
            // With three backups, failures move the index from 0 to 1 to 2, and the failure at 2
            // sets tried to 3. It stays 0 when there were no backups, which selects the shorter
            // failure line below.
            tried = int(backups.size());
            break;
        } else {
            ++backup;
        }
        if (!current(answer))
            co_return;
        const ModelPreset preset = backups[backup];
        store().chat()->setStatusLine(QStringLiteral("改试 ") + preset.name);
        stage = Stage::Failover;
        // A backup never gets the pupil's own key: routing gives the gateway its weekly key.
        const ModelClient::Reply next = co_await pull(answer, preset.base, preset.model, QString(), answer.modelText, false);
        if (!self)
            co_return;
        reply = next;
    }

    QString errorText = reply.error;
    if (!errorText.isEmpty() && !keepsOwnError(errorText)) {
        // The name is chosen in this order: the route that failed, the preset's name, the model
        // name from the settings.
        const auto preset = ModelBook::preset(settings.modelPreset);
        QString name = preset ? preset->name : settings.modelName;
        if (!failedRoute.isEmpty())
            name = failedRoute;
        // After a full pass over the backups the line carries two errors, the one that started the
        // failover and the one from the last backup. Otherwise it carries only the reply's own.
        const auto line = pupilSetRoute ? &ChatPlain::unavailableLine : &ChatPlain::unavailableLineUntyped;
        if (tried > 0)
            errorText = line(name, ownError, tried, backups.last().name, reply.error);
        else
            errorText = line(name, reply.error, tried, {}, {});
        const QString route = failedRoute.isEmpty() ? QString() : QStringLiteral(" route=") + TraceText::clean(failedRoute);
        trace(QStringLiteral("chat unavailable model=%1 backups=%2%3")
                  .arg(TraceText::clean(settings.modelPreset), QString::number(tried), route));
    }
    bool graded = false;
    settleBubble(answer, reply, errorText, graded);
    // A drawing or lesson that did not come is a failure, told by the line its bubble shows.
    if (errorText.isEmpty() && (r.visual == QLatin1String("diagram") || r.visual == QLatin1String("animate"))) {
        if (const auto row = rowOf(answer.bubbleID)) {
            const ChatMessage &m = store().chat()->messages()[*row];
            const bool came = r.visual == QLatin1String("diagram") ? m.svg.contains(QLatin1String("<svg"))
                                                                    : !m.pageURL.isEmpty();
            if (!came)
                errorText = m.text;
        }
    }

    // Settling changes the transcript and emits signals, and a handler of either may have retired
    // the answer.
    if (!current(answer))
        co_return;
    trace(QStringLiteral("chat length gate enter"));
    const bool failed = !errorText.isEmpty();
    if (!answer.tutorRule || failed) {
        trace(QStringLiteral("chat length skip lecture=%1 err=%2 proof=0").arg(flag(answer.tutorRule), flag(failed)));
        finish(answer, reply, errorText, graded);
        co_return;
    }
    const int minimum = std::max(SharedDefaults::companionMinChars(), int(minimumFloor));
    const auto row = rowOf(answer.bubbleID);
    // The line the desk put under an answer cut at its limit is no part of the answer.
    const QString shown = row ? ChatPlain::modelWords(store().chat()->messages()[*row].text) : QString();
    // The bubble's words count first, since they are what the pupil reads; the raw reply stands in
    // when the bubble is gone or blank.
    const QString previous = Text::trimmed(shown).isEmpty() ? reply.text : shown;
    const qsizetype n = Text::graphemeCount(Text::trimmed(previous));
    trace(QStringLiteral("chat length check chars=%1 min=%2 lecture=1").arg(n).arg(minimum));
    // An empty answer gives nothing to expand. With a minimum of 200, an answer of 199 characters
    // is expanded and one of 200 is finished as it is.
    if (n < 1 || n >= minimum) {
        finish(answer, reply, errorText, graded);
        co_return;
    }
    trace(QStringLiteral("chat short chars=%1 expand=1").arg(n));
    co_await expand(std::move(answer), std::move(reply), previous, minimum, graded);
}

// Asks once for a longer rewrite of a short tutor answer. Either the rewrite replaces the bubble's
// text or the first answer stays, and in both cases the ask finishes without an error.
QCoro::Task<> AskPipeline::expand(Answer answer, ModelClient::Reply first, QString previous, int minimum, bool graded)
{
    QPointer self(this);
    const DeskSettings settings = store().records()->settings();
    const QString expandText = ReplyLengthGate::expandAsk(previous, minimum, SharedDefaults::companionMaxChars());
    // The last argument keeps the rewrite from streaming into the bubble, so the first answer
    // stays readable during the wait.
    const ModelClient::Reply expansion =
        co_await pull(answer, settings.modelBase, settings.modelName, answer.key, expandText, false, false);
    if (!self)
        co_return;
    // The first answer is whole; only a rewrite that is whole too may take its place, and a
    // rewrite that did not come is not the answer's failure.
    if (!current(answer)) {
        // No finish here: it would replace askGeneration and so retire an ask begun in the
        // meantime.
        trace(QStringLiteral("chat expand keep reason=stopped"));
        co_return;
    }
    QString kept;
    // Tested before the general error case, because cutOffLine is itself a non-empty error and
    // would otherwise be traced as "error".
    if (expansion.error == ChatPlain::cutOffLine)
        kept = QStringLiteral("cut");
    else if (!expansion.error.isEmpty())
        kept = QStringLiteral("error");
    else if (expansion.cutAtLimit)
        kept = QStringLiteral("length");
    else if (Text::trimmed(expansion.text).isEmpty())
        kept = QStringLiteral("empty");
    if (!kept.isEmpty()) {
        trace(QStringLiteral("chat expand keep reason=") + kept);
        // The first reply is handed on, so the status line reports whether that one was cut at its
        // limit.
        finish(answer, first, QString(), graded);
        co_return;
    }
    if (rowOf(answer.bubbleID)) {
        editBubble(answer.bubbleID, [&](ChatMessage &m) {
            m.text = expansion.text;
            // The rewrite shows whole at once; the pupil has already seen an answer here and does
            // not watch it being written again.
            m.revealCount = AnswerReveal::characters(m.text);
        });
        trace(QStringLiteral("chat expand done chars=%1").arg(Text::graphemeCount(expansion.text)));
    }
    finish(answer, expansion, QString(), graded);
}

// Works on a copy of the bubble and puts it back in one step near the end. Sets graded only when a
// grade sheet was parsed; without a bubble it does nothing.
void AskPipeline::settleBubble(const Answer &answer, const ModelClient::Reply &reply, const QString &errorText,
                               bool &graded)
{
    const auto row = rowOf(answer.bubbleID);
    if (!row)
        return;
    const AskRequest &r = answer.request;
    const bool failed = !errorText.isEmpty();
    ChatMessage m = store().chat()->messages()[*row];
    // For text the desk puts in itself, which appears at once. The notices added through setText
    // leave the count alone, so the reveal writes them out after the answer.
    const auto shownAll = [&m] { m.revealCount = AnswerReveal::characters(m.text); };
    std::optional<QString> openSvg;
    std::optional<QString> openPage;

    m.streaming = false;
    if (!reply.model.isEmpty())
        m.modelTag = reply.model;
    // A partly streamed answer keeps its text; one cut short says so under it.
    if (failed && m.text.isEmpty()) {
        m.text = errorText;
        m.failureLine = true;
        shownAll();
    } else if (errorText == ChatPlain::cutOffLine && r.visual.isEmpty() && !m.text.endsWith(errorText)) {
        (void)AnswerReveal::setText(m, withNotice(m.text, errorText));
    } else if (!failed && reply.cutAtLimit && r.visual.isEmpty() && !r.grade && !m.text.isEmpty()) {
        (void)AnswerReveal::setText(m, withNotice(m.text, ChatPlain::lengthCutLine));
    }
    if (r.visual == QLatin1String("diagram") || r.visual == QLatin1String("animate")) {
        if (r.visual == QLatin1String("diagram")) {
            m.svg = LLMDefaults::extractSVG(reply.text);
            // A drawing takes the place of the text, so the text is cleared; without one the
            // bubble says why and the question goes back to the composer.
            if (m.svg.contains(QLatin1String("<svg"))) {
                m.text.clear();
                m.revealCount = 0;
                openSvg = m.svg;
            } else {
                m.text = failed ? ChatPlain::visualErrorLine(QStringLiteral("diagram"), errorText, false)
                                : ChatPlain::diagramFailed;
                shownAll();
                putBack(r.restoreText);
            }
        } else {
            const QString html = LLMDefaults::extractHTML(reply.text);
            if (!html.isEmpty()) {
                // Model markup goes only to the loopback page server.
                const auto url = store().pages().publish(VisualPage::prepareAnimation(html));
                // No address and an empty one are treated alike: pageURL stays empty, which the
                // code below, complete and finish read as no page.
                if (url && !url->isEmpty()) {
                    m.pageURL = *url;
                    m.text = ChatPlain::animateReady;
                    openPage = *url;
                } else {
                    m.pageURL.clear();
                    m.text = ChatPlain::animatePageFailed;
                    putBack(r.restoreText);
                }
            } else {
                m.text = failed ? ChatPlain::visualErrorLine(QStringLiteral("animate"), errorText, false)
                                : ChatPlain::animateFailed;
                putBack(r.restoreText);
            }
            shownAll();
        }
        const bool hasSVG = m.svg.contains(QLatin1String("<svg"));
        // True only when the reply did contain page markup but no page came of it.
        const bool pageFailed = r.visual == QLatin1String("animate") && m.pageURL.isEmpty()
            && ChatPlain::containsMarkupDump(reply.text);
        const QString settled = ChatPlain::settleVisualText(r.visual, m.text, hasSVG, !m.pageURL.isEmpty(), pageFailed);
        if (settled != m.text) {
            m.text = settled;
            shownAll();
        }
        // Judged by what arrived, not by errorText: a drawing found in a reply that was cut short
        // keeps its bubble from being marked as a failure.
        m.failureLine = !hasSVG && m.pageURL.isEmpty();
        if (ChatPlain::containsMarkupDump(m.reasoning))
            m.reasoning.clear();
    } else if (failed && ChatPlain::containsMarkupDump(m.text)) {
        // The partly streamed text holds page markup here, so the error line replaces it instead
        // of standing under it.
        m.text = ChatPlain::visualErrorLine(QString(), errorText, false);
        m.failureLine = true;
        shownAll();
    }
    if (r.grade && !failed) {
        // If the text does not parse as a grade, the bubble keeps it and graded stays false;
        // finish then reports the grading as failed.
        if (const auto parsed = ChatPlain::parseGrade(m.text)) {
            ChatState &chat = *store().chat();
            // Counted up before publishing, so with two sheets so far this one is page 3. The
            // number is used up even if its page cannot be published.
            chat.setGradePageCount(chat.gradePageCount() + 1);
            const int page = int(chat.gradePageCount());
            m.pageURL = GradeSummaryPage::publishGradeSummary(store().pages(), page, *parsed).value_or(QString());
            m.text = ChatPlain::formatGradeBubble(page, parsed->score, parsed->summary, parsed->items, !m.pageURL.isEmpty());
            m.gradeItems = parsed->items;
            shownAll();
            graded = true;
        }
    }
    // A failed drawing or page may have been put back above already; putBack leaves a composer
    // that holds text alone, so the second call changes nothing.
    if (failed)
        putBack(r.restoreText);
    // The settled text can be shorter than what was already showing, and the count must not pass
    // its end.
    m.revealCount = std::min(m.revealCount, AnswerReveal::characters(m));

    // Written back before armReveal and the signals, so the scan and the handlers find the
    // finished bubble in the transcript.
    QList<ChatMessage> next = store().chat()->messages();
    next[*row] = m;
    store().chat()->setMessages(next);
    m_reveal.armReveal();
    if (openSvg && current(answer))
        Q_EMIT chatShotRequested(std::nullopt, *openSvg, false);
    if (openPage && current(answer))
        Q_EMIT visualPageRequested(*openPage);
}

// Ends the ask: releases the solving state, sets the status line, and asks for filing and, where
// it applies, reading aloud.
void AskPipeline::finish(const Answer &answer, const ModelClient::Reply &reply, const QString &errorText, bool graded)
{
    const AskRequest &r = answer.request;
    ChatState &chat = *store().chat();
    const bool failed = !errorText.isEmpty();
    // A fresh generation makes pieces of this answer that arrive late fail the current check. The
    // token kept in m_finished lets send tell an answered ask from a retired one.
    store().asks().askGeneration = QUuid::createUuid();
    m_finished = answer.token;
    // A held answer never set the solving state, so that is left alone. With its ids cleared,
    // retireHeld no longer takes this answer for one under way and does not remove it.
    if (answer.held) {
        m_heldToken = QUuid();
        m_heldBubble = QUuid();
        m_heldAsked = QUuid();
    } else {
        chat.setSolving(false);
        chat.setSolvingVisual(QString());
    }

    // The bubble may have left the transcript; text is then empty, so nothing is read aloud and
    // the closing trace is skipped.
    const auto row = rowOf(answer.bubbleID);
    const std::optional<ChatMessage> bubble = row ? std::optional(chat.messages()[*row]) : std::nullopt;
    const QString text = bubble ? bubble->text : QString();
    bool statusSet = false;
    if (r.grade) {
        chat.setGradeNotice(graded ? GradeNotices::next : GradeNotices::failed);
        // A reply came but was no readable grade, so there is no error text to show and the status
        // line needs this one.
        if (!graded && !failed) {
            chat.setStatusLine(GradeNotices::failed);
            statusSet = true;
        }
    } else if (r.visual.isEmpty() && !failed) {
        Q_EMIT skillReplyNoted(text, r.deskWords ? QString() : r.user);
    }
    if (!statusSet) {
        if (r.visual == QLatin1String("animate") && !failed && bubble && !bubble->pageURL.isEmpty())
            chat.setStatusLine(QStringLiteral("动画已生成。"));
        else
            chat.setStatusLine(failed ? errorText
                                      : reply.cutAtLimit && r.visual.isEmpty() ? ChatPlain::lengthCutLine
                                                                               : QStringLiteral("已送到对话框"));
    }
    if (bubble) {
        if (failed) {
            // Line breaks become spaces so that the head stays on one line of the trace.
            const QString head = Text::graphemePrefix(text, 16).replace(u'\n', u' ');
            trace(QStringLiteral("chat fail kind=%1 head=%2 retryable=%3")
                      .arg(failKind(text), TraceText::clean(head), flag(ChatPlain::retryHelps(text))));
        }
        trace(QStringLiteral("chat done chars=%1 err=%2 svg=%3 page=%4 url=%5")
                  .arg(QString::number(Text::graphemeCount(text)), flag(failed),
                       flag(bubble->svg.contains(QLatin1String("<svg"))), flag(!bubble->pageURL.isEmpty()),
                       TraceText::clean(bubble->pageURL)));
    }
    // Filed before it is read aloud: the answer is on disk whatever the reading then meets.
    Q_EMIT archiveRequested();
    // Read afresh, so that muting the desk while the model was still answering takes effect.
    const DeskSettings settings = store().records()->settings();
    if ((r.visual == QLatin1String("socratic") || r.visual.isEmpty()) && !failed && settings.alwaysRead
        && !settings.muted) {
        // Sanitised like the shown text; if nothing is left after trimming, no reading is
        // requested.
        const QString spoken = Text::trimmed(ChatPlain::sanitize(text));
        if (!spoken.isEmpty()) {
            trace(QStringLiteral("chat speak chars=%1").arg(Text::graphemeCount(spoken)));
            Q_EMIT speakRequested(spoken, answer.bubbleID, false);
        }
    }
}

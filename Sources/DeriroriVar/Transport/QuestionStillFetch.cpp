/*
 * Asks the phone for a still and turns the first outcome, reply or time limit, into one call of
 * done. request() installs a handler in the host's pending still, sends the question and starts
 * the timer; answer() cuts the picture off the main thread and reports back on it. fetch() wraps
 * request() in a promise so that a coroutine can await the same result.
 */
#include "Transport/QuestionStillFetch.h"

#include "Capture/QuestionStill.h"
#include "Imaging/DebugPictures.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Transport/PendingStill.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <memory>

#include <qcoro/qcorofuture.h>

QuestionStillFetch::QuestionStillFetch(Host &host, Later later, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_later(std::move(later))
{
    if (!m_later)
        m_later = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
}

void QuestionStillFetch::request(const StillTaken &taken, Done done)
{
    // Shared by the reply and the time limit: whichever comes first answers.
    const auto answered = std::make_shared<bool>(false);
    QPointer<QuestionStillFetch> self(this);
    // The handler must be in place before the phone is asked, so that a quick reply finds it.
    const quint64 ticket = m_host.pendingStill().install(
        [self, answered, taken, done](const QByteArray &bytes, bool fallback) {
            if (!self || *answered)
                return;
            *answered = true;
            // The flag is already set when the cut starts, so the time limit covers the wait for
            // the phone alone: bytes that come at 4.4 s still give a picture after 4.5 s.
            self->answer(bytes, fallback, taken, done);
        });
    LiveProof::status(QStringLiteral("still_ask"));
    m_host.sendToPhone(QJsonObject{{QStringLiteral("op"), QStringLiteral("still")}});
    m_later(timeoutMs, [self, answered, ticket, done] {
        if (!self || *answered)
            return;
        *answered = true;
        self->m_host.pendingStill().withdraw(ticket);
        self->m_host.setStillNote(QuestionStill::timeoutNote);
        LiveProof::status(QStringLiteral("still_timeout"));
        done(std::nullopt);
    });
}

void QuestionStillFetch::answer(const QByteArray &bytes, bool fallback, const StillTaken &taken, const Done &done)
{
    // Decoding, turning and encoding a 12-megapixel still is far too slow for the main thread.
    runOffMain(
        this, [bytes, fallback, taken] { return QuestionStillCrop::fromStill(bytes, fallback, taken); },
        [this, bytes, fallback, done](std::optional<QByteArray> jpeg) {
            if (!jpeg) {
                // The note depends on whether bytes came at all: an empty reply reads differently
                // from a still that gave no crop.
                m_host.setStillNote(QuestionStill::failureNote(false, !bytes.isEmpty()));
                LiveProof::status(QStringLiteral("still_reject fallback=") + (fallback ? u'1' : u'0') + QStringLiteral(" bytes=")
                                  + QString::number(bytes.size()));
                done(std::nullopt);
                return;
            }
            DebugPictures::write(QStringLiteral("zizivizo-last-crop.jpg"), *jpeg);
            LiveProof::status(QStringLiteral("crop_dump bytes=") + QString::number(jpeg->size())
                              + QStringLiteral(" still=1"));
            done(jpeg);
        });
}

QCoro::Task<std::optional<QByteArray>> QuestionStillFetch::fetch(StillTaken taken)
{
    // The promise ends (cancelled) with the last holder of done when this object goes first.
    const auto result = std::make_shared<std::optional<QByteArray>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> finished = promise->future();
    promise->start();
    request(taken, [result, promise](const std::optional<QByteArray> &jpeg) {
        *result = jpeg;
        // The result is stored before the promise finishes, because finishing lets the waiting
        // coroutine go on and read it.
        promise->finish();
    });
    co_await finished;
    co_return std::optional<QByteArray>(*result);
}

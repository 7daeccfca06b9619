#include "Transport/StillClarityDesk.h"

#include "Capture/QuestionStill.h"
#include "Capture/StillBitmap.h"
#include "Capture/StillScale.h"
#include "Imaging/StillAlign.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Transport/PendingStill.h"
#include "Watch/StudyProcessFingerprint.h"

#include <QTimer>

#include <optional>

namespace {

const QString largerStillNote = QStringLiteral("用了更大的静帧");

// The hash of 9 x 8 cell means, taken from 32 x 32 picked pixels per cell rather than from
// every pixel of a full frame: this runs on the main thread.
quint64 fingerprint(const QImage &shown)
{
    return StudyProcessFingerprint::dhash64(shown.scaled(9 * 32, 8 * 32, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

QString sizeText(const QImage &image)
{
    return QString::number(image.width()) + u'x' + QString::number(image.height());
}

}

StillClarityDesk::StillClarityDesk(Host &host, Clock clock, Later later, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_clock(std::move(clock))
    , m_later(std::move(later))
{
    if (!m_later)
        m_later = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
}

double StillClarityDesk::now() const
{
    return double(m_clock.elapsedMs()) / 1000.0;
}

void StillClarityDesk::tick(const QImage &shown, bool sample)
{
    const double at = now();
    apply(m_machine.onExtended(m_host.phoneBoardActive()));
    if (sample || m_host.phoneBoardActive() || at - m_lastSample < sampleSeconds)
        return;
    m_lastSample = at;
    const StillClarity::Word word = m_machine.onSample(at, fingerprint(shown));
    if (word == StillClarity::Word::Fetch)
        fetch(shown, at);
    else
        // Motion while a still is shown takes it away at once, not only when hands come.
        apply(word);
}

void StillClarityDesk::fetch(const QImage &shown, double at)
{
    if (m_host.videoSource().startsWith(QLatin1String("cam:"))) {
        // A local camera's frames are already full resolution.
        if (m_machine.onStillReady(at) == StillClarity::Word::Show) {
            m_host.setClarityImage(shown);
            LiveProof::status(QStringLiteral("clarity show usb ") + sizeText(shown));
        }
        return;
    }
    if (m_host.pendingStill().isSet()) {
        // The question road's own request is out; its still is not ours to show.
        m_machine.onStillFailed(at);
        return;
    }
    m_waiting = true;
    m_fetchRotation = m_host.rotation();
    LiveProof::status(QStringLiteral("clarity fetch"));
    m_host.sendToPhone(QJsonObject{{QStringLiteral("op"), QStringLiteral("still")}});
    // A phone that never answers must not hold the machine in its fetch for good.
    const quint64 fetch = ++m_fetches;
    m_later(fetchTimeoutMs, [this, fetch] {
        if (m_waiting && fetch == m_fetches) {
            m_waiting = false;
            fail();
        }
    });
}

void StillClarityDesk::fail()
{
    m_machine.onStillFailed(now());
    LiveProof::status(QStringLiteral("clarity fail"));
}

void StillClarityDesk::deliver(const QByteArray &jpeg, bool fallback)
{
    PendingStill &pending = m_host.pendingStill();
    if (pending.isSet()) {
        m_host.setStillNote(fallback ? QuestionStill::badNote : largerStillNote);
        const PendingStill::Waiter waiter = pending.take();
        waiter(jpeg, fallback);
        m_waiting = false;
        m_machine.onStillFailed(now());
        return;
    }
    if (!m_waiting) {
        m_machine.onStillFailed(now());
        return;
    }
    m_waiting = false;
    const int rotation = m_host.rotation();
    if (rotation != m_fetchRotation) {
        // Taken under another turn: it no longer matches the preview.
        m_machine.onStillFailed(now());
        return;
    }
    if (fallback) {
        fail();
        return;
    }
    const bool flipV = m_host.flipV();
    const bool flipH = m_host.flipH();
    const QImage preview = m_host.frame();
    // A full-resolution still takes tens of milliseconds to decode and turn.
    runOffMain(
        this,
        [jpeg, rotation, flipV, flipH, preview]() -> std::optional<QImage> {
            const std::optional<QImage> decoded = StillBitmap::decode(jpeg);
            if (!decoded)
                return std::nullopt;
            const QImage aligned =
                StillAlign::toPreview(StillAlign::oriented(*decoded, rotation, flipV, flipH), preview.size(), preview);
            return StillAlign::scaled(aligned, StillScale::pixelSize(aligned.width(), aligned.height(), shownMaxLongEdge));
        },
        [this, rotation](std::optional<QImage> still) {
            if (!still) {
                fail();
                return;
            }
            showProcessed(*still, rotation);
        });
}

void StillClarityDesk::showProcessed(const QImage &still, int rotation)
{
    if (m_machine.onStillReady(now()) != StillClarity::Word::Show) {
        m_host.setClarityImage({});
        LiveProof::status(QStringLiteral("clarity discard"));
        return;
    }
    m_host.setClarityImage(still);
    LiveProof::status(QStringLiteral("clarity show ") + sizeText(still) + QStringLiteral(" rot=")
                      + QString::number(rotation));
}

void StillClarityDesk::forgetSample()
{
    m_lastSample = -1.0;
    m_waiting = false;
}

void StillClarityDesk::apply(StillClarity::Word word)
{
    switch (word) {
    case StillClarity::Word::Drop:
        m_waiting = false;
        m_host.setClarityImage({});
        LiveProof::status(QStringLiteral("clarity drop"));
        break;
    case StillClarity::Word::Discard:
        m_waiting = false;
        break;
    case StillClarity::Word::Idle:
    case StillClarity::Word::Fetch:
    case StillClarity::Word::Show:
        break;
    }
}

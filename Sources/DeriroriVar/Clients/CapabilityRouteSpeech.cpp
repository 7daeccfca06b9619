/*
 * Collects one listening turn's microphone samples and turns them into text with a multipart
 * upload. startCapture opens the turn, noteMicBuffer appends converted samples, and takeCapture
 * closes it and hands the bytes over exactly once. Both ways out, the armed personal endpoint and
 * the gateway fallback, go through takeCapture and then transcribe, so whichever runs first leaves
 * the other no audio. m_bufLock covers the samples and the capturing flag only; the armed endpoint
 * and pendingTranscript are used without it and belong to the awaiting thread.
 */
#include "Clients/CapabilityRoute.h"

#include "Platform/MicPcm.h"
#include "Services/CapabilityHub.h"
#include "Services/MacSpeechPlan.h"
#include "Services/SharedDefaults.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/Text.h"
#include "Voice/VoiceModelTab.h"

#include <QAudioBuffer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QUuid>
#include <QtEndian>

#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcCap, "voze.capability")

// A transcript is a few lines of text; anything longer is no answer.
constexpr qint64 replyCap = 256 * 1024;

// WAV number fields are little-endian, so the bytes are laid out explicitly instead of copying the
// host's own order.
void appendLE32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void appendLE16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}


} // namespace

QByteArray CapabilityRoute::wav(const QByteArray &pcm)
{
    QByteArray out;
    out.reserve(44 + pcm.size());
    out.append("RIFF");
    // The RIFF size leaves out the first 8 bytes (the tag and this field): 44 - 8 = 36 plus the
    // samples. For 3200 bytes of audio it is 3236, the data size below is 3200 and the whole clip
    // is 3244 bytes.
    appendLE32(out, quint32(36 + pcm.size()));
    out.append("WAVE");
    out.append("fmt ");
    appendLE32(out, 16);
    appendLE16(out, 1);     // PCM
    appendLE16(out, 1);     // mono
    appendLE32(out, 16000); // samples per second
    appendLE32(out, 32000); // bytes per second
    appendLE16(out, 2);     // bytes per frame
    appendLE16(out, 16);    // bits per sample
    out.append("data");
    appendLE32(out, quint32(pcm.size()));
    out.append(pcm);
    return out;
}

void CapabilityRoute::startCapture()
{
    const std::lock_guard lock(m_bufLock);
    // Samples of an earlier turn that nobody took are dropped here, so two turns never run
    // together. An armed endpoint is left as it is.
    m_pcm.clear();
    m_capturing = true;
}

void CapabilityRoute::noteMicBuffer(const QAudioBuffer &buffer)
{
    {
        // A first look that spares the conversion when no turn is open; the flag has to be read
        // again before the append because the lock is released in between.
        const std::lock_guard lock(m_bufLock);
        if (!m_capturing)
            return;
    }
    const auto copy = MicPcm::firstChannel(buffer);
    if (!copy)
        return;
    // Converted outside the lock: the tap thread holds it only for the checks and the append.
    const QByteArray pcm = MicPcm::to16k(*copy);
    const std::lock_guard lock(m_bufLock);
    // A turn that ended while this buffer was converted keeps nothing of it.
    if (m_capturing && m_pcm.size() < captureCap)
        m_pcm.append(pcm);
}

bool CapabilityRoute::isCapturing() const
{
    const std::lock_guard lock(m_bufLock);
    return m_capturing;
}

qsizetype CapabilityRoute::capturedBytes() const
{
    const std::lock_guard lock(m_bufLock);
    return m_pcm.size();
}

void CapabilityRoute::armPersonal(std::optional<Endpoint> endpoint)
{
    m_personal = std::move(endpoint);
}

QByteArray CapabilityRoute::takeCapture()
{
    const std::lock_guard lock(m_bufLock);
    QByteArray taken;
    // The swap and the flag change share one lock, so no buffer can slip in between them and be
    // left behind for the next turn.
    taken.swap(m_pcm);
    m_capturing = false;
    return taken;
}

QCoro::Task<QString> CapabilityRoute::takePersonalTranscript()
{
    if (!m_personal)
        co_return QString();
    const Endpoint endpoint = *m_personal;
    // Disarmed before the first suspension: a second call during the upload finds nothing armed,
    // and an endpoint armed meanwhile is not wiped when this one resumes.
    m_personal.reset();
    const QByteArray pcm = takeCapture();
    const QString text = co_await transcribe(pcm, endpoint);
    co_return text;
}

QCoro::Task<> CapabilityRoute::fallbackCapturedASR(int generation)
{
    Q_UNUSED(generation)
    QString itemId = QStringLiteral("system:asr");
    const QString effective = co_await m_hub.effectiveId(CapabilityKind::Asr);
    const CapabilityHub::Lookup found = co_await m_hub.findItem(CapabilityKind::Asr, effective);
    // When the effective id cannot be looked up, the built-in id above is what gets judged.
    if (found.ok())
        itemId = found.value().id;
    // The pupil's own recogniser is never swapped for the gateway behind their back.
    if (!MacSpeechPlan::allowsGatewayFallback(itemId))
        co_return;
    const Endpoint endpoint = co_await systemEndpoint(CapabilityKind::Asr);
    // Taken only once the fallback is allowed and the endpoint is known, so an early return leaves
    // the capture running. From here on the audio is gone even if the transcription fails.
    const QByteArray pcm = takeCapture();
    const QString text = co_await transcribe(pcm, endpoint);
    // An empty result leaves an earlier pending transcript untouched.
    if (!text.isEmpty())
        pendingTranscript = text;
}

QCoro::Task<QString> CapabilityRoute::transcribe(QByteArray pcm, Endpoint endpoint) const
{
    // The bound itself is refused: 320 bytes are 160 samples, or 10 ms at 16 kHz, and sending
    // starts above that.
    if (pcm.size() <= minimumSent || endpoint.base.isEmpty() || endpoint.key.isEmpty())
        co_return QString();
    const std::optional<QString> address = CapabilityProbes::probeAddress(endpoint.base, QStringLiteral("/audio/transcriptions"));
    if (!address)
        co_return QString();
    const QUrl url(*address);

    const QByteArray boundary = "rodaza-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QString model = endpoint.model.isEmpty() ? SharedDefaults::defaultASRModel() : endpoint.model;
    QByteArray body;
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\n" + model.toUtf8() + "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nzh\r\n";
    body += "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"clip.wav\"\r\nContent-Type: audio/wav\r\n\r\n";
    body += wav(pcm);
    // The leading line break belongs to the delimiter, not to the clip, and the trailing dashes
    // close the form.
    body += "\r\n--" + boundary + "--\r\n";

    HttpClient::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + endpoint.key.toUtf8()},
                       {"Content-Type", "multipart/form-data; boundary=" + boundary}};
    request.body = body;
    request.timeoutMs = transcribeTimeoutMs;
    request.bodyCap = replyCap;
    request.carriesSecret = true;
    QElapsedTimer clock;
    clock.start();
    const HttpClient::Outcome outcome = co_await m_http.send(request);
    // No status at all counts as 0 and so fails the range check below.
    const int status = outcome.status.value_or(0);
    qCInfo(lcCap).noquote() << QStringLiteral("Cap host=%1 http=%2 ms=%3").arg(url.host()).arg(status).arg(clock.elapsed());
    if (status < 200 || status > 299)
        co_return QString();
    const std::optional<QJsonObject> json = Json::parseObject(outcome.body);
    if (!json)
        co_return QString();
    co_return Text::trimmed(Json::string(*json, QStringLiteral("text")).value_or(QString()));
}

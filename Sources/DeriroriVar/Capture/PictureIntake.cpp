/*
 * Turns phone JPEGs and local camera pictures into the frame the session shows, and starts the
 * work that hangs on each live picture: rate, hands, paper, staleness and the sharper still. JPEGs
 * enter through arrive, which uses only the shared Arrival block, and come back decoded to
 * acceptDecoded; camera pictures join at accept. There a picture is turned off the main thread if
 * the settings ask for it, and finishAccept publishes it. Counters mark each piece of background
 * work, so late results can be told from current ones. The unturned picture is kept beside the
 * shown one, so reapplyPicture can start from it.
 */
#include "Capture/PictureIntake.h"

#include "Capture/DisplayLag.h"
#include "Capture/FrameInbox.h"
#include "Capture/PaperQuad.h"
#include "Capture/PreviewFit.h"
#include "Capture/QuestionStill.h"
#include "Capture/StillTurn.h"
#include "Chat/HintBook.h"
#include "Imaging/DebugPictures.h"
#include "Imaging/FrameDecoder.h"
#include "Imaging/HandWorker.h"
#include "Imaging/ImageWorkPictures.h"
#include "Imaging/PaperFinder.h"
#include "Imaging/StillMarks.h"
#include "Imaging/VideoSourceBook.h"
#include "PhoneLink/LinkRecovery.h"
#include "Phone/PhoneControl.h"
#include "Platform/LocalUSBCamera.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Transport/PendingStill.h"
#include "Transport/VideoSourceApply.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double fpsWindow = 1.0;
constexpr double frameLineEvery = 0.8;
constexpr double handsWhileBusy = 0.033;
constexpr double handsWhileIdle = 0.08;
constexpr double paperEvery = 0.35;
constexpr double paperSurvives = 1.0;
constexpr int cutDelayMs = 2000;
// How often at most a live picture is looked at for a stopped stream.
constexpr int staleLookMs = 500;

// Quarter turns of a setting: 450 -> 90, -90 -> 270.
int quarterDegrees(qint64 rotation)
{
    return int(((rotation % 360) + 360) % 360);
}

// When sharpening yields nothing the plain picture is used, so a frame is not lost for it.
QImage sharpenedOr(const QImage &picture)
{
    const std::optional<QImage> sharp = ImageWork::sharpened(picture);
    return sharp ? *sharp : picture;
}

// The live rule: nothing to do keeps the decoded picture itself, without a copy.
bool needsWork(qint64 rotation, bool flipV, bool flipH, bool sharpen)
{
    // Anything below a quarter turn counts as none: 45 keeps the picture, while -90 becomes 270
    // and needs work.
    return quarterDegrees(rotation) > 89 || flipV || flipH || sharpen;
}

QImage liveOriented(const QImage &picture, qint64 rotation, bool flipV, bool flipH, bool sharpen)
{
    if (!needsWork(rotation, flipV, flipH, sharpen))
        return picture;
    const QImage turned = StillTurn::apply(picture, int(rotation % 360), flipV, flipH);
    return sharpen ? sharpenedOr(turned) : turned;
}

// Serves both to take a detection and to tell whether the quad on show came from one. A quad of
// confidence 0.95 is outside the range, so applyLivePaper neither sets nor clears it.
bool confidentLive(const PaperQuad &quad)
{
    return std::isfinite(quad.confidence) && quad.confidence >= 0.5 && quad.confidence <= 0.92;
}

}

// What the transport thread touches: the mailbox, the count and the decoder. Shared with the
// arrival step, which the stream keeps and may run until the stream itself goes.
struct PictureIntake::Arrival {
    FrameInbox inbox;
    IngressCount ingress;
    Clock clock;
    std::unique_ptr<FrameDecoder> decoder;
};

// The session as the sharper still and the picture source see it.
class PictureIntake::Hosts : public StillClarityDesk::Host, public VideoSourceApply::Host
{
public:
    Hosts(PictureIntake &intake, SessionStore &store, std::shared_ptr<CameraDirectory> cameras)
        : m_intake(intake), m_store(store), m_cameras(std::move(cameras))
    {
    }

    bool phoneBoardActive() const override { return m_store.link()->phoneBoardActive(); }
    QString videoSource() const override { return settings().videoSource; }
    int rotation() const override { return int(settings().rotation); }
    bool flipV() const override { return settings().flipV; }
    bool flipH() const override { return settings().flipH; }
    QImage frame() const override { return m_store.link()->frame().value_or(QImage()); }
    void setClarityImage(const QImage &image) override
    {
        // A null picture is stored as no picture, so readers of the link state need to test only
        // the optional.
        m_store.link()->setClarityImage(image.isNull() ? std::nullopt : std::optional<QImage>(image));
    }
    void setStillNote(const QString &note) override { m_store.link()->setStillNote(note); }
    PendingStill &pendingStill() override { return m_store.picture().pendingStill; }
    void sendToPhone(const QJsonObject &message) override { m_store.stream().send(message); }

    void setVideoSource(const QString &source) override
    {
        m_store.records()->editSettings([&source](DeskSettings &s) { s.videoSource = source; });
    }
    QCoro::Task<bool> writeSettings() override
    {
        SessionStore &store = m_store;
        const auto saved = co_await store.settingsStore().save(store.settingsForDisk());
        co_return saved.written;
    }
    QString clarity() const override { return settings().clarity; }
    void setStatusLine(const QString &text) override { m_store.chat()->setStatusLine(text); }
    void clearClarityImage() override { m_store.link()->setClarityImage(std::nullopt); }
    // A camera picture has neither JPEG bytes nor a time of arrival, so traceFrame reports 0 bytes
    // for it and writes no debug copy.
    void acceptCameraPicture(const QImage &picture) override { m_intake.accept(picture, std::nullopt, std::nullopt); }
    QJsonObject liveConfig(bool restartCamera) const override;
    void setPendingCameraRestart(bool owed) override { m_store.phone().pendingCameraRestart = owed; }
    bool controlChannelUp() const override
    {
        return m_store.stream().controlUp();
    }
    void storeConfigObject(const QJsonObject &config) override { m_store.stream().setConfigObject(config); }
    const CameraDirectory &cameras() const override { return *m_cameras; }
    std::optional<QString> runningCamera() const override { return m_intake.camera().running(); }
    void reopenCamera(const QString &id) override { m_intake.camera().reopen(id); }
    void stopCamera() override { m_intake.camera().stop(); }
    void wireCamera(std::function<void(const QImage &)> onFrame, std::function<void(const QString &)> onStarted,
                    std::function<void(const QString &)> onFailed) override
    {
        LocalUSBCamera &camera = m_intake.camera();
        camera.onFrame = std::move(onFrame);
        camera.onStarted = std::move(onStarted);
        camera.onFailed = std::move(onFailed);
    }
    QObject *context() override { return &m_intake; }

private:
    const DeskSettings &settings() const { return m_store.records()->settings(); }

    PictureIntake &m_intake;
    SessionStore &m_store;
    std::shared_ptr<CameraDirectory> m_cameras;
};

QJsonObject PictureIntake::Hosts::liveConfig(bool restartCamera) const
{
    return PhoneControl::liveConfig(m_store.records()->settings(), restartCamera);
}

PictureIntake::PictureIntake(SessionStore &store, Config config)
    : SessionController(store)
    , m_config(std::move(config))
    , m_arrival(std::make_shared<Arrival>())
{
    // Entries the caller left empty get the system's cameras and a timer bound to this object, so
    // a delayed call dies with it.
    if (!m_config.cameras)
        m_config.cameras = std::make_shared<SystemCameras>();
    if (!m_config.later)
        m_config.later = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
    m_hosts = std::make_unique<Hosts>(*this, store, m_config.cameras);
    m_clarity = std::make_unique<StillClarityDesk>(*m_hosts, store.clock(), StillClarityDesk::Later{}, this);
    m_camera = std::make_unique<LocalUSBCamera>();

    // Clock and decoder must be in place before setFrameArrival below, since frames may come in on
    // the transport thread from then on.
    m_arrival->clock = store.clock();
    m_arrival->decoder = std::make_unique<FrameDecoder>(QPointer<QObject>(this), [this](FrameDecoder::Decoded d) {
        acceptDecoded(std::move(d.image), d.jpeg, d.received);
    });
    // The step holds the shared Arrival and not this object, so a frame that comes in after the
    // destructor still finds a valid mailbox.
    store.setFrameArrival([arrival = m_arrival](const QByteArray &jpeg) { arrive(*arrival, jpeg); });

    connect(&store.events(), &SessionEvents::stillArrived, this,
            [this](const QByteArray &jpeg, bool fallback) { m_clarity->deliver(jpeg, fallback); });
    // A changed turn, mirror or sharpening shows the current picture again at once.
    m_turn = turnOf(store.records()->settings());
    connect(store.records(), &RecordsState::settingsChanged, this, [this] {
        const Turn turn = turnOf(this->store().records()->settings());
        // The signal covers other settings too; comparing the four that alter the picture avoids
        // turning it again when, say, the video source changes.
        if (turn == m_turn)
            return;
        m_turn = turn;
        reapplyPicture();
    });
}

PictureIntake::Turn PictureIntake::turnOf(const DeskSettings &settings)
{
    return {settings.rotation, settings.flipV, settings.flipH, settings.sharpen};
}

// Defined here, where Hosts is a complete type, which its unique_ptr needs in order to delete it.
PictureIntake::~PictureIntake() = default;

void PictureIntake::arrive(const QByteArray &jpeg) const
{
    arrive(*m_arrival, jpeg);
}

// May run on the transport thread, so it uses nothing outside the Arrival it is given. Each frame
// is counted, even one that is not decoded now. When offer declines, no decode starts here;
// acceptDecoded collects a held frame once the current one is done.
void PictureIntake::arrive(Arrival &arrival, const QByteArray &jpeg)
{
    const double received = double(arrival.clock.elapsedMs()) / 1000.0;
    arrival.ingress.increment();
    if (arrival.inbox.offer(jpeg, received))
        arrival.decoder->decode(jpeg, received);
}

void PictureIntake::bootStep(BootStep step)
{
    if (step == BootStep::VideoSource)
        VideoSourceApply::boot(*m_hosts);
}

QCoro::Task<> PictureIntake::saveVideoSource(QString pending)
{
    return VideoSourceApply::save(*m_hosts, std::move(pending));
}

double PictureIntake::now() const
{
    return double(store().clock().elapsedMs()) / 1000.0;
}

qint64 PictureIntake::ingress() const
{
    return m_arrival->ingress.value();
}

void PictureIntake::acceptDecoded(std::optional<QImage> image, const QByteArray &jpeg, double received)
{
    SessionStore &s = store();
    if (s.records()->settings().videoSource.startsWith(QLatin1String("cam:")) && m_camera->running()) {
        // The local camera is the picture: phone frames are not shown.
        m_arrival->inbox.reset();
        return;
    }
    if (image) {
        accept(*image, jpeg, received);
    } else {
        LiveProof::status(QStringLiteral("jpeg_decode_fail bytes=") + QString::number(jpeg.size()));
        s.chat()->setStatusLine(QuestionStill::previewFailNote);
        s.link()->setLinkStatus(QuestionStill::previewFailNote);
    }
    // A failed decode must reach this line as well: complete() closes the current frame and hands
    // over the one held meanwhile, which starts the next decode. Skipping it would leave the held
    // frame lying.
    if (std::optional<FrameInbox::Held> next = m_arrival->inbox.complete())
        m_arrival->decoder->decode(std::move(next->jpeg), next->received);
}

// Ends only the marks of an import. The frame on show stays until the caller publishes the next
// one.
void PictureIntake::endImport()
{
    SessionStore &s = store();
    if (!s.link()->staticImportActive() && !s.picture().staticImportFrame)
        return;
    s.link()->setStaticImportActive(false);
    s.picture().staticImportFrame.reset();
}

void PictureIntake::accept(const QImage &image, const std::optional<QByteArray> &jpeg, std::optional<double> received)
{
    SessionStore &s = store();
    // While a multi-page capture runs on an imported picture, live frames must not push the import
    // away.
    if (s.hands()->multiShot().active && s.link()->staticImportActive())
        return;
    endImport();
    const DeskSettings &settings = s.records()->settings();
    const qint64 rotation = settings.rotation;
    const bool flipV = settings.flipV;
    const bool flipH = settings.flipH;
    const bool sharpen = settings.sharpen;
    if (!needsWork(rotation, flipV, flipH, sharpen)) {
        // A frame shown as it is overtakes those still being turned: the new token makes their
        // replies fail the check below, and the waiting frame, being older, is dropped.
        ++s.picture().liveOrientToken;
        m_orientWaiting.reset();
        finishAccept(image, image, jpeg, received);
        return;
    }
    // At most two pictures are turned at once and only the newest frame waits for them: frames
    // that come faster than the turning must neither queue without end nor drop every
    // finished picture for the next.
    if (m_orientsRunning >= orientsAtOnce) {
        // Overwrites a frame that already waits: with 1 and 2 being turned, 3 waits until 4 takes
        // its place, and 3 is never shown.
        m_orientWaiting = Waiting{image, jpeg, received};
        return;
    }
    ++m_orientsRunning;
    const qint64 token = s.picture().liveOrientToken;
    // The token ties the result to the settings it was made with, the order to its place in the
    // stream. If frames 5 and 6 are turned together and 6 is done first, 5 comes back with 5 < 6
    // and is dropped.
    const quint64 order = ++m_orientOrder;
    // Turning and sharpening a frame takes milliseconds: off the main thread.
    runOffMain(
        this, [image, rotation, flipV, flipH, sharpen] { return liveOriented(image, rotation, flipV, flipH, sharpen); },
        [this, token, order, image, jpeg, received](QImage shown) {
            // The place is freed and the waiting frame started before the checks below, so a
            // dropped result does not block the next. That accept may publish at once if the
            // settings no longer ask for work; it then moves the token on, and this older result
            // is dropped.
            --m_orientsRunning;
            if (std::optional<Waiting> next = std::exchange(m_orientWaiting, std::nullopt))
                accept(next->image, next->jpeg, next->received);
            // Dropped when the picture was turned anew meanwhile (a new rotation, a frame shown
            // as it is) or a newer frame is on the board already.
            if (store().picture().liveOrientToken != token || order < m_orientShown)
                return;
            m_orientShown = order;
            finishAccept(image, shown, jpeg, received);
        });
}

QImage PictureIntake::orientedForPreview(const QImage &picture, bool sample) const
{
    const DeskSettings &settings = store().records()->settings();
    if (!sample)
        return liveOriented(picture, settings.rotation, settings.flipV, settings.flipH, settings.sharpen);
    // The sample page and imports stay upright at 180 and are never mirrored.
    const int n = quarterDegrees(settings.rotation);
    // A setting of 90 or 270 turns the sample page; 180, and an odd value such as 45, gives 0. An
    // import gets 0 whatever the setting.
    const int turn = store().link()->staticImportActive() || (n != 90 && n != 270) ? 0 : n;
    if (turn == 0 && !settings.sharpen)
        return picture;
    const QImage turned = StillTurn::apply(picture, turn, false, false);
    return settings.sharpen ? sharpenedOr(turned) : turned;
}

void PictureIntake::finishAccept(const QImage &raw, const QImage &shown, const std::optional<QByteArray> &jpeg,
                                 std::optional<double> received)
{
    SessionStore &s = store();
    LinkState &link = *s.link();
    // Repeated from accept, as an import may have come in while this frame was being turned.
    endImport();
    s.picture().pictureSource = raw;
    link.setFrame(shown);
    const double published = now();
    link.setFrameWidth(shown.width());
    link.setFrameHeight(shown.height());
    // Has to be tested before usingSample is cleared below. Only the first live picture after the
    // sample page drops the quad, which belonged to that page; later ones keep the quad live
    // detection found.
    if (link.usingSample()) {
        s.hands()->setPaperQuad(std::nullopt);
        m_livePaperSeenAt.reset();
    }
    link.setUsingSample(false);
    link.setPictureStale(false);
    // Set before watchStale, which does nothing without a time of the last live picture.
    m_lastLiveAt = published;
    watchStale();

    // The rate is simply the number of pictures in the window, which works because the window is
    // one second. Pictures at 0.0, 0.4, 0.8 and 1.2 leave three at 1.2, so the rate is 3.
    m_frameTimes.push_back(published);
    while (!m_frameTimes.empty() && published - m_frameTimes.front() > fpsWindow)
        m_frameTimes.pop_front();
    link.setFps(double(m_frameTimes.size()));
    link.setLatencyMs(DisplayLag::milliseconds(received, published));
    link.setUsbDeviceSeen(true);
    ++s.picture().liveFrames;

    const bool failed = QuestionStill::previewFailed(StillMarks::preview(shown));
    const QString note = failed ? QuestionStill::previewFailNote
                                : QStringLiteral("实拍 %1×%2").arg(shown.width()).arg(shown.height());
    link.setLinkStatus(note);
    // Written only to report a failure or to take that report back, so other messages in the
    // status line survive good frames.
    if (failed || s.chat()->statusLine() == QuestionStill::previewFailNote)
        s.chat()->setStatusLine(note);

    if (published - m_lastProof > frameLineEvery) {
        m_lastProof = published;
        traceFrame(raw, shown, jpeg, published);
    }
    noteHands(shown, published);
    Q_EMIT livePicture(shown, jpeg);
    notePaper(shown, published);
    if (s.records()->settings().autoCut)
        scheduleCut();
    m_clarity->tick(shown, false);
}

void PictureIntake::traceFrame(const QImage &raw, const QImage &shown, const std::optional<QByteArray> &jpeg,
                               double)
{
    const int longSide = std::max(raw.width(), raw.height());
    const int shortSide = std::min(raw.width(), raw.height());
    // Uses the long and short side, so an upright picture counts too. 1920x1080 and 1600x900 give
    // 1, 1280x720 and 2560x1440 give 0.
    const bool about1080 = longSide >= 1600 && longSide <= 1920 && shortSide >= 900;
    LiveProof::appendLocked(QStringLiteral("sample=0 shown=%1x%2 jpeg=%3x%4 frames=%5 in=%6 jpeg_bytes=%7 about1080=%8 lag_ms=%9\n")
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(raw.width())
                                .arg(raw.height())
                                .arg(store().picture().liveFrames)
                                .arg(m_arrival->ingress.value())
                                .arg(jpeg ? jpeg->size() : 0)
                                .arg(about1080 ? 1 : 0)
                                .arg(QString::asprintf("%.1f", store().link()->latencyMs())));
    if (jpeg)
        DebugPictures::write(QStringLiteral("zizivizo-live.jpg"), *jpeg);
}

void PictureIntake::noteHands(const QImage &picture, double at)
{
    SessionStore &s = store();
    // One picture at a time: the flag stays up until the worker answers, and frames in between are
    // skipped, not queued.
    if (s.picture().seeingHands)
        return;
    const bool busy = s.hands()->draft().has_value() || s.hands()->handCount() > 0;
    // A hand in view or an open draft shortens the gap from 80 to 33 ms: a picture 50 ms after the
    // last one is submitted when busy and skipped when idle.
    if (at - m_lastHandsAt < (busy ? handsWhileBusy : handsWhileIdle))
        return;
    HandWorker &worker = s.handWorker();
    if (!m_handsWired) {
        // The worker (and its models) starts with the first live picture, not with the session.
        m_handsWired = true;
        connect(&worker, &HandWorker::handsFound, this, [this](const QList<Hand21> &hands, quint64 generation) {
            // An answer to an earlier submission is ignored and leaves seeingHands up, as the
            // newest one is still being worked on.
            if (generation != m_handGeneration)
                return;
            store().picture().seeingHands = false;
            m_clarity->apply(m_clarity->machine().onHands(now(), int(hands.size())));
            // Carries the time the picture was published, not the time of this answer, which comes
            // later by the length of the detection.
            Q_EMIT handsTracked(hands, m_handsPictureAt);
        });
    }
    s.picture().seeingHands = true;
    m_lastHandsAt = at;
    m_handsPictureAt = at;
    worker.submit(picture, ++m_handGeneration);
}

void PictureIntake::notePaper(const QImage &picture, double at)
{
    SessionStore &s = store();
    if (s.link()->usingSample() || s.link()->cameraPoseBusy() || s.hands()->draft() || s.picture().mouseDrag
        || s.picture().seeingPaper)
        return;
    if (at - m_lastPaperAt < paperEvery)
        return;
    // Raised before the worker starts and lowered in its reply, so two looks for paper never
    // overlap.
    s.picture().seeingPaper = true;
    m_lastPaperAt = at;
    runOffMain(
        this, [picture] { return PaperFinder::detect(picture); },
        [this](std::optional<PaperQuad> quad) {
            store().picture().seeingPaper = false;
            applyLivePaper(quad);
        });
}

void PictureIntake::applyLivePaper(const std::optional<PaperQuad> &quad)
{
    const double at = now();
    HandsState &hands = *store().hands();
    // Tested again here, since the sample page may have come back while the detection ran.
    if (store().link()->usingSample())
        return;
    if (quad && quad->isValid() && confidentLive(*quad)) {
        hands.setPaperQuad(quad);
        m_livePaperSeenAt = at;
        return;
    }
    // Only a quad live detection produced goes, and only after a second of misses.
    const std::optional<PaperQuad> &current = hands.paperQuad();
    if (!current || !confidentLive(*current))
        return;
    // Last seen at 10.0, a miss at 10.9 keeps the quad and one at 11.1 removes it. With no time
    // recorded, a quad in the live range goes at the first miss.
    if (m_livePaperSeenAt && at - *m_livePaperSeenAt <= paperSurvives)
        return;
    hands.setPaperQuad(std::nullopt);
    m_livePaperSeenAt.reset();
}

void PictureIntake::scheduleCut()
{
    // Frames that come during the delay do not restart it. Otherwise a steady stream would put the
    // cut off for ever.
    if (m_cutPending)
        return;
    LiveProof::status(QStringLiteral("cut schedule"));
    m_cutPending = true;
    m_config.later(cutDelayMs, [this] {
        m_cutPending = false;
        Q_EMIT cutDue();
    });
}

void PictureIntake::watchStale()
{
    // At most one look is pending, however many frames arrive; a look that finds the stream still
    // fresh asks for the next itself.
    if (m_staleLookPending || !m_lastLiveAt)
        return;
    m_staleLookPending = true;
    const double left = LinkRecovery::videoFreshLimit - (now() - *m_lastLiveAt);
    // Rounded up so as not to look just before the limit. With 1.2 s left the next look comes in
    // 500 ms, with 0.25 s left in 250 ms, and past the limit in 20 ms, which keeps the timer from
    // spinning.
    const int ms = std::clamp(int(std::ceil(left * 1000)), 20, staleLookMs);
    m_config.later(ms, [this] {
        m_staleLookPending = false;
        lookForStaleness();
    });
}

void PictureIntake::lookForStaleness()
{
    LinkState &link = *store().link();
    // Imports and the sample page are no stream; the phone's own board has a window of its own.
    if (!m_lastLiveAt || link.usingSample() || link.staticImportActive() || link.pictureStale())
        return;
    // The watch goes on only from here. The return above and the stale mark below both end it, and
    // the next live picture starts it again through finishAccept.
    if (link.phoneBoardActive() || !LinkRecovery::dropVideo(now() - *m_lastLiveAt)) {
        watchStale();
        return;
    }
    // The phone went away or stopped sending: the last picture stays, but nothing claims it
    // is live any more.
    link.setPictureStale(true);
    m_frameTimes.clear();
    link.setFps(0);
    link.setLatencyMs(0);
    link.setLinkStatus(HintBook::pictureStopped);
    LiveProof::status(QStringLiteral("picture stale"));
}

void PictureIntake::reapplyPicture()
{
    SessionStore &s = store();
    const std::optional<QImage> source = s.picture().pictureSource;
    if (!source)
        return;
    // Makes the replies of turns begun with the old settings fail their token check, so they
    // cannot replace the picture set below.
    ++s.picture().liveOrientToken;
    const QImage shown = orientedForPreview(*source, s.link()->usingSample() || s.link()->staticImportActive());
    s.link()->setFrame(shown);
    s.link()->setFrameWidth(shown.width());
    s.link()->setFrameHeight(shown.height());
    // Kept equal to the frame on show, as applyStaticImport left it.
    if (s.link()->staticImportActive())
        s.picture().staticImportFrame = shown;
}

void PictureIntake::clearStaticImport(bool restoreSample)
{
    SessionStore &s = store();
    if (!s.link()->staticImportActive() && !s.picture().staticImportFrame)
        return;
    s.link()->setStaticImportActive(false);
    s.picture().staticImportFrame.reset();
    // Without the sample page only the marks of the import go; the picture and its boxes stay as
    // they are.
    if (!restoreSample)
        return;
    LinkState &link = *s.link();
    link.setUsingSample(true);
    link.setFrame(std::nullopt);
    s.picture().pictureSource.reset();
    link.setFrameWidth(0);
    link.setFrameHeight(0);
    forgetPictureMarks();
    // Sent last, so a listener finds the old frame, its source and its marks already gone.
    Q_EMIT samplePageWanted();
}

void PictureIntake::forgetPictureMarks()
{
    SessionStore &s = store();
    HandsState &hands = *s.hands();
    hands.setPaperQuad(std::nullopt);
    // The time belongs to the quad and goes with it; an old one left here would let applyLivePaper
    // spare a later quad on the strength of paper from the former picture.
    m_livePaperSeenAt.reset();
    hands.setBoxes({});
    hands.setSelected(std::nullopt);
    s.picture().boxEdit.reset();
    hands.setHands({});
    hands.setHandCount(0);
    s.laserPointer().reset();
    hands.setLaser(std::nullopt);
    hands.setLaserTrail({});
    s.link()->setLatencyMs(0);
}

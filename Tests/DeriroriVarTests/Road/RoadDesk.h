#pragma once
#include "Support/LoopbackHttpServer.h"
#include "Support/SessionKit.h"

#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <memory>

class USBMux;

// The desk's wall and monotonic time, moved only by the test: a gesture's timeline is played
// on it. Read from any thread.
struct DeskTime {
    std::atomic<qint64> ms{0};
    const QDateTime start = QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    Clock clock{[this] { return start.addMSecs(ms.load()); }, [this] { return ms.load(); }};
    void moveTo(double seconds) { ms = qRound64(seconds * 1000); }
    DeskTime() = default;
    DeskTime(const DeskTime &) = delete; // clock reads this very object
    DeskTime &operator=(const DeskTime &) = delete;
};

// The phone clamped above the desk, on one of its two links: it streams preview frames of the
// question page and answers the desk's still request with a full-size photo of the same page.
class RoadPhone {
public:
    enum class Link { Cable, Wifi };
    static std::unique_ptr<RoadPhone> make(Link link);
    virtual ~RoadPhone() = default;

    // The desk's usbmuxd client, for a phone on the cable.
    [[nodiscard]] virtual USBMux *usb() { return nullptr; }
    // Called once the desk listens: a Wi-Fi phone dials in.
    virtual void reach(SessionStore &) {}
    // One "HV01" frame to the desk; false while no picture channel is up.
    virtual bool sendFrame(const QByteArray &jpeg) = 0;
    // Answers what the desk asked on the control channel since the last call.
    virtual void serve() {}
    // The still requests the desk sent so far.
    [[nodiscard]] virtual int stillAsks() = 0;
};

// The records of a desk a pupil set up earlier, by file name in the data root: the own model
// at the provider on that port, an upright picture, the setup and opening guides done.
[[nodiscard]] QList<QPair<QString, QByteArray>> pupilRecords(quint16 providerPort);

// A streamed model answer in three pieces, as the provider writes it.
[[nodiscard]] HttpResponse streamedAnswer(const QString &text);
// What the tutor answers; long enough that no rewrite is asked for.
[[nodiscard]] QString tutorAnswer();

// The desk as the app opens it, offscreen, over records a pupil left: the own model key in the
// keyring, the own model provider (a loopback server streaming the tutor's answer) and an
// upright picture. Its time is the test's. Open it under ASSERT_NO_FATAL_FAILURE.
class RoadDesk {
public:
    // secrets: where the desk keeps keys; the kit's in-memory store unless given.
    explicit RoadDesk(RoadPhone &phone, std::unique_ptr<SecretStore> secrets = nullptr);
    ~RoadDesk();

    void open();
    // A desk opened for the first time: no key, no account, the catalogue on, the setup guide
    // and the start page up; only the picture's upright record is there. The first-run vendor
    // is the provider, which answers the key test and the questions.
    void openFresh();
    // Clicks an item of the desk window in its middle; types into a field after a click.
    void click(const QString &name);
    void type(const QString &name, const QString &text);
    // Sends preview frames until the board shows the phone's picture.
    void showPhonePicture();
    // The item of that name in the desk window.
    [[nodiscard]] QQuickItem *item(const QString &name) const;
    // A picture-normalised point in window coordinates, where the board shows it.
    [[nodiscard]] QPointF onPicture(QPointF unit) const;
    // The text the drawer's newest answer bubble shows, as a pupil reads it, or nothing while
    // there is none.
    [[nodiscard]] QString answerShown() const;
    // Keeps the phone answering while the desk works, until done() holds. The limit is only
    // there to end a stuck run: a machine busy with other tests may take long.
    bool serveUntil(const std::function<bool()> &done, int timeoutMs = 90000);
    [[nodiscard]] QStringList trace(const QString &prefix) const;

    RoadPhone &phone;
    DeskTime time;
    SessionKit kit;
    LoopbackHttpServer provider;
    std::unique_ptr<SessionStore> session;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

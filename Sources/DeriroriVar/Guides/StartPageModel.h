#pragma once
#include "DeskShell/StartList.h"
#include "Guides/StartRows.h"
#include "Session/SessionController.h"
#include "Session/SessionDelay.h"
#include "Session/StateProperty.h"
#include "Transport/AndroidAdb.h"
#include "Transport/PhonePick.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class DeskPresenceGreeter;
class QSettings;

// What the start page reaches besides the session; tests put in their own.
struct StartPageHooks {
    // The serials of the USB iPhones, asked off the main thread. Empty: the stream desk's
    // usbmuxd client, and none without one.
    std::function<QStringList()> iphoneSerials;
    // How adb runs for the scan. Empty: the system's adb.
    std::optional<AndroidAdb> adb;
    // Opens a help page. Empty: the desktop's default browser.
    std::function<void(const QUrl &url)> openUrl;
    // Where the remembered phones live; null: the app's user defaults.
    QSettings *defaults = nullptr;
    // Runs each 0.5 s tick. Empty: a timer.
    SessionDelay after;
};

// The page over the desk window from launch until the picture arrives: it ends the boot phase,
// lists the phones that can serve as the desk camera (USB iPhones through usbmuxd, Android
// phones through adb, by cable or wireless debugging) with the ones seen before (at most 12,
// in the user defaults), the three ways to connect and a hint, serves the phone the pupil
// picks and says how that went, and steps aside within 0.5 s of the picture arriving. Scans
// run off the main thread, one at a time, only while the page shows. Main thread.
class StartPageModel : public SessionController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one per session")
    STATE_PROPERTY(bool, bootDone, setBootDone, false)
    STATE_PROPERTY(bool, visible, setVisible, false)
    STATE_PROPERTY(QString, hint, setHint)
    STATE_PROPERTY(QString, status, setStatus)
    Q_PROPERTY(StartRows *deviceRows READ deviceRows CONSTANT)
    Q_PROPERTY(StartRows *methodRows READ methodRows CONSTANT)
    // "v" and this build's version.
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    static constexpr std::chrono::milliseconds tickEvery{500};
    // A picture younger than this means the desk is linked.
    static constexpr qint64 linkedWithinMs = 1500;
    // No picture this long after a pick: the hint on the phone's device list.
    static constexpr qint64 pickPatienceMs = 6000;
    // Every fourth tick rescans: every 2 s.
    static constexpr qint64 ticksPerLook = 4;

    inline static const QString goneStatus = QStringLiteral("这台手机刚刚不在了，请重新插上或打开voze。");
    inline static const QString slowStatus =
        QStringLiteral("还没连上。手机上如果停在设备清单，点「电脑来算 · 数据线」也可以。");
    inline static const QString asideLine = QStringLiteral("status start page: the picture is here, stepping aside\n");

    explicit StartPageModel(SessionStore &store);
    ~StartPageModel() override;

    void setHooks(StartPageHooks hooks);
    bool handleKey(const QKeyEvent &event) override;

    [[nodiscard]] StartRows *deviceRows() { return &m_deviceRows; }
    [[nodiscard]] StartRows *methodRows() { return &m_methodRows; }
    [[nodiscard]] const QList<StartList::DeviceRow> &devices() const { return m_devices; }
    [[nodiscard]] const QList<StartList::MethodRow> &methods() const { return m_methods; }
    [[nodiscard]] static QString version();
    [[nodiscard]] bool looking() const { return m_looking; }
    [[nodiscard]] bool autoHide() const { return m_autoHide; }

    // The overlay appeared: follows the desk's picture and starts greeting the phones; once.
    Q_INVOKABLE void start();
    // The boot animation ended: the page shows, with a first scan, unless the picture is here.
    Q_INVOKABLE void bootFinished();
    // Ends the boot phase with the page away and no scan, as a boot that ends on the picture
    // does: a desk opened straight onto its board.
    void bootAside();
    // The board's status chips: the page again, staying until dismissed.
    Q_INVOKABLE void reopen();
    // A phone row's click, connect pill or menu: serves the live phone of this row key.
    Q_INVOKABLE void connectPhone(const QString &key);
    // Forgets the remembered phone of this row key; a live one comes back at once.
    Q_INVOKABLE void remove(const QString &key);
    // A method row's "怎么连": the help page of the topic in the browser.
    Q_INVOKABLE void help(const QString &topic);
    // The desk gets its picture: the phone board shows, or a camera picture came within 1.5 s.
    [[nodiscard]] bool linked() const;
    // One 0.5 s step while the page shows: step aside, the slow-pick hint, a rescan.
    void tick();
    // A scan in the background; nothing while one runs.
    void look();
    // A scan's phones, in scan order.
    void apply(const QList<PhonePick::Phone> &phones);

    // "iphone:" + serial; "android:" + hardware serial, or the adb serial without one.
    [[nodiscard]] static QString key(const PhonePick::Phone &phone);
    // ["usbmux"], ["lan"] for wireless debugging, else ["adb"].
    [[nodiscard]] static QStringList links(const PhonePick::Phone &phone);
    [[nodiscard]] static QList<StartList::Known> loadKnown(const QSettings &defaults);
    static void saveKnown(QSettings &defaults, const QList<StartList::Known> &known);
    // The help page of a topic under the product's public base; invalid when it does not form.
    [[nodiscard]] static QUrl helpUrl(const QString &publicBase, const QString &topic);

Q_SIGNALS:
    void rowsChanged();
    void scanned(); // a scan's result is in the rows

private:
    [[nodiscard]] QSettings &defaults();
    [[nodiscard]] qint64 nowMs() const;
    [[nodiscard]] double nowSeconds() const;
    [[nodiscard]] QString pickedSerial() const;
    void publish(const QList<StartList::DeviceRow> &devices, const QList<StartList::MethodRow> &methods);
    void pictureMoved();
    void startTicking();
    void scheduleTick(quint64 epoch);

    StartPageHooks m_hooks;
    std::unique_ptr<QSettings> m_ownDefaults;
    std::unique_ptr<DeskPresenceGreeter> m_greeter;
    StartRows m_deviceRows;
    StartRows m_methodRows;
    QList<StartList::DeviceRow> m_devices;
    QList<StartList::MethodRow> m_methods;
    QList<PhonePick::Phone> m_live;
    bool m_started = false;
    bool m_looking = false;
    bool m_autoHide = true;
    std::optional<qint64> m_lastFrameAt; // monotonic ms
    std::optional<qint64> m_askedAt;     // monotonic ms
    qint64 m_tickCount = 0;
    quint64 m_tickEpoch = 0; // a later start of the ticks retires the earlier chain
    bool m_ticking = false;
};

#pragma once
#include "Gestures/BoxGestureGate.h"
#include "Gestures/ChatGestureMachine.h"
#include "Gestures/GestureEngine.h"
#include "Gestures/LaserPointer.h"
#include "Imaging/HandDetector.h"
#include "Platform/SeparateViewer.h"
#include "Pose/PoseEntry.h"
#include "Records/SettingsStore.h"
#include "Session/ChatState.h"
#include "Session/CropqConsent.h"
#include "Session/HandsState.h"
#include "Session/LinkState.h"
#include "Session/ParentState.h"
#include "Session/PhoneHooks.h"
#include "Session/RecordsState.h"
#include "Session/SessionController.h"
#include "Session/SessionEvents.h"
#include "Session/SessionPlain.h"
#include "Session/SessionRecords.h"
#include "Session/SheetsState.h"
#include "Session/StudyProcessServiceConfig.h"
#include "Session/VoiceState.h"
#include "Support/Clock.h"
#include "Support/Places.h"
#include "Transport/PageServer.h"
#include "Transport/ParentDesk.h"
#include "Transport/ParentListener.h"
#include "Transport/StreamDesk.h"
#include "Voice/ModelKeyPush.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class DeskServices;
class HandWorker;
class SessionSleepHold;
class SleepInhibitor;
class PhonePick;
class USBMux;
class QWindow;

// What the session is built with besides the desk's services; tests move the data root, the
// ports and the clock and swap the platform parts.
struct SessionStoreConfig {
    QString root; // the desk's data root; empty: DeskFiles::root()
    Clock clock = Clock::system();
    EnvMap env = Places::processEnvironment();
    USBMux *usb = nullptr; // the usbmuxd client, when there is one
    // The phone pick: when given, the stream desk makes its own USB client and adb forwarding
    // for the phone it names (usb is then not used). It must outlive the session.
    PhonePick *pick = nullptr;
    StreamDeskConfig stream;
    PageServerConfig pages;
    // What keeps the machine awake; empty: logind on the system bus.
    std::function<std::unique_ptr<SleepInhibitor>()> inhibitor;
    // Runs the old display agent's retirement commands; empty: the real commands.
    SeparateViewer::Runner viewerRunner;
    HandDetector::Options hands;
    // Shows a folder in the file browser; empty: the desktop's own opener.
    std::function<void(const QString &folder)> openFolder;
    StudyProcessServiceConfig study;
    // Where the parent pages listen; empty plan: from the parent record's last port.
    ParentListenerConfig parentListen;
    // Queue boot("init") when the store is made, as the app does; tests boot by hand.
    bool bootWhenIdle = true;
    // What the phone features reach besides the store; tests put their timers and fakes in.
    PhoneControlHooks phoneControl;
    PhoneConnectHooks phoneConnect;
};

// The one session of the desk: its published state in small state objects by concern, its
// features as controllers, one boot, and the only road by which the phone, the cable and the
// parent link reach it (the transport's callbacks, hopped onto the main thread). Lives on the
// main thread; the app makes one and hands it to whoever needs it (views get it as "session").
class SessionStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the app")
    Q_PROPERTY(RecordsState *records READ records CONSTANT)
    Q_PROPERTY(LinkState *link READ link CONSTANT)
    Q_PROPERTY(HandsState *hands READ hands CONSTANT)
    Q_PROPERTY(ChatState *chat READ chat CONSTANT)
    Q_PROPERTY(VoiceState *voice READ voice CONSTANT)
    Q_PROPERTY(SheetsState *sheets READ sheets CONSTANT)
    Q_PROPERTY(ParentState *parent READ parentState CONSTANT)
    Q_PROPERTY(CropqConsent *cropq READ cropq CONSTANT)

public:
    using Config = SessionStoreConfig;

    // Takes the loaded records (and the settings store that read them, else makes one); makes
    // every owned part and the controllers without starting
    // anything (no socket, thread, timer or trace line).
    SessionStore(DeskServices &services, SessionRecords records, Config config = {}, QObject *parent = nullptr);
    ~SessionStore() override;
    // Loads the records from config.root, then makes the store.
    [[nodiscard]] static QCoro::Task<std::unique_ptr<SessionStore>> open(DeskServices &services, Config config = {});

    // Published state.
    [[nodiscard]] RecordsState *records() { return &m_records; }
    [[nodiscard]] LinkState *link() { return &m_link; }
    [[nodiscard]] HandsState *hands() { return &m_hands; }
    [[nodiscard]] ChatState *chat() { return &m_chat; }
    [[nodiscard]] VoiceState *voice() { return &m_voice; }
    [[nodiscard]] SheetsState *sheets() { return &m_sheets; }
    [[nodiscard]] ParentState *parentState() { return &m_parentState; }
    // The crop-quality switch of the settings window.
    [[nodiscard]] CropqConsent *cropq() { return m_cropqConsent.get(); }

    // Unpublished state.
    [[nodiscard]] SessionPlain::Start &start() { return m_start; }
    [[nodiscard]] SessionPlain::Picture &picture() { return m_picture; }
    [[nodiscard]] SessionPlain::Chat &asks() { return m_asks; }
    [[nodiscard]] SessionPlain::Phone &phone() { return m_phone; }
    [[nodiscard]] SessionPlain::Speech &speech() { return m_speech; }
    [[nodiscard]] SessionPlain::Parent &parentPlain() { return m_parentPlain; }

    // Events of the phone, the cable, the parent link, and requests between features.
    [[nodiscard]] SessionEvents &events() { return m_events; }

    // Owned parts and the desk's services.
    [[nodiscard]] DeskServices &services() { return m_services; }
    [[nodiscard]] SettingsStore &settingsStore() { return *m_settingsStore; }
    [[nodiscard]] const QString &root() const { return m_root; }
    [[nodiscard]] const Clock &clock() const { return m_clock; }
    [[nodiscard]] const EnvMap &env() const { return m_env; }
    [[nodiscard]] StreamDesk &stream() { return *m_stream; }
    [[nodiscard]] PageServer &pages() { return *m_pages; }
    [[nodiscard]] ParentDesk &parentDesk() { return m_parentDesk; }
    [[nodiscard]] const ParentListenerConfig &parentListenConfig() const { return m_parentListen; }
    [[nodiscard]] GestureEngine &engine() { return m_engine; }
    [[nodiscard]] BoxGestureGate &boxGate() { return m_boxGate; }
    [[nodiscard]] LaserPointer &laserPointer() { return m_laserPointer; }
    [[nodiscard]] ChatGestureMachine &chatGesture() { return m_chatGesture; }
    [[nodiscard]] ModelKeyPushGate &modelKeyPushGate() { return m_modelKeyPushGate; }
    [[nodiscard]] PoseEntry &poseEntry() { return m_poseEntry; }
    [[nodiscard]] SessionSleepHold &sleepHold() { return *m_sleepHold; }
    // The one hand worker, made (and its thread started) on first use.
    [[nodiscard]] HandWorker &handWorker();

    // The controller of type T, or null.
    template <typename T>
    [[nodiscard]] T *controller() const
    {
        for (const auto &c : m_controllers)
            if (auto *found = qobject_cast<T *>(c.get()))
                return found;
        return nullptr;
    }
    // Adds a feature; made before boot (makeControllers, or a test). Returns it.
    template <typename T>
    T &addController(std::unique_ptr<T> controller)
    {
        T &added = *controller;
        m_controllers.push_back(std::move(controller));
        return added;
    }
    // Sets the frame arrival step, which runs on the transport's thread for every picture;
    // before boot only.
    void setFrameArrival(std::function<void(const QByteArray &jpeg)> arrival);

    // Once, whichever caller is first: "init" (queued by the constructor), "launch" (the
    // app), "appear" (the window). Later calls do nothing.
    Q_INVOKABLE void boot(const QString &tag);
    // The desk window the key being handled came to; none between keys.
    [[nodiscard]] QWindow *keyTarget() const { return m_keyTarget; }

    // The record to write to "settings.json": the live settings, except that during a hear
    // test the routes of before the test are kept.
    [[nodiscard]] DeskSettings settingsForDisk() const;
    // Writes settingsForDisk(), then raises settingsSaved. Whether the file was written.
    QCoro::Task<bool> saveSettings();

    // Sends a staged question shot with what was typed (the solve prompt when nothing was):
    // the staged-shot road takes it from there (stagedShotSend). Returns at once.
    void sendStagedShot(const QByteArray &jpeg, const QString &typed);
    // Shows the boxes hidden while drawing again; traced once per drawing.
    void finishDrawChrome();
    // Opens "FireShots" or "VornFires" in the data root (made when missing) in the file
    // browser; any other name does nothing.
    void revealShotFolder(const QString &name);

    // Forgets the running picture solve: a new imageSolveToken, no queued solve, no grade
    // notice.
    void retireImageSolve();
    // Brings the gesture engine's thresholds in line with settings.gesturePreset.
    void syncGestureTuning();
    // Whether a gesture box may be committed now; a refusal is traced and shown.
    [[nodiscard]] bool gestureGateAllows();

private:
    void makeControllers(const Config &config);
    void runStep(BootStep step);
    void wireNetwork();
    void wireParentDesk();
    void wireStream();
    void chatOpenChanged();

    DeskServices &m_services;
    const QString m_root;
    const Clock m_clock;
    const EnvMap m_env;
    std::unique_ptr<SettingsStore> m_settingsStore;

    RecordsState m_records{this};
    LinkState m_link{this};
    HandsState m_hands{this};
    ChatState m_chat{this};
    VoiceState m_voice{this};
    SheetsState m_sheets{this};
    ParentState m_parentState{this};
    SessionEvents m_events{this};
    std::unique_ptr<CropqConsent> m_cropqConsent;

    SessionPlain::Start m_start;
    SessionPlain::Picture m_picture;
    SessionPlain::Chat m_asks;
    SessionPlain::Phone m_phone;
    SessionPlain::Speech m_speech;
    SessionPlain::Parent m_parentPlain;
    bool m_chatWasOpen = false;

    BoxGestureGate m_boxGate;
    LaserPointer m_laserPointer;
    ChatGestureMachine m_chatGesture;
    ModelKeyPushGate m_modelKeyPushGate;
    PoseEntry m_poseEntry;
    GestureEngine m_engine;
    ParentDesk m_parentDesk;
    std::unique_ptr<SessionSleepHold> m_sleepHold;
    SeparateViewer::Runner m_viewerRunner;
    HandDetector::Options m_handOptions;
    std::function<void(const QString &)> m_openFolder;
    ParentListenerConfig m_parentListen;
    std::unique_ptr<HandWorker> m_handWorker;
    std::function<void(const QByteArray &)> m_frameArrival;
    std::unique_ptr<PageServer> m_pages;
    std::unique_ptr<StreamDesk> m_stream; // after what its callbacks reach: ended first
    QObject *m_keyMonitor = nullptr;      // a child; the application's event filter
    QWindow *m_keyTarget = nullptr; // set only while a key is handled

    // Last, so they go first and never see a part of the store gone.
    std::vector<std::unique_ptr<SessionController>> m_controllers;
};

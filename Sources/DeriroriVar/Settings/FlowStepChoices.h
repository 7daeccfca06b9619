#pragma once
#include "Services/AccountProvidersSync.h"
#include "Support/AsyncLock.h"
#include "Voice/VoiceModelTab.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QSettings;
class SessionStore;
struct DeskSettings;

// What the flow card reads and changes of this computer besides the session; tests put in
// their own.
struct FlowStepParts {
    std::function<QList<VoiceModelTab::Device>()> inputDevices;  // empty: MacAudioDeviceList
    std::function<QList<VoiceModelTab::Device>()> outputDevices; // empty: MacAudioDeviceList
    std::function<void(const QString &uniqueID)> useInput;       // empty: MacAudioDeviceList
    // "＋ 新增": the account's personal-models page. Empty: the settings window's account pages
    // open it.
    std::function<void()> openPersonalModels;
    // Where the remembered device names live; null: the app's user defaults.
    QSettings *defaults = nullptr;
};

// The choice rules of the voice and model flow card: a picked entry of one of the five steps
// turned into the session's settings (routes through the voice route's cascade, which saves),
// the capability catalogue's selection and the account's provider pick; the language-model
// fields kept in line with the catalogue and the sign-in; the personal models offered and the
// devices remembered by name. Holds the card's state these rules share (device lists,
// remembered names, personal choices, the menus' epoch). The catalogue and account steps
// take turns in the order they were asked for. Main thread.
class FlowStepChoices : public QObject {
    Q_OBJECT
public:
    inline static const QString inputNameKey = QStringLiteral("zizivizo.voice.inputName");
    inline static const QString inputUIDKey = QStringLiteral("zizivizo.voice.inputUID");
    inline static const QString outputNameKey = QStringLiteral("zizivizo.voice.outputName");

    explicit FlowStepChoices(SessionStore &store, QObject *parent = nullptr);
    ~FlowStepChoices() override;

    void setParts(FlowStepParts parts) { m_parts = std::move(parts); }

    [[nodiscard]] const QList<AccountProvidersSync::Choice> &personal() const { return m_personal; }
    // Absent until the first read.
    [[nodiscard]] const std::optional<QList<VoiceModelTab::Device>> &inputs() const { return m_inputs; }
    [[nodiscard]] const std::optional<QList<VoiceModelTab::Device>> &outputs() const { return m_outputs; }
    [[nodiscard]] QString inputName() const { return m_inputName; }
    [[nodiscard]] QString outputName() const { return m_outputName; }
    // Only grows; the menus are rebuilt when it does.
    [[nodiscard]] int pickerEpoch() const { return m_pickerEpoch; }

    // Reads this computer's microphones and speakers.
    void readDevices();

    void applyMic(const QString &id);
    void applySpeaker(const QString &id);
    QCoro::Task<> applyASR(QString id);
    QCoro::Task<> applyTTS(QString id);
    QCoro::Task<> applyLLM(QString id);
    // "切回系统保底": the catalogue's fallback and the system model.
    QCoro::Task<> failover();
    // "＋ 新增" in any service menu: no setting changes, the menus snap back and the personal
    // models page opens.
    void addModel();

    // A personal pick of the catalogue becomes the preset; the account's own model is kept.
    QCoro::Task<> syncPresetFromCapabilityHub();
    // A signed-out desk never keeps an account provider as its language model.
    void resetLoggedOutLLMSettings();
    // The remembered names, the language model aligned with the sign-in, the personal list.
    QCoro::Task<> reloadSavedNames();
    QCoro::Task<> reloadPersonal();

    // The model name the card reports: a name of the system family reads as the default model.
    // ("deepseek", "deepseek-chat") -> default; ("acct-1", " m ") -> "m".
    [[nodiscard]] static QString shownModel(const DeskSettings &settings);
    [[nodiscard]] QString shownModel() const;

Q_SIGNALS:
    // Any of the state above changed.
    void changed();

private:
    [[nodiscard]] bool live() const { return !m_store.isNull(); }
    [[nodiscard]] const DeskSettings &settings() const;
    void cascade(const QString &field, const QString &value);
    void systemModelDefaults();
    void setPreset(const QString &preset);
    [[nodiscard]] QSettings &defaults();
    [[nodiscard]] static QString deviceName(const std::optional<QList<VoiceModelTab::Device>> &devices,
                                            const QString &id);
    QCoro::Task<> loadPersonal();
    QCoro::Task<> alignWithCatalogue();
    QCoro::Task<> remember(QString ident);

    QPointer<SessionStore> m_store;
    FlowStepParts m_parts;
    std::unique_ptr<QSettings> m_ownDefaults;
    AsyncLock m_turns;
    QList<AccountProvidersSync::Choice> m_personal;
    std::optional<QList<VoiceModelTab::Device>> m_inputs;
    std::optional<QList<VoiceModelTab::Device>> m_outputs;
    // A device list read before the sound server answered is read again once it has.
    bool m_devicesAgain = false; // following the sound server's lists
    QString m_inputName;
    QString m_outputName;
    int m_pickerEpoch = 0;
};

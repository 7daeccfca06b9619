#pragma once
#include "Session/SessionStore.h"
#include "Settings/SettingsViewState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class VoiceRoute;

// The settings window's voice and models page: the speaking and reply language (kept in the
// speech preferences file at once, outside the save bar), the account links, the tutor system
// prompt, and the voice devices group (the microphone and speaker ends of the voice route, its
// checks, the reading speed, automatic reading, the debug lines and the device and voice
// package tests). Route picks and the checks go through the session's voice route; the
// prompt and the two switches only edit the live settings. Main thread.
class VoicePageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(SettingsViewState *view READ view WRITE setView NOTIFY viewChanged)

    // [{value, title}]: "zh", "en", "both".
    Q_PROPERTY(QVariantList replyOptions READ replyOptions CONSTANT)
    // What the editor shows: the built-in prompt while the stored one is blank. A write stores
    // "" for a blank text or the built-in one (ends trimmed), else the text as typed.
    Q_PROPERTY(QString systemPrompt READ systemPrompt WRITE setSystemPrompt NOTIFY settingsChanged)
    Q_PROPERTY(QString promptCaption READ promptCaption CONSTANT)

    // Bound to the capture and playback pickers: a new value is written, then cascaded.
    Q_PROPERTY(QString audioInput READ audioInput WRITE setAudioInput NOTIFY settingsChanged)
    Q_PROPERTY(QString speakerRoute READ speakerRoute WRITE setSpeakerRoute NOTIFY settingsChanged)
    Q_PROPERTY(bool micEnabled READ micEnabled WRITE setMicEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool speakerEnabled READ speakerEnabled WRITE setSpeakerEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool audioRouteLocked READ audioRouteLocked NOTIFY settingsChanged)
    Q_PROPERTY(bool ttsCloud READ ttsCloud NOTIFY settingsChanged)
    Q_PROPERTY(QString inputStatus READ inputStatus NOTIFY settingsChanged)
    Q_PROPERTY(QString outputStatus READ outputStatus NOTIFY settingsChanged)
    Q_PROPERTY(QString micCaption READ micCaption NOTIFY settingsChanged)
    Q_PROPERTY(QString speakerCaption READ speakerCaption NOTIFY settingsChanged)
    Q_PROPERTY(QString breadcrumb READ breadcrumb NOTIFY settingsChanged)
    Q_PROPERTY(QString voiceSummary READ voiceSummary NOTIFY settingsChanged)
    Q_PROPERTY(double readRate READ readRate NOTIFY settingsChanged)
    // [{value, title}] of the reading speed menu around the current rate.
    Q_PROPERTY(QVariantList rateOptions READ rateOptions NOTIFY settingsChanged)
    // Choosing writes and saves at once.
    Q_PROPERTY(bool alwaysRead READ alwaysRead WRITE setAlwaysRead NOTIFY settingsChanged)
    // "听：没在听 · 读：正在读"
    Q_PROPERTY(QString hearLine READ hearLine NOTIFY voiceChanged)
    Q_PROPERTY(QStringList inputNames READ inputNames NOTIFY devicesChanged)
    Q_PROPERTY(QString readingTitle READ readingTitle NOTIFY devicesChanged)

public:
    explicit VoicePageModel(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] SettingsViewState *view() const { return m_view; }
    void setView(SettingsViewState *view);

    [[nodiscard]] static QVariantList replyOptions();
    [[nodiscard]] QString systemPrompt() const;
    void setSystemPrompt(const QString &text);
    // The prompt a stored text stands for in the editor, and what an edited text stores.
    [[nodiscard]] static QString shownPrompt(const QString &stored);
    [[nodiscard]] static QString storedPrompt(const QString &typed);
    [[nodiscard]] static QString promptCaption();

    [[nodiscard]] QString audioInput() const;
    void setAudioInput(const QString &value);
    [[nodiscard]] QString speakerRoute() const;
    void setSpeakerRoute(const QString &value);
    [[nodiscard]] bool micEnabled() const;
    void setMicEnabled(bool on);
    [[nodiscard]] bool speakerEnabled() const;
    void setSpeakerEnabled(bool on);
    [[nodiscard]] bool audioRouteLocked() const;
    [[nodiscard]] bool ttsCloud() const;
    [[nodiscard]] QString inputStatus() const;
    [[nodiscard]] QString outputStatus() const;
    [[nodiscard]] QString micCaption() const;
    [[nodiscard]] QString speakerCaption() const;
    [[nodiscard]] QString breadcrumb() const;
    [[nodiscard]] QString voiceSummary() const;
    [[nodiscard]] double readRate() const;
    [[nodiscard]] QVariantList rateOptions() const;
    [[nodiscard]] bool alwaysRead() const;
    void setAlwaysRead(bool on);
    [[nodiscard]] QString hearLine() const;
    [[nodiscard]] static QStringList inputNames();
    [[nodiscard]] static QString readingTitle();

    // A card file of qml/Settings that another page part provides ("VoiceFlowCard.qml"), or
    // "" while it is not built: its slot stays empty.
    Q_INVOKABLE [[nodiscard]] static QString cardFile(const QString &file);

    // Each time the page comes on screen: the weekly system key is fetched when missing or
    // stale.
    Q_INVOKABLE void appear();
    // Each time the language card comes on screen: both speech preferences from the file.
    Q_INVOKABLE void loadLanguage();
    // Each writes both preferences together.
    Q_INVOKABLE void chooseTranslate(bool on);
    Q_INVOKABLE void chooseReply(const QString &reply);
    Q_INVOKABLE void restorePrompt();

    Q_INVOKABLE void openPersonalModels();
    Q_INVOKABLE void openUsage();

    // "采集" or "播出" (any node the voice route knows).
    Q_INVOKABLE void probeNode(const QString &node);
    Q_INVOKABLE void restoreDefaults();
    Q_INVOKABLE void probePipeline();
    // The window and the session both go to the checkup tab.
    Q_INVOKABLE void openCheckup();
    Q_INVOKABLE void fullCheck();
    Q_INVOKABLE void refreshDevices();
    Q_INVOKABLE void toggleDebug();
    Q_INVOKABLE void chooseRate(double rate);
    Q_INVOKABLE void testComputerMic();
    Q_INVOKABLE void computerHearTest();
    Q_INVOKABLE void testPhoneMic();
    Q_INVOKABLE void testComputerDictation();
    Q_INVOKABLE void testPhoneASR();
    // The phone speaker ("手机喇叭试听。一二三四五。") or the phone's reading voice
    // ("手机朗读测试。一二三四五。").
    Q_INVOKABLE void phoneSpeakerTest();
    Q_INVOKABLE void phoneReadTest();

Q_SIGNALS:
    void sessionChanged();
    void viewChanged();
    void settingsChanged();
    void voiceChanged();
    void devicesChanged();

private:
    template <typename Fn>
    void edit(Fn &&change);
    [[nodiscard]] const DeskSettings *settings() const;
    [[nodiscard]] VoiceRoute *route() const;
    void pickRoute(const QString &field, const QString &value, QString DeskSettings::*member);

    QPointer<SessionStore> m_session;
    QPointer<SettingsViewState> m_view;
};

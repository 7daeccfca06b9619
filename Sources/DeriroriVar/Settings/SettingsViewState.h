#pragma once
#include "Imaging/VideoSourceBook.h"
#include "Pose/PoseDirs.h"
#include "Session/SessionStore.h"
#include "Session/StateProperty.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class SettingsEditSession;

// The settings window's own state, made afresh each time the window is shown (SettingsView.qml
// makes one), shared by its pages: the tab, the key capture, the picture page's pending
// source and auto-cut, the voice page's switches; and the window's actions — following the
// session's tab, the tab capsules, the bottom bar and the camera scan. Only autoWakePhone
// outlives the window (user default "zizivizo.autoWakePhone"). Main thread.
class SettingsViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    STATE_PROPERTY(int, tab, setTab, 0)
    // The action whose key is being captured; empty: none.
    STATE_PROPERTY(QString, capturing, setCapturing)
    STATE_PROPERTY(QString, pendingSource, setPendingSource)
    STATE_PROPERTY(QList<VideoSourceChoice>, sourceChoices, setSourceChoices)
    STATE_PROPERTY(bool, sourceTouched, setSourceTouched, false)
    STATE_PROPERTY(bool, sourceScanStarted, setSourceScanStarted, false)
    STATE_PROPERTY(bool, pendingAutoCut, setPendingAutoCut, false)
    STATE_PROPERTY(bool, showVoiceDebug, setShowVoiceDebug, false)
    STATE_PROPERTY(bool, translateZhToEn, setTranslateZhToEn, false)
    STATE_PROPERTY(QString, replyLanguage, setReplyLanguage, QStringLiteral("zh"))
    STATE_PROPERTY(bool, voiceDevicesExpanded, setVoiceDevicesExpanded, false)
    // The model key field: the stored key when the window opens, saved with the window's save
    // once the pupil has typed in it.
    STATE_PROPERTY(QString, keyField, setKeyField)
    STATE_PROPERTY(bool, keyFieldEdited, setKeyFieldEdited, false)
    Q_PROPERTY(bool autoWakePhone READ autoWakePhone WRITE setAutoWakePhone NOTIFY autoWakePhoneChanged)
    Q_PROPERTY(QString autoWakeStatus READ autoWakeStatus NOTIFY autoWakePhoneChanged)
    // [{id, title}] of sourceChoices, for the picker.
    Q_PROPERTY(QVariantList sourceRows READ sourceRows NOTIFY sourceChoicesChanged)
    // [{id, title, key}] of the visible tabs, in order.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY tabChanged)
    // The file of the current tab's page in qml/Settings, or empty when it is not built.
    Q_PROPERTY(QString pageFile READ pageFile NOTIFY tabChanged)
    // The spacing of the current page's column; -1: the page keeps its own.
    Q_PROPERTY(int pageSpacing READ pageSpacing NOTIFY tabChanged)

public:
    explicit SettingsViewState(QObject *parent = nullptr);
    ~SettingsViewState() override;

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);

    [[nodiscard]] bool autoWakePhone() const { return m_autoWakePhone; }
    // Stored in the user defaults at once.
    void setAutoWakePhone(bool on);
    [[nodiscard]] QString autoWakeStatus() const;
    [[nodiscard]] QVariantList sourceRows() const;
    [[nodiscard]] static QVariantList tabs();
    [[nodiscard]] QString pageTitle() const;
    [[nodiscard]] QString pageFile() const;
    [[nodiscard]] int pageSpacing() const;

    // The cameras the source scan lists; the computer's unless a test gives its own.
    void setCameras(std::shared_ptr<CameraDirectory> cameras) { m_cameras = std::move(cameras); }

    // Each time the window is shown: the displayed tab (written back when it differs), the
    // pending auto-cut and source from the settings, the placeholder rows, the edit session
    // begun, then the camera scan.
    Q_INVOKABLE void appear();
    // A tab capsule, or a page moving to another page: tab, then the session's tab.
    Q_INVOKABLE void selectTab(int id);
    // Once per window: lists the cameras and settles the picker's rows and pending source.
    Q_INVOKABLE void refreshSources();
    // The bottom bar ("✕" is "取消").
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void save();
    // The pupil typed in the key field.
    Q_INVOKABLE void editKey(const QString &text);
    Q_INVOKABLE void restoreAllDefaults();
    // The picture page's and the keyboard page's restore buttons.
    Q_INVOKABLE void restorePictureDefaults();
    Q_INVOKABLE void restoreShortcuts();
    // "屏幕" + ": ←" for "left"; any other word (none) gives ": —".
    Q_INVOKABLE QString arrowLabel(const QString &direction, const QString &title) const;
    [[nodiscard]] static QString arrowLabel(std::optional<PoseDir> direction, const QString &title);

    // What a camera scan makes of the picker: the rows, the pending source, and the trace
    // line of a saved camera that is gone (empty when none).
    struct Sources {
        QList<VideoSourceChoice> choices;
        QString pending;
        QString dropLine;
        bool operator==(const Sources &) const = default;
    };
    [[nodiscard]] static Sources afterScan(const VideoSourceBook::Scan &scan, const QString &pending, bool touched);
    inline static const QString phoneTitle = QStringLiteral("手机有线画面");

    // "rodaza.scroll.support": the window scrolls its page to the view named
    // "SupportFeedbackCard", bottom edge in view; nothing when the page has none.
    Q_INVOKABLE void scrollToSupport() { Q_EMIT supportScrollWanted(); }

Q_SIGNALS:
    void sessionChanged();
    void autoWakePhoneChanged();
    void supportScrollWanted();

private:
    [[nodiscard]] SettingsEditSession *edit() const;
    void followSessionTab();

    QPointer<SessionStore> m_session;
    std::shared_ptr<CameraDirectory> m_cameras;
    bool m_autoWakePhone = true;
};

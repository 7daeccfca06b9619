#pragma once
#include "Imaging/HandModels.h"
#include "Session/SessionStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The settings window's lab page: its four switches edit the live settings (a cancelled
// settings edit takes them back), the speech badge, the last kept-photo lines and the buttons
// that open the study-process page and the two photo folders.
class LabPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString gesturePreset READ gesturePreset WRITE setGesturePreset NOTIFY settingsChanged)
    Q_PROPERTY(bool boxAutoSend READ boxAutoSend WRITE setBoxAutoSend NOTIFY settingsChanged)
    Q_PROPERTY(bool fireShot READ fireShot WRITE setFireShot NOTIFY settingsChanged)
    Q_PROPERTY(bool watchFire READ watchFire WRITE setWatchFire NOTIFY settingsChanged)
    // [{value, title}] in the order of the presets.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    Q_PROPERTY(QString speechBadge READ speechBadge NOTIFY sessionChanged)
    // "已接入" only when the hand tracker loads its models; else what it found of them.
    Q_PROPERTY(QString handBadge READ handBadge NOTIFY handBadgeChanged)
    // What the gesture sensitivity does; where the hand models cannot be used, why no gesture
    // boxes and that the mouse does.
    Q_PROPERTY(QString presetNote READ presetNote NOTIFY handBadgeChanged)
    // The automatic sending's note; it points to the sensitivity only where gestures box.
    Q_PROPERTY(QString autoSendNote READ autoSendNote NOTIFY handBadgeChanged)
    // "FireShot " + the note of the last kept photo, "" before the first.
    Q_PROPERTY(QString fireShotLine READ fireShotLine NOTIFY notesChanged)
    Q_PROPERTY(QString watchShotLine READ watchShotLine NOTIFY notesChanged)
public:
    explicit LabPageModel(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);

    [[nodiscard]] QString gesturePreset() const;
    void setGesturePreset(const QString &preset);
    [[nodiscard]] bool boxAutoSend() const;
    void setBoxAutoSend(bool on);
    [[nodiscard]] bool fireShot() const;
    void setFireShot(bool on);
    [[nodiscard]] bool watchFire() const;
    void setWatchFire(bool on);
    [[nodiscard]] static QVariantList presets();
    [[nodiscard]] QString speechBadge() const;
    [[nodiscard]] QString handBadge() const;
    [[nodiscard]] QString presetNote() const;
    [[nodiscard]] QString autoSendNote() const;
    [[nodiscard]] QString fireShotLine() const;
    [[nodiscard]] QString watchShotLine() const;

    Q_INVOKABLE void openStudyProcess();
    // The study page gets a new address; parents scan its new code.
    Q_INVOKABLE void renewStudyAddress();
    Q_INVOKABLE void openShotFolder();
    Q_INVOKABLE void openWatchFolder();

Q_SIGNALS:
    void sessionChanged();
    void settingsChanged();
    void notesChanged();
    void handBadgeChanged();

private:
    template <typename Fn>
    void edit(Fn &&change);

    QPointer<SessionStore> m_session;
    HandModels::State m_handModels = HandModels::State::Checking;
};

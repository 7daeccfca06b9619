#pragma once
#include "Dialog/DialogSkills.h"
#include "Imaging/HandModels.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The buttons of the board's two help sheets (the shortcut and gesture cheat sheet, the
// keyboard pairing guide). Closing a sheet clears its session flag; the board's sheet follows
// the flag, so a sheet closed here or by the session's Esc does not open again. The cheat
// sheet's rows offer the talk key only where the computer lists a microphone and hand
// gestures only where the tracker loads the hand models and a picture streams, as the tips do.
class BoardGuides : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString guideTitle READ guideTitle NOTIFY guideRowsChanged)
    Q_PROPERTY(QStringList guideRows READ guideRows NOTIFY guideRowsChanged)
public:
    using QObject::QObject;

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] QString guideTitle() const;
    [[nodiscard]] QStringList guideRows() const;

    Q_INVOKABLE void closeGuide();
    Q_INVOKABLE void closeKeyboardGuide();
    // The keyboard sheet closes first, then the settings window opens on its keyboard page.
    Q_INVOKABLE void openKeyboardSettings();

    static constexpr int keyboardTab = 2;

Q_SIGNALS:
    void sessionChanged();
    void guideRowsChanged();

private:
    void readDesk();

    QPointer<SessionStore> m_session;
    DialogSkills::DeskMeans m_desk;
    HandModels::State m_handModels = HandModels::State::Checking;
};

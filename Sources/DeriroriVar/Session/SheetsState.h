#pragma once
#include "DeskShell/DeskPermissions.h"
#include "Session/StateProperty.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// Sheets, windows and guides: the settings window and its tab, the first-run key sheet, the
// setup guide, history, the usage and keyboard guides, the missing-permission line, and a
// sign-in link waiting for the pupil's answer.
class SheetsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the session")
    STATE_PROPERTY(bool, showSettings, setShowSettings)
    STATE_PROPERTY(bool, showFirstRunKey, setShowFirstRunKey)
    STATE_PROPERTY(bool, showSetupGuide, setShowSetupGuide)
    STATE_PROPERTY(qint64, setupGuideIndex, setSetupGuideIndex)
    STATE_PROPERTY(qint64, settingsTab, setSettingsTab)
    STATE_PROPERTY(bool, showHistory, setShowHistory)
    STATE_PROPERTY(bool, showGuide, setShowGuide)
    STATE_PROPERTY(bool, showKeyboardGuide, setShowKeyboardGuide)
    STATE_PROPERTY(bool, gestureHelpVisible, setGestureHelpVisible)
    STATE_PROPERTY(QString, shortcutNote, setShortcutNote)
    STATE_PROPERTY(bool, sawKeyboard, setSawKeyboard)
    // What the computer's input listing told at boot: a keyboard among its devices, or no
    // device at all (a virtual or remote screen), where a missing keyboard is not known.
    STATE_PROPERTY(bool, keyboardListed, setKeyboardListed)
    STATE_PROPERTY(bool, inputsUnlisted, setInputsUnlisted)
    STATE_PROPERTY(std::optional<DeskPermissionLine>, permissionLine, setPermissionLine)
    // The account a sign-in link names while it waits for the pupil's yes or no.
    STATE_PROPERTY(QString, heldAccount, setHeldAccount)

public:
    explicit SheetsState(QObject *parent = nullptr) : QObject(parent) {}
};

#pragma once
#include "Drawer/ChatBubbleKeys.h"
#include "Records/ChatMessage.h"
#include "Session/SessionController.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;
class QWindow;

// What the shortcuts run that other features own. Each is called only when set; the
// controller binds the ones whose features it finds, and tests put in their own.
struct ShortcutHooks {
    std::function<void(const QString &userPrompt)> solveSelected;
    std::function<bool()> hasAssistantBubbleForSpaceContinue;
    std::function<void()> continueStep; // from the latest reply
    std::function<void(bool send)> finishVoice;
    std::function<void()> toggleMute;
    std::function<void(bool down)> holdVoice;
    std::function<bool(const QKeyEvent &)> handleCommandHold;
    std::function<void()> cancelCommandHold;
    std::function<void()> switchModelRetry;
    std::function<void(ChatBubbleKey)> runChatBubbleKey;
    std::function<bool()> closeAllLayers; // whether anything was open
    std::function<void()> clearGesturePreparing; // without announcing "ready"
    std::function<void()> showImportPanel;       // clears importPanelOpen when it closes
    std::function<bool(const QKeyEvent &, const QString &token, bool typingInChat)> multiShotKey;
    // Ctrl+Q: the desk quits, from any of its windows.
    std::function<void()> quit;
    // The window the keys go to (the key window); empty: the application's focus window, or
    // with none, the desk window the key came to.
    std::function<QWindow *()> keyWindow;
};

// The desk's one key handler: every key the desk's windows see is offered here first. A
// shortcut acts and is swallowed; anything else goes on to the focused control. Bindings come
// from settings.shortcuts; the precedence is fixed: the quit chord, gesture-clip keys, the open-image chord,
// the guides on screen, Escape on the phone board, push-to-talk, multi-page keys, Shift-A,
// the drawer's letter keys, then the bound actions.
class KeyboardShortcuts : public SessionController {
    Q_OBJECT
public:
    explicit KeyboardShortcuts(SessionStore &store);

    bool handleKey(const QKeyEvent &event) override;

    [[nodiscard]] ShortcutHooks &hooks() { return m_hooks; }
    // Space continues the latest answer of the drawer: the last reply of the model (notices
    // the desk wrote itself do not count) once it has finished streaming.
    [[nodiscard]] static bool latestReplyContinues(const QList<ChatMessage> &messages);

private:
    bool handleModifier(const QKeyEvent &event);
    bool runAction(const QString &action, const QKeyEvent &event, QWindow *window);
    void runChat();
    void runSolve();
    [[nodiscard]] QWindow *keyWindow() const;

    ShortcutHooks m_hooks;
};

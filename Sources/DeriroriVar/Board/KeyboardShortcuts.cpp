#include "KeyboardShortcuts.h"

#include "Ask/AskPipeline.h"
#include "Capture/BoxSolving.h"
#include "Capture/MultiShot.h"
#include "Capture/PictureImport.h"
#include "Chat/ChatPlain.h"
#include "Chat/HintBook.h"
#include "Chat/VisualPrompt.h"
#include "Dialog/ShortcutKeys.h"
#include "Dialog/ShortcutMap.h"
#include "Drawer/ChatActions.h"
#include "Drawer/DrawerActions.h"
#include "Guides/SetupGuideActions.h"
#include "Phone/GestureApply.h"
#include "Phone/GestureClips.h"
#include "Phone/GesturePreparing.h"
#include "Phone/PhoneConnect.h"
#include "Session/SessionStore.h"
#include "Speech/ReadAloud.h"
#include "Support/LiveProof.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QWindow>

namespace {

constexpr quint32 keysymSuperR = 0xffec;
constexpr quint32 keysymMetaR = 0xffe8;
constexpr quint16 leftAltCode = 58;

bool isModifier(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// The left Super key stands for the left Command key.
bool isLeftCommand(const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Meta && event.key() != Qt::Key_Super_L)
        return false;
    return event.nativeVirtualKey() != keysymSuperR && event.nativeVirtualKey() != keysymMetaR;
}

ShortcutKeys::KeyPress pressOf(const QKeyEvent &event)
{
    return {event.key(), event.nativeVirtualKey(), event.nativeScanCode(), event.text()};
}

// Space, Return and printable characters: what a text field takes as typing. Chords with
// Control or Meta stay shortcuts.
bool typesText(const QKeyEvent &event)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    switch (event.key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        break;
    }
    const QString text = event.text();
    return !text.isEmpty() && text.front().isPrint();
}

// The focus sits in a popup of the window: an open drop-down or a sheet over the board.
bool focusInPopup(QWindow *window)
{
    auto *item = qobject_cast<QQuickItem *>(window ? window->focusObject() : nullptr);
    for (; item; item = item->parentItem()) {
        if (item->inherits("QQuickPopupItem"))
            return true;
    }
    return false;
}

void toggleFullScreen(QWindow *window)
{
    if (window->visibility() == QWindow::FullScreen)
        window->showNormal();
    else
        window->showFullScreen();
}

} // namespace

KeyboardShortcuts::KeyboardShortcuts(SessionStore &store) : SessionController(store)
{
    // Features are looked up when a key comes: some are made after this one.
    m_hooks.hasAssistantBubbleForSpaceContinue = [this] { return latestReplyContinues(this->store().chat()->messages()); };
    m_hooks.continueStep = [this] {
        if (auto *chat = this->store().controller<ChatActions>())
            chat->continueStep();
    };
    m_hooks.multiShotKey = [this](const QKeyEvent &event, const QString &token, bool typingInChat) {
        auto *shots = this->store().controller<MultiShot>();
        return shots && shots->handleMultiShotKey(event, token, typingInChat);
    };
    m_hooks.toggleMute = [this] {
        if (auto *reading = this->store().controller<ReadAloud>())
            reading->toggleMute();
    };
    m_hooks.closeAllLayers = [this] {
        auto *apply = this->store().controller<GestureApply>();
        return apply && apply->closeAllLayers();
    };
    m_hooks.clearGesturePreparing = [this] {
        if (auto *preparing = this->store().controller<GesturePreparing>())
            preparing->clear(false);
    };
    m_hooks.showImportPanel = [this] {
        if (auto *import = this->store().controller<PictureImport>())
            import->showImportPanel();
        else
            this->store().start().importPanelOpen = false;
    };
    m_hooks.finishVoice = [this](bool send) {
        if (auto *drawer = this->store().controller<DrawerActions>())
            drawer->finishVoice(send);
    };
    m_hooks.solveSelected = [this](const QString &userPrompt) {
        if (auto *solving = this->store().controller<BoxSolving>())
            solving->solveSelected(userPrompt);
    };
}

bool KeyboardShortcuts::latestReplyContinues(const QList<ChatMessage> &messages)
{
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        // Any reply with text, finished or not; the desk's own notices are no reply.
        if (it->role == ChatRole::Assistant && !it->local && !ChatPlain::sanitize(it->text).isEmpty())
            return true;
    }
    return false;
}

QWindow *KeyboardShortcuts::keyWindow() const
{
    if (m_hooks.keyWindow)
        return m_hooks.keyWindow();
    // A panel that took the focus and went away may leave the application with no focus
    // window while the keys still come to the desk's window: they are the desk's all the same.
    if (QWindow *focused = QGuiApplication::focusWindow())
        return focused;
    return store().keyTarget();
}

bool KeyboardShortcuts::handleKey(const QKeyEvent &event)
{
    SessionStore &s = store();
    SheetsState &sheets = *s.sheets();
    sheets.setSawKeyboard(true);

    // The quit goes first: no sheet, drop-down or drawer key stands before it.
    if (event.type() == QEvent::KeyPress && event.key() == Qt::Key_Q
        && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier && m_hooks.quit) {
        LiveProof::appendLocked(QStringLiteral("status key quit\n"));
        m_hooks.quit();
        return true;
    }

    if (const auto missed = GestureClips::gestureClipKey(event)) {
        if (auto *clips = s.controller<GestureClips>())
            return clips->markGestureClip(*missed);
        return false;
    }
    if (ShortcutKeys::mediaKeyCode(event.key()))
        return false;

    const bool modifier = isModifier(event.key());
    const bool keyDown = event.type() == QEvent::KeyPress && !modifier;
    // Any key pressed during a Command hold makes it an ordinary Command chord.
    if (keyDown && (s.speech().commandHoldArmed || s.speech().commandHoldActive) && m_hooks.cancelCommandHold)
        m_hooks.cancelCommandHold();

    if (keyDown && !event.isAutoRepeat() && ShortcutKeys::isOpenChord(pressOf(event), event.modifiers())) {
        if (s.start().importPanelOpen)
            return true;
        s.start().importPanelOpen = true;
        // The panel is modal: it runs after this key has been handled.
        QTimer::singleShot(0, this, [this] {
            if (m_hooks.showImportPanel)
                m_hooks.showImportPanel();
            else
                store().start().importPanelOpen = false;
        });
        return true;
    }

    const bool escape = keyDown && event.key() == Qt::Key_Escape;
    if (sheets.showSetupGuide()) {
        if (escape)
            if (auto *guide = s.controller<SetupGuideActions>())
                guide->dismissSetupGuide(QStringLiteral("esc"));
        return true;
    }
    if (sheets.showGuide()) {
        if (escape) {
            sheets.setShowGuide(false);
            LiveProof::appendLocked(QStringLiteral("status guide esc\n"));
        }
        return true;
    }
    if (sheets.showKeyboardGuide()) {
        if (escape) {
            sheets.setShowKeyboardGuide(false);
            LiveProof::appendLocked(QStringLiteral("status keyboard guide esc\n"));
        }
        return true;
    }
    // Keys stay where they are pressed: a window over the board or an open drop-down takes
    // every key, Escape too (the drop-down closes first, then the window through its own
    // cancel), and no desk shortcut runs meanwhile.
    if (sheets.showSettings() || sheets.showHistory() || sheets.showFirstRunKey() || s.chat()->showAnswerQR()
        || focusInPopup(keyWindow()))
        return false;
    if (escape && s.link()->phoneBoardActive() && !sheets.showSettings() && !sheets.showHistory() &&
        !s.parentState()->showParent() && !sheets.showFirstRunKey() && !s.chat()->showAnswerQR()) {
        if (m_hooks.clearGesturePreparing)
            m_hooks.clearGesturePreparing();
        LiveProof::appendLocked(QStringLiteral("status phone board esc\n"));
        if (auto *connect = s.controller<PhoneConnect>())
            connect->enterPhoneCamera();
        return true;
    }

    if (modifier)
        return handleModifier(event);
    if (event.type() != QEvent::KeyPress)
        return false;
    QWindow *window = keyWindow();
    if (!window)
        return false;

    const QString token = ShortcutKeys::token(pressOf(event));
    // Whatever is typed into a text field stays there. The open drawer's composer first lets
    // the multi-page keys have their say (Return shoots while it is empty).
    const bool field = ChatBubbleKeys::composerFocused(window);
    const bool typing = s.chat()->chatOpen() && field;
    const bool typedInField = field && typesText(event);
    if (typedInField && !typing)
        return false;
    if (m_hooks.multiShotKey && m_hooks.multiShotKey(event, token, typing))
        return true;
    if (typedInField)
        return false;
    // A letter with Control, Alt or Super held is a chord (Ctrl+Q quits), never a bubble key.
    const bool chord = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!typing && !chord && event.modifiers().testFlag(Qt::ShiftModifier) && token.toUpper() == u"A"
        && m_hooks.switchModelRetry) {
        m_hooks.switchModelRetry();
        return true;
    }
    if (s.chat()->chatOpen() && !typing && !chord) {
        if (const auto bubble = ChatBubbleKeys::action(token); bubble && m_hooks.runChatBubbleKey) {
            m_hooks.runChatBubbleKey(*bubble);
            return true;
        }
    }
    const auto action = ShortcutMap::action(token, s.records()->settings().shortcuts);
    if (!action)
        return false;
    if (typing && (*action == u"solve" || *action == u"chat"))
        return false;
    return runAction(*action, event, window);
}

bool KeyboardShortcuts::handleModifier(const QKeyEvent &event)
{
    if (isLeftCommand(event))
        return m_hooks.handleCommandHold ? m_hooks.handleCommandHold(event) : false;
    if (ShortcutKeys::deskKeyCode(pressOf(event)) != leftAltCode)
        return false;
    const auto bound = ShortcutMap::action(QStringLiteral("LeftAlt"), store().records()->settings().shortcuts);
    if (bound != QStringLiteral("voice"))
        return false;
    // A held key repeats its press; the voice turn ignores a press while one runs.
    if (m_hooks.holdVoice)
        m_hooks.holdVoice(event.type() == QEvent::KeyPress);
    return true;
}

bool KeyboardShortcuts::runAction(const QString &action, const QKeyEvent &event, QWindow *window)
{
    // A held F8 mutes or unmutes once: its repeats are swallowed.
    if (action == u"mute" && event.isAutoRepeat())
        return true;
    LiveProof::appendLocked(QStringLiteral("status key ") + action + u'\n');
    SheetsState &sheets = *store().sheets();
    if (action == u"solve") {
        runSolve();
    } else if (action == u"chat") {
        runChat();
    } else if (action == u"mute") {
        if (m_hooks.toggleMute)
            m_hooks.toggleMute();
    } else if (action == u"guide") {
        sheets.setShowGuide(true);
    } else if (action == u"keyboardGuide") {
        sheets.setShowKeyboardGuide(true);
        LiveProof::appendLocked(QStringLiteral("status keyboard guide open\n"));
    } else if (action == u"control") {
        sheets.setShowSettings(true);
    } else if (action == u"cancel") {
        const bool closed = m_hooks.closeAllLayers && m_hooks.closeAllLayers();
        if (!closed && window->visibility() == QWindow::FullScreen)
            window->showNormal();
    } else if (action == u"fullscreen") {
        toggleFullScreen(window);
    } else {
        // "voice" is push-to-talk on the left Alt key only; other names do nothing.
        return false;
    }
    return true;
}

void KeyboardShortcuts::runSolve()
{
    if (store().chat()->chatOpen() && m_hooks.hasAssistantBubbleForSpaceContinue &&
        m_hooks.hasAssistantBubbleForSpaceContinue()) {
        if (m_hooks.continueStep)
            m_hooks.continueStep();
        return;
    }
    if (m_hooks.solveSelected)
        m_hooks.solveSelected(VisualPrompt::solveUser);
}

void KeyboardShortcuts::runChat()
{
    SessionStore &s = store();
    if (s.records()->settings().watchFire) {
        if (auto *ask = s.controller<AskPipeline>())
            Q_EMIT ask->misTouchNoted();
        return;
    }
    const VoiceState &voice = *s.voice();
    if (voice.listening() || voice.voicePending() || voice.voiceCardTitle() == HintBook::noSpeechTitle) {
        if (m_hooks.finishVoice)
            m_hooks.finishVoice(true);
        return;
    }
    s.chat()->setChatOpen(true);
}

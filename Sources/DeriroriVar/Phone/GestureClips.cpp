/*
 * Recognises the clip keys and writes the marks. gestureClipKey is static and only classifies and
 * traces a key event, while markGestureClip asks the clip recorder for the mark and sends the
 * recorder's text to the status line, the toast and the trace. The toast object belongs to this
 * controller and publishes through the hands state.
 */
#include "GestureClips.h"

#include "Dialog/ShortcutKeys.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"

#include <QKeyEvent>

namespace {

constexpr quint16 f9Code = 101;
constexpr quint16 nextTrack = 17;
constexpr quint16 fastForward = 19;
constexpr double missedBackS = 4;

QChar bit(bool value)
{
    return value ? u'1' : u'0';
}

} // namespace

GestureClips::GestureClips(SessionStore &store, SessionDelay after) : SessionController(store)
{
    setDelay(std::move(after));
}

void GestureClips::setDelay(SessionDelay after)
{
    // The constructor comes through here with a null m_note, for which delete does nothing. Later
    // calls replace the toast object, so a reference taken from note() ends here.
    delete m_note;
    m_note = new GestureClipNote([this](const QString &text) { this->store().hands()->setGestureClipNote(text); },
                                 std::move(after), this);
}

std::optional<bool> GestureClips::gestureClipKey(const QKeyEvent &event)
{
    const bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
    // Media keys stand for the platform's media-key events: presses and releases alike.
    if (const auto media = ShortcutKeys::mediaKeyCode(event.key())) {
        const bool down = event.type() == QEvent::KeyPress;
        LiveProof::appendLocked(QStringLiteral("status key media code=%1 down=%2 shift=%3\n")
                                    .arg(*media)
                                    .arg(bit(down))
                                    .arg(bit(shift)));
        // Releases have been traced but mark nothing, so one press and release gives a single
        // mark.
        if (down && (*media == nextTrack || *media == fastForward))
            return shift;
        return std::nullopt;
    }
    if (event.type() != QEvent::KeyPress)
        return std::nullopt;
    const auto code = ShortcutKeys::functionKeyCode(event.key());
    if (!code)
        return std::nullopt;
    if ((*code >= 96 && *code <= 122) || *code == f9Code)
        LiveProof::appendLocked(QStringLiteral("status key fkey code=%1 shift=%2\n").arg(*code).arg(bit(shift)));
    if (*code == f9Code)
        return shift;
    return std::nullopt;
}

bool GestureClips::markGestureClip(bool missed)
{
    const double t = double(store().clock().now().toMSecsSinceEpoch()) / 1000.0;
    GestureClipRecorder &recorder = store().services().clipRecorder();
    // t is in seconds: 1500 ms gives 1.5. Only a missed mark also passes the 4 s span.
    const QString note = missed ? recorder.markMissed(t, missedBackS) : recorder.markFalse(t);
    store().chat()->setStatusLine(note);
    // The undo hint goes on the toast of a false mark alone; the status line and trace get the
    // plain note.
    m_note->show(missed ? note : note + QStringLiteral("　·　再按 F9 撤销"));
    LiveProof::appendLocked(QStringLiteral("status gesture clip ") +
                            (missed ? QStringLiteral("missed ") : QStringLiteral("false ")) + note + u'\n');
    return true;
}

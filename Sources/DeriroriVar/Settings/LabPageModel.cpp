/*
 * Backs the lab page with thin reads and writes of the bound session's state. The switches read
 * DeskSettings through RecordsState and write back through edit, while the photo lines read
 * HandsState, and setSession forwards the change signals of both as this model's own. The
 * hand-model state is kept in the model itself, and the badge and two notes are worded from it.
 * Without a session the getters fall back to false or an empty string and the actions do nothing.
 */
#include "LabPageModel.h"

#include "Capture/FireShotBook.h"
#include "Imaging/HandDetector.h"
#include "Imaging/HandModels.h"
#include "Gestures/GesturePresets.h"
#include "Speech/VoiceRoute.h"
#include "Study/StudyProcessService.h"
#include "Views/SessionFollow.h"

#include <QVariantMap>

LabPageModel::LabPageModel(QObject *parent) : QObject(parent) {}

void LabPageModel::setSession(SessionStore *session)
{
    using SessionFollow::hear;
    // A false result from rebind ends the call with no signals sent. The two photo-note signals
    // share notesChanged, so a new note of either kind has both lines read again.
    if (!SessionFollow::rebind(this, m_session, session,
                               hear(&SessionStore::records, &LabPageModel::settingsChanged,
                                    &RecordsState::settingsChanged),
                               hear(&SessionStore::hands, &LabPageModel::notesChanged,
                                    &HandsState::fireShotNoteChanged, &HandsState::watchShotNoteChanged)))
        return;
    // follow returns the state known now and calls back with a later one. Both paths store it
    // before handBadgeChanged goes out, so bindings read the new state.
    m_handModels = HandModels::follow(HandDetector::defaultModelFolder(), this, [this](HandModels::State found) {
        m_handModels = found;
        Q_EMIT handBadgeChanged();
    });
    Q_EMIT sessionChanged();
    Q_EMIT handBadgeChanged();
    Q_EMIT settingsChanged();
    Q_EMIT notesChanged();
}

// The setters emit nothing themselves: the page hears of a change when RecordsState raises
// settingsChanged.
template <typename Fn>
void LabPageModel::edit(Fn &&change)
{
    if (m_session)
        m_session->records()->editSettings(std::forward<Fn>(change));
}

QString LabPageModel::gesturePreset() const
{
    return m_session ? m_session->records()->settings().gesturePreset : QString();
}

void LabPageModel::setGesturePreset(const QString &preset)
{
    edit([&](DeskSettings &s) { s.gesturePreset = preset; });
}

bool LabPageModel::boxAutoSend() const
{
    return m_session && m_session->records()->settings().boxAutoSend;
}

void LabPageModel::setBoxAutoSend(bool on)
{
    edit([&](DeskSettings &s) { s.boxAutoSend = on; });
}

bool LabPageModel::fireShot() const
{
    return m_session && m_session->records()->settings().fireShot;
}

void LabPageModel::setFireShot(bool on)
{
    edit([&](DeskSettings &s) { s.fireShot = on; });
}

bool LabPageModel::watchFire() const
{
    return m_session && m_session->records()->settings().watchFire;
}

void LabPageModel::setWatchFire(bool on)
{
    edit([&](DeskSettings &s) { s.watchFire = on; });
}

QVariantList LabPageModel::presets()
{
    QVariantList list;
    for (const GesturePreset preset : GesturePresets::allCases())
        list.append(QVariantMap{{QStringLiteral("value"), GesturePresets::toString(preset)},
                                {QStringLiteral("title"), GesturePresets::title(preset)}});
    return list;
}

QString LabPageModel::speechBadge() const
{
    const VoiceRoute *route = m_session ? m_session->controller<VoiceRoute>() : nullptr;
    return route ? route->labSpeechBadge() : QString();
}

QString LabPageModel::handBadge() const
{
    // While the state is still Checking, the badge shows HandModels' line for it.
    return m_handModels == HandModels::State::Ready ? QStringLiteral("已接入") : HandModels::notReadyLine(m_handModels);
}

QString LabPageModel::presetNote() const
{
    if (m_handModels == HandModels::State::Ready)
        return QStringLiteral("稳妥：两只手都要捏紧并停稳约 0.3 秒才算画框，框太小、画得太频繁都会忽略。觉得捏不起来再换成标准或灵敏。");
    // The appended text begins with a comma, so the reason must be a clause without closing
    // punctuation.
    return HandModels::notReadyReason(m_handModels)
        + QStringLiteral("，认不出手势，灵敏度暂时用不上。用鼠标在题目上拖出框，松开就发送。");
}

QString LabPageModel::autoSendNote() const
{
    const QString note = QStringLiteral("默认打开：框好松手就发出去。关掉后，框好的题目先放在输入框里，点「发送」才交给大模型。");
    if (m_handModels != HandModels::State::Ready)
        return note;
    return note + QStringLiteral("手势画框是否容易误触，用上面的灵敏度调。");
}

QString LabPageModel::fireShotLine() const
{
    const QString note = m_session ? m_session->hands()->fireShotNote() : QString();
    // An empty note yields an empty line, not the bare prefix, so the page can tell that there is
    // nothing to show.
    return note.isEmpty() ? QString() : QStringLiteral("FireShot ") + note;
}

QString LabPageModel::watchShotLine() const
{
    const QString note = m_session ? m_session->hands()->watchShotNote() : QString();
    return note.isEmpty() ? QString() : QStringLiteral("VornFires ") + note;
}

void LabPageModel::openStudyProcess()
{
    // The service is looked up on each click, and a session without it makes the button do
    // nothing.
    if (m_session)
        if (auto *study = m_session->controller<StudyProcessService>())
            study->openPage();
}

void LabPageModel::renewStudyAddress()
{
    if (m_session)
        if (auto *study = m_session->controller<StudyProcessService>())
            study->renewPageAddress();
}

void LabPageModel::openShotFolder()
{
    if (m_session)
        m_session->revealShotFolder(FireShotBook::shotFolder);
}

void LabPageModel::openWatchFolder()
{
    if (m_session)
        m_session->revealShotFolder(FireShotBook::watchFolder);
}

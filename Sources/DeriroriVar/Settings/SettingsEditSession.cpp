#include "Settings/SettingsEditSession.h"

#include "Capture/ClarityTier.h"
#include "Capture/PictureIntake.h"
#include "Capture/QuestionCutting.h"
#include "Parent/ParentControl.h"
#include "Phone/PhoneControl.h"
#include "Session/SessionStore.h"
#include "Speech/VoiceRoute.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorosignal.h>

namespace {

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

}

DeskSettings SettingsEditSession::cancelled(const DeskSettings &snapshot, const DeskSettings &current)
{
    DeskSettings restored = snapshot;
    restored.clarity = current.clarity;
    restored.fps = current.fps;
    restored.rotation = current.rotation;
    restored.flipV = current.flipV;
    restored.flipH = current.flipH;
    restored.phoneFlip180 = current.phoneFlip180;
    restored.phoneFollowGravity = current.phoneFollowGravity;
    restored.touchpadPreset = current.touchpadPreset;
    restored.display = current.display;
    return restored;
}

void SettingsEditSession::copyPictureFields(const DeskSettings &from, DeskSettings &to)
{
    to.clarity = from.clarity;
    to.fps = from.fps;
    to.autoCut = from.autoCut;
    to.sharpen = from.sharpen;
    to.rotation = from.rotation;
    to.flipV = from.flipV;
    to.flipH = from.flipH;
    to.phoneFlip180 = from.phoneFlip180;
    to.phoneFollowGravity = from.phoneFollowGravity;
    to.touchpadPreset = from.touchpadPreset;
    to.display = from.display;
    to.videoSource = from.videoSource;
    to.canvasScale = from.canvasScale;
}

void SettingsEditSession::beginSettingsEdit()
{
    auto &snapshot = store().start().settingsSnapshot;
    if (!snapshot)
        snapshot = store().records()->settings();
}

void SettingsEditSession::close()
{
    store().sheets()->setShowSettings(false);
}

QCoro::Task<> SettingsEditSession::cancelSettingsEdit()
{
    QPointer self(this);
    SessionStore &s = store();
    const std::optional<DeskSettings> snapshot = std::exchange(s.start().settingsSnapshot, std::nullopt);
    if (!snapshot) {
        close();
        co_return;
    }
    const DeskSettings restored = cancelled(*snapshot, s.records()->settings());
    s.records()->setSettings(restored);
    // Escape has already taken the window off the screen: the desk treats it as closed at once,
    // so ⚙ and the board's keys work while the write waits (a keyring can take seconds to
    // answer), and a window opened meanwhile keeps its own snapshot and stays open.
    close();
    // A failed write is not reported: the session keeps the restored record.
    const auto written = co_await s.settingsStore().save(restored);
    (void)written;
    if (!self)
        co_return;
    const QJsonObject config = PhoneControl::liveConfig(s.records()->settings(), false);
    s.stream().setConfigObject(config);
    s.stream().send(config);
    if (auto *intake = s.controller<PictureIntake>())
        intake->reapplyPicture();
}

QCoro::Task<> SettingsEditSession::saveAndApply(bool pendingAutoCut, QString pendingSource, std::optional<QString> keyField)
{
    QPointer self(this);
    SessionStore &s = store();
    const QString stored = s.start().apiKey;
    const QString key = keyField.value_or(stored);
    // An emptied field says so only when there is a key it did not delete.
    const bool blankKey = s.records()->keyReady() && Text::trimmed(key).isEmpty()
        && (keyField ? !Text::trimmed(stored).isEmpty() : !key.isEmpty());
    // A key reaches the store only through the card's test against the vendor it goes to, which
    // stores it at once; a field that differs from the stored key holds one that never passed.
    const bool untestedKey = !Text::trimmed(key).isEmpty() && Text::trimmed(key) != Text::trimmed(stored);
    const bool autoCutChanged = pendingAutoCut != s.records()->settings().autoCut;
    if (autoCutChanged)
        s.records()->editSettings([pendingAutoCut](DeskSettings &d) { d.autoCut = pendingAutoCut; });
    const bool saved = co_await s.saveSettings();
    (void)saved;
    if (!self)
        co_return;
    const QString source = pendingSource.isEmpty() ? s.records()->settings().videoSource : pendingSource;
    if (auto *intake = s.controller<PictureIntake>()) {
        co_await intake->saveVideoSource(source);
        if (!self)
            co_return;
    }
    if (auto *parent = s.controller<ParentControl>())
        parent->refresh();
    s.start().settingsSnapshot.reset();

    // A write failure an earlier step reported stays on screen.
    ChatState &chat = *s.chat();
    const bool failureShown = chat.statusLine().contains(notWritten);
    if (untestedKey && !failureShown) {
        chat.setStatusLine(untestedKeyLine);
    } else if (blankKey && !failureShown) {
        chat.setStatusLine(blankKeyLine);
    } else if (autoCutChanged && !failureShown) {
        const QString note = pendingAutoCut ? QStringLiteral("绿框已开启") : QStringLiteral("绿框已关闭");
        const QString old = chat.statusLine();
        chat.setStatusLine(old.isEmpty() ? note : old + QStringLiteral(" · ") + note);
    }
    if (autoCutChanged) {
        if (auto *cutting = s.controller<QuestionCutting>())
            cutting->noteAutoCutChange(pendingAutoCut);
    }
    close();
}

QCoro::Task<> SettingsEditSession::applyStream()
{
    auto *phone = store().controller<PhoneControl>();
    if (!phone)
        co_return;
    // The save may finish before the wait starts; the flag says so.
    auto done = std::make_shared<bool>(false);
    QPointer self(this);
    phone->applyStream([self, done] {
        *done = true;
        if (self)
            Q_EMIT self->streamApplied();
    });
    if (!*done)
        co_await qCoro(this, &SettingsEditSession::streamApplied);
}

QCoro::Task<> SettingsEditSession::restorePictureDefaults()
{
    QPointer self(this);
    SessionStore &s = store();
    RecordsState &records = *s.records();
    DeskSettings d = DeskSettings::defaults(s.env());
    d.videoSource = QStringLiteral("phone");
    // One published change per field, as a pupil watching the page would see them.
    const auto set = [&records](auto field, const auto &value) {
        records.editSettings([&](DeskSettings &x) { x.*field = value; });
    };
    set(&DeskSettings::clarity, d.clarity);
    set(&DeskSettings::fps, d.fps);
    set(&DeskSettings::autoCut, d.autoCut);
    set(&DeskSettings::sharpen, d.sharpen);
    set(&DeskSettings::rotation, d.rotation);
    set(&DeskSettings::flipV, d.flipV);
    set(&DeskSettings::flipH, d.flipH);
    set(&DeskSettings::phoneFlip180, d.phoneFlip180);
    set(&DeskSettings::phoneFollowGravity, d.phoneFollowGravity);
    set(&DeskSettings::touchpadPreset, d.touchpadPreset);
    set(&DeskSettings::display, d.display);
    set(&DeskSettings::videoSource, d.videoSource);
    set(&DeskSettings::canvasScale, d.canvasScale);

    // Into the snapshot first, so that a later cancel keeps the restored picture.
    if (auto &snapshot = s.start().settingsSnapshot)
        copyPictureFields(records.settings(), *snapshot);
    co_await applyStream();
    if (!self)
        co_return;
    const DeskSettings &now = records.settings();
    s.chat()->setStatusLine(QStringLiteral("画面已恢复默认：%1，%2 帧/秒，俯拍 %3°")
                                .arg(ClarityTier::canonical(now.clarity))
                                .arg(now.fps)
                                .arg(now.rotation));
    LiveProof::status(QStringLiteral("settings picture-default fps=%1 rot=%2 scale=%3")
                          .arg(now.fps)
                          .arg(now.rotation)
                          .arg(now.canvasScale));
}

QCoro::Task<> SettingsEditSession::restoreShortcuts()
{
    SessionStore &s = store();
    s.records()->editSettings([](DeskSettings &d) { d.shortcuts = ShortcutMap::defaults(); });
    s.sheets()->setShortcutNote(shortcutsRestored);
    if (auto &snapshot = s.start().settingsSnapshot)
        snapshot->shortcuts = ShortcutMap::defaults();
    const bool written = co_await s.saveSettings();
    (void)written;
}

QCoro::Task<> SettingsEditSession::restoreAllDefaults()
{
    QPointer self(this);
    SessionStore &s = store();
    const QString key = s.start().apiKey;
    co_await restorePictureDefaults();
    if (!self)
        co_return;
    // The voice route saves on its own; its fields are not written into the snapshot.
    if (auto *voice = s.controller<VoiceRoute>())
        voice->restoreVoiceDefaults();
    s.records()->editSettings([](DeskSettings &d) { d.promptSystem.clear(); });
    co_await restoreShortcuts();
    if (!self)
        co_return;
    s.records()->editSettings([](DeskSettings &d) {
        d.fireShot = true;
        d.watchFire = false;
        d.boxAutoSend = true;
    });
    if (auto &snapshot = s.start().settingsSnapshot) {
        snapshot->promptSystem.clear();
        snapshot->fireShot = true;
        snapshot->watchFire = false;
        snapshot->boxAutoSend = true;
    }
    const bool written = co_await s.saveSettings();
    (void)written;
    if (!self)
        co_return;
    s.chat()->setStatusLine(resetAllLine);
    const DeskSettings &now = s.records()->settings();
    LiveProof::status(QStringLiteral("settings reset-all key=%1 fps=%2 fire=%3 watch=%4")
                          .arg(flag(s.start().apiKey == key))
                          .arg(now.fps)
                          .arg(flag(now.fireShot), flag(now.watchFire)));
}

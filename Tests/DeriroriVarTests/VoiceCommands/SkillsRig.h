#pragma once
#include "Session/SessionStore.h"
#include "Speech/DialogSkillsControl.h"
#include "Speech/VoiceRoute.h"
#include "Support/Clock.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QSettings>

#include <memory>

// A session whose dialog skills keep their user defaults in a file of the test's home, on a
// clock that stands still. Its desk lists a microphone, whatever the machine has.
struct SkillsRig {
    SkillsRig()
    {
        skills.setDefaults([path = defaultsPath] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
        skills.setTimeZone(QTimeZone::utc());
        store->controller<VoiceRoute>()->setParts({[] { return QStringList{QStringLiteral("USB Mic")}; }, {}});
    }
    [[nodiscard]] SessionStore::Config fixedClock() const
    {
        SessionStore::Config c = kit.config();
        c.clock = Clock{[] { return now; }, [] { return qint64(0); }};
        return c;
    }
    [[nodiscard]] QVariant stored(const QString &key) const { return QSettings(defaultsPath, QSettings::IniFormat).value(key); }
    // The newest bubble's text.
    [[nodiscard]] QString lastReply() const { return chat.messages().isEmpty() ? QString() : chat.messages().last().text; }
    bool say(const QString &text) { return skills.interceptSkill(text); }

    inline static const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 30), QTimeZone::utc());
    SessionKit kit;
    QString defaultsPath = kit.env.root() + QStringLiteral("/defaults.ini");
    std::unique_ptr<SessionStore> store = kit.open(fixedClock());
    DialogSkillsControl &skills = *store->controller<DialogSkillsControl>();
    ChatState &chat = *store->chat();
};

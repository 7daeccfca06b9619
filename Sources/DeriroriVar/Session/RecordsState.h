#pragma once
#include "Checkup/CheckupEngine.h"
#include "Copilot/AiAutomationCopilot.h"
#include "Records/DeskSettings.h"
#include "Records/HistoryItem.h"
#include "Session/StateProperty.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The pupil's records and what the settings window shows of the desk's upkeep: settings,
// history, key readiness, checkup rows, the update card and the copilot banner.
class RecordsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the session")
    STATE_PROPERTY(DeskSettings, settings, setSettings)
    STATE_PROPERTY(QList<HistoryItem>, history, setHistory)
    STATE_PROPERTY(bool, keyReady, setKeyReady)
    STATE_PROPERTY(qint64, systemKeyTick, setSystemKeyTick)
    STATE_PROPERTY(QList<CheckRow>, checkup, setCheckup, CheckupEngine::pending())
    STATE_PROPERTY(bool, checkupRan, setCheckupRan)
    STATE_PROPERTY(bool, checkupBusy, setCheckupBusy)
    STATE_PROPERTY(QString, updateNote, setUpdateNote)
    STATE_PROPERTY(bool, updateBusy, setUpdateBusy)
    STATE_PROPERTY(QString, updatePhase, setUpdatePhase, QStringLiteral("idle"))
    STATE_PROPERTY(QString, updateOfferVersion, setUpdateOfferVersion)
    STATE_PROPERTY(std::optional<AiAutomationCopilot::CopilotDecision>, copilotDecision, setCopilotDecision)
    STATE_PROPERTY(qint64, copilotElapsedMs, setCopilotElapsedMs)
    Q_PROPERTY(QString updateButtonTitle READ updateButtonTitle NOTIFY updateButtonTitleChanged)

public:
    explicit RecordsState(QObject *parent = nullptr);
    // "正在检查…", "正在下载", "正在打开安装包" while busy; else "检查更新", or "升级到 1.2.3"
    // when an update is on offer.
    [[nodiscard]] QString updateButtonTitle() const;
    // settings.shortcuts and the like are edited in place through this, one notification.
    template <typename Fn>
    void editSettings(Fn &&edit)
    {
        DeskSettings next = m_settings;
        edit(next);
        setSettings(next);
    }

Q_SIGNALS:
    void updateButtonTitleChanged();
};

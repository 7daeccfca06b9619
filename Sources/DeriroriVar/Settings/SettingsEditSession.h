#pragma once
#include "Session/SessionController.h"

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

struct DeskSettings;

// The settings window's commit and rollback over the live settings its pages edit in place:
// a snapshot when the window opens, cancel back to it (but for the picture fields the phone
// already has), save and apply, and the two defaults restores. Operations that take effect at
// once and must outlive a cancel write their fields into the held snapshot
// (store.start().settingsSnapshot) too. Main thread.
class SettingsEditSession : public SessionController {
    Q_OBJECT
public:
    using SessionController::SessionController;

    // Takes a snapshot unless one is held (an edit never saved or cancelled keeps its own).
    void beginSettingsEdit();
    // Puts the snapshot back except the 9 picture fields the phone already follows and closes
    // the window at once, then writes the record, pushes the camera configuration and redraws
    // the picture. Without a snapshot it only closes the window.
    QCoro::Task<> cancelSettingsEdit();
    // The window's save: the pending auto-cut and picture source committed, the settings
    // written and pushed, the status said, the window closed. The key field (unset: the stored
    // key) stores nothing: a key is kept only by the key card's test, so a field that differs
    // from the stored key leaves the key and the model's route as they were, and says so; an
    // emptied field keeps the key too.
    QCoro::Task<> saveAndApply(bool pendingAutoCut, QString pendingSource, std::optional<QString> keyField = std::nullopt);
    // The 13 picture fields back to a new record's, applied at once, and into a held snapshot.
    QCoro::Task<> restorePictureDefaults();
    // The default shortcut map, saved, and into a held snapshot.
    QCoro::Task<> restoreShortcuts();
    // Picture, voice, system prompt, shortcuts and the three capture switches back to their
    // defaults; the key, the account, the model and the service address stay.
    QCoro::Task<> restoreAllDefaults();

    // Whether a field survives a cancel at its current value: the 9 picture fields the phone
    // has already been sent.
    [[nodiscard]] static DeskSettings cancelled(const DeskSettings &snapshot, const DeskSettings &current);
    // Copies the 13 picture fields of from into to.
    static void copyPictureFields(const DeskSettings &from, DeskSettings &to);

    inline static const QString resetAllLine = QStringLiteral("已恢复全部默认。密钥、账号和服务地址未改。");
    inline static const QString untestedKeyLine =
        QStringLiteral("新 Key 没有保存：它还没有在「我的大模型 Key」里通过「测试并保存」，Key 和模型都没有改。");
    inline static const QString blankKeyLine = QStringLiteral("密钥空着，没有删掉已经存好的那一把。");
    inline static const QString shortcutsRestored = QStringLiteral("已恢复默认快捷键");
    inline static const QString notWritten = QStringLiteral("没有写入");

Q_SIGNALS:
    // The picture settings were applied (saved, pushed, status written).
    void streamApplied();

private:
    QCoro::Task<> applyStream();
    void close();
};

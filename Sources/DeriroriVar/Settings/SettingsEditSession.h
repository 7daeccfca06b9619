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
    // Puts the snapshot back except the 9 picture fields the phone already follows, writes
    // it, pushes the camera configuration, redraws the picture and closes the window. Without
    // a snapshot it only closes the window.
    QCoro::Task<> cancelSettingsEdit();
    // The window's save: the pending auto-cut and picture source committed, the key field's
    // text saved when it holds a new key (unset: the stored key; emptied: the key stays), the
    // settings written and pushed, the status said, the window closed. A new key with the
    // model on the service's gateway moves the model to the first-run vendor.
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
    inline static const QString blankKeyLine = QStringLiteral("密钥空着，没有删掉已经存好的那一把。");
    inline static const QString shortcutsRestored = QStringLiteral("已恢复默认快捷键");
    inline static const QString notWritten = QStringLiteral("没有写入");

Q_SIGNALS:
    // The picture settings were applied (saved, pushed, status written).
    void streamApplied();

private:
    QCoro::Task<> applyStream();
    static void usePresetFor(SessionStore &s);
    void close();
};

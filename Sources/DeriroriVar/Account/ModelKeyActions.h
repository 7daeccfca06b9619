#pragma once
#include "Records/KeyStore.h"
#include "Session/SessionController.h"

#include <QString>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

// The pupil's model key on the session: loaded once in the background at start, saved from the
// settings window or from the first-run sheet (tested against the vendor first), and waited
// for briefly by everything that asks the model. A key saved while the load runs wins over
// the loaded one. A key the keyring could not give at start is read again when it answers,
// unless the pupil saved one meanwhile; a first-run sheet that asked for it meanwhile closes.
class ModelKeyActions : public SessionController {
    Q_OBJECT
public:
    explicit ModelKeyActions(SessionStore &store);

    void bootStep(BootStep step) override;

    // Starts the background load once per session; later calls do nothing.
    void startKeyLoad();
    // Returns once the key is ready, or keyWait after the call; never fails. Starts the load
    // when nothing has.
    [[nodiscard]] QCoro::Task<> waitForKey();
    // Stores the trimmed key untested; the empty key deletes the stored one. A status line
    // still standing then says which route answers now.
    Q_INVOKABLE void saveKey(const QString &key);
    // The settings window's save: a blank field keeps the key, the same key writes nothing.
    Q_INVOKABLE void saveKeyIfChanged(const QString &text);
    // The first-run sheet's test and save; the line the sheet shows. Nothing is kept when the
    // test fails or the sheet was closed meanwhile.
    [[nodiscard]] QCoro::Task<QString> saveFirstRunKey(QString pasted);
    // Decides once, after the first key load and the first-run delay, whether the first-run
    // sheet shows: not with a saved key; while another sheet, guide or the held setup guide is
    // up, or while a keyring that has not answered holds the key of the pupil's own saved
    // model, it waits for the next call. The first key load starts the delay; at its end a desk
    // signed in or able to answer already decides without the sheet, any other asks once.
    Q_INVOKABLE void presentFirstRunIfWaiting();
    void setFirstRunDelay(std::chrono::milliseconds delay) { m_firstRunDelay = delay; }

    static constexpr std::chrono::milliseconds keyWait{4000};
    // From the end of the first key load; longer than the boot animation's 2.7 s.
    static constexpr std::chrono::milliseconds firstRunDelay{3000};
    inline static const QString blankFirstRunKey = QStringLiteral("请先粘贴 DeepSeek API Key");
    inline static const QString firstRunCancelled = QStringLiteral("已取消，没有保存");
    inline static const QString firstRunNoPreset = QStringLiteral("没有写入：找不到 DeepSeek 预置");
    inline static const QString firstRunSaved = QStringLiteral("已保存 DeepSeek 密钥");
    // The saved keys could not be read at start and the pupil's own route is set: "<head>：请在
    // 「设置 → 语音和大模型」重新填入「<route>」的 Key".
    inline static const QString lostKeyHead = QStringLiteral("保存的密钥读不出来，已放在一边");
    [[nodiscard]] static QString lostKeyLine(const QString &route);
    // The key store answered and holds no key for the pupil's own route: "<head>：请在「设置 →
    // 语音和大模型」填入「<route>」的 Key".
    inline static const QString missingKeyHead = QStringLiteral("没有找到保存的密钥");
    [[nodiscard]] static QString missingKeyLine(const QString &route);
    // Whether a status line is one of the two above.
    [[nodiscard]] static bool asksForOwnKey(const QString &line);
    // The name of the pupil's own route while it has no key: its key went with an unreadable
    // secrets file, or the key store answered without it; none given since.
    [[nodiscard]] std::optional<QString> lostOwnRoute();
    // The line asking for that route's key where it is set, while it has none.
    [[nodiscard]] std::optional<QString> ownKeyAsk();

Q_SIGNALS:
    // The loaded key is in place (or the load found none).
    void keyLoaded();

private:
    QCoro::Task<> loadKey();
    QCoro::Task<> loadLateKey();
    void keyInPlace();
    // Whether the key of the pupil's own saved model, or the token of a login the settings
    // name, is unknown: the keyring has not answered.
    [[nodiscard]] bool ownKeyUnknown();
    QCoro::Task<> storeKey(QString key);
    QCoro::Task<> followRoute(QString shown);
    void scheduleFirstRun();
    QCoro::Task<> endFirstRunDelay();
    // Whether the sheet is needed: not when signed in or able to answer. delayEnds: called at
    // the delay's end; otherwise only a decision the delay left waiting is taken.
    QCoro::Task<> decideFirstRun(bool delayEnds);

    void tellLostKey();

    KeyStore m_keys;
    bool m_lostKeyTraced = false;
    std::chrono::milliseconds m_firstRunDelay = firstRunDelay;
    bool m_saved = false; // the pupil saved (or cleared) a key this run
};

#pragma once
#include "Services/SecretStore.h"
#include "Session/AnswerRoute.h"
#include "Session/SessionStore.h"
#include "Session/StateProperty.h"
#include "Settings/SettingsViewState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// The voice page's card of the pupil's own model: which vendor (the first-run vendor's preset,
// or "custom" with an OpenAI-compatible base and a model name), the key field (the settings
// view's), a test of the key against exactly that, and a caption that says which route
// answers now. The key, the preset, the base and the model are kept together, and only once
// the test passed; a cancel of the settings window then keeps them too. Main thread.
class ModelKeyCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(SettingsViewState *view READ view WRITE setView NOTIFY viewChanged)
    // [{value, title}]: "deepseek" "DeepSeek", "custom" "自定义".
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    // A preset's base and model are its own; only "custom" takes them typed.
    Q_PROPERTY(bool editable READ editable NOTIFY presetChanged)
    STATE_PROPERTY(QString, preset, setPreset)
    STATE_PROPERTY(QString, base, setBase)
    STATE_PROPERTY(QString, model, setModel)
    // The last test's line; the route line under the caption.
    STATE_PROPERTY(QString, note, setNote)
    STATE_PROPERTY(QString, routeLine, setRouteLine)
    // While the pupil's own route has no key (gone with a secrets file that could not be read,
    // or not in a key store that answered), the line asking for it (ModelKeyActions::ownKeyAsk);
    // empty otherwise.
    STATE_PROPERTY(QString, lostKeyLine, setLostKeyLine)
    STATE_PROPERTY(bool, busy, setBusy, false)

public:
    explicit ModelKeyCardModel(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] SettingsViewState *view() const { return m_view; }
    void setView(SettingsViewState *view);

    [[nodiscard]] static QVariantList presets();
    [[nodiscard]] static QString caption() { return captionText; }
    [[nodiscard]] bool editable() const;

    // The fields as the saved settings have them: the first-run vendor's preset unless a
    // custom model is saved.
    Q_INVOKABLE void load();
    // A preset fills in its own base and model; "custom" keeps what was typed.
    Q_INVOKABLE void choosePreset(const QString &id);
    // "测试并保存": returns at once; nothing while a test runs.
    Q_INVOKABLE void testAndSave();
    // The same, awaitable.
    QCoro::Task<> test();
    // Reads the route that answers again into routeLine.
    QCoro::Task<> readRoute();

    // What routeLine says for a route: "现在提问用：DeepSeek · deepseek-chat（自己的 Key）" …
    // ownSaved: the name of the pupil's own model when a key is kept for it, else empty.
    // keyringWaits: the keyring has not handed over the saved keys (and why), so no route may
    // only mean none is known yet.
    [[nodiscard]] static QString routeText(const AnswerRoute::Now &now, const QString &ownSaved,
                                           std::optional<SecretStore::Unknown> keyringWaits = std::nullopt);
    inline static const QString keyringWaitText =
        QStringLiteral("现在提问要等系统密钥环：保存的密钥还没有交出来，解锁密钥环（输入电脑的登录密码）后自动接上。");
    inline static const QString keyringErringText =
        QStringLiteral("现在提问要等系统密钥环：它出了错（不是锁着），保存的密钥暂时读不出来，恢复正常后会接上。");
    inline static const QString keyringUnreachedText =
        QStringLiteral("现在提问要等系统密钥环：系统的会话总线没有回应，这次连不上密钥环（不是锁着）；保存的密钥还在，下次打开本软件会接上。");

    inline static const QString captionText = QStringLiteral(
        "粘贴你自己的大模型 API Key，选好服务商和模型，点「测试并保存」：测通了才把 Key 和模型一起存下。"
        "有有效的系统周密钥时，提问先走系统大模型；没有周密钥时，提问用你自己的 Key。"
        "Key 只存在这台电脑上，提问时只发给你选的服务商。清空这一栏不会删掉已经存好的 Key。");
    inline static const QString noKey = QStringLiteral("请先粘贴 API Key");
    inline static const QString testing = QStringLiteral("正在测试…");
    inline static const QString savedNote = QStringLiteral("已保存，提问就用它");

Q_SIGNALS:
    void sessionChanged();
    void viewChanged();

private:
    void run(QCoro::Task<> task);
    void fillPreset(const QString &id);

    QPointer<SessionStore> m_session;
    QPointer<SettingsViewState> m_view;
    quint64 m_routeReads = 0;
};

#pragma once
#include "Services/CapabilityHub.h"
#include "Services/CapabilityProbes.h"
#include "Session/AnswerRoute.h"
#include "Session/SessionStore.h"
#include "Settings/FlowStepChoices.h"
#include "Voice/VoiceModelTab.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>

#include <qcoro/qcorotask.h>

// The voice page's five-step card ("模型选用 · 五步"): microphone, recognition, language model,
// synthesis and speaker, each a menu whose pick applies at once through FlowStepChoices; while
// the capability catalogue is on, a trial of the item in use per service row, all three in a
// row, and the switch back to the system fallback. Made by the card each time it is built;
// the last built menus are kept for the whole process and reused while their inputs stay the
// same. Main thread.
class VoiceFlowCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool hubEnabled READ hubEnabled CONSTANT)
    Q_PROPERTY(QString legend READ legend CONSTANT)
    Q_PROPERTY(QString failoverTitle READ failoverTitle CONSTANT)
    // Five rows: {index, title, ident, kind ("" or "asr", "llm", "tts"), options [{id, label}],
    // current, key (changes whenever the menu must show its current entry again), hasBadge,
    // locality, origin, local}. Empty until the catalogue was first read.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    // The last trial line by kind ("asr", "llm", "tts"); kept apart from the rows, so a trial
    // ending does not rebuild a menu the pupil has open.
    Q_PROPERTY(QVariantMap testLines READ testLines NOTIFY testLinesChanged)
    // The kind under trial ("asr", "llm", "tts"), "" when none runs.
    Q_PROPERTY(QString testing READ testing NOTIFY testingChanged)

public:
    explicit VoiceFlowCardModel(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    // The computer's side of the rules; tests put in their own before the session.
    void setParts(FlowStepParts parts);

    [[nodiscard]] static bool hubEnabled() { return CapabilityHub::enabled(); }
    [[nodiscard]] static QString legend() { return VoiceModelTab::legend; }
    [[nodiscard]] static QString failoverTitle() { return CapabilityHub::failoverButton; }
    [[nodiscard]] QVariantList rows() const { return m_rows; }
    [[nodiscard]] QString testing() const;
    [[nodiscard]] std::optional<CapabilityKind> testingKind() const { return m_testing; }
    [[nodiscard]] QString testLine(CapabilityKind kind) const;
    [[nodiscard]] QVariantMap testLines() const;

    // Absent until the catalogue was first read (and without a session).
    [[nodiscard]] std::optional<VoiceModelTab::Card> card() const;
    [[nodiscard]] FlowStepChoices *choices() const { return m_choices; }

    // The card came on screen: remembered names back, then the account's choices synced
    // (signed in) or the account providers dropped (signed out).
    Q_INVOKABLE void appear();
    // "刷新": the device lists, the account rows into the catalogue, the personal list.
    Q_INVOKABLE void refreshDevices();
    // A pick in row 0..4 (microphone … speaker); "＋ 新增" applies nothing.
    Q_INVOKABLE void pick(int row, const QString &id);
    // "试一下" of a service row ("asr", "llm" or "tts").
    Q_INVOKABLE void runTry(const QString &kind);
    // "试一遍": recognition, then the language model, then synthesis, each after the last ended.
    Q_INVOKABLE void runTryAll();
    Q_INVOKABLE void failover();

    // The same, awaitable.
    QCoro::Task<> startTask();
    QCoro::Task<> refresh();
    QCoro::Task<> tryKind(CapabilityKind kind);
    QCoro::Task<> tryAll();

    // The language-model entry shown while the pupil's own key answers; picking it changes
    // nothing.
    inline static const QString ownItemId = QStringLiteral("own:llm");
    // The language-model entry shown while nothing can answer (no key the route takes); picking
    // it changes nothing.
    inline static const QString noneItemId = QStringLiteral("none:llm");
    inline static const QString noneLabel = QStringLiteral("还没有能回答的模型 · 先填好 Key");
    // A recognition or reading row on the system's voice while no weekly key is held, which
    // that voice needs: the entry says so instead of naming a voice that cannot answer, and
    // picking it changes nothing.
    inline static const QString noVoicePrefix = QStringLiteral("none:");
    inline static const QString noVoiceLabel = QStringLiteral("系统语音要系统保底 Key · 这台电脑还没有");
    // Its trial's words: how to get the key, and local (the row's entry on this computer,
    // empty when it has none) to use meanwhile.
    [[nodiscard]] static QString noVoiceTrial(const QString &local);
    // The route the pupil's own key answers on now ("DeepSeek · deepseek-chat"), empty while
    // another route answers.
    [[nodiscard]] QString ownRoute() const { return m_route.name; }
    // Reads the route again (settings, key, weekly key or catalogue changed).
    QCoro::Task<> readRoute();

    // What a trial tests when the catalogue's lookup of the item in use fails.
    [[nodiscard]] static QString fallbackItem(CapabilityKind kind, const QString &asrRoute);
    // "✓ 连通" or "✗ 缺少接口密钥".
    [[nodiscard]] static QString trialLine(const CapabilityTestResult &result);

Q_SIGNALS:
    void sessionChanged();
    void rowsChanged();
    void testingChanged();
    void testLinesChanged();

private:
    [[nodiscard]] VoiceModelTab::Saved saved() const;
    [[nodiscard]] QString extra() const;
    // Rebuilds the rows; rowsChanged only when they differ.
    void refreshRows();
    void reloadHub();
    void reloadRoute();
    QCoro::Task<> readHub();
    void run(QCoro::Task<> task);
    void setTesting(std::optional<CapabilityKind> kind);
    // The system's voices cannot answer: no valid weekly key, by the word of a key store that
    // answered.
    [[nodiscard]] bool systemVoiceOut() const;

    QPointer<SessionStore> m_session;
    FlowStepChoices *m_choices = nullptr;
    FlowStepParts m_parts;
    std::optional<CapabilityHub::Snapshot> m_hub;
    quint64 m_hubReads = 0; // a late read of the catalogue never replaces a newer one
    std::optional<CapabilityKind> m_testing;
    AnswerRoute::Now m_route;
    bool m_routeRead = false;  // m_route is a read's, not the empty one before any
    std::optional<bool> m_weekKey; // a valid weekly key is held, once read
    quint64 m_routeReads = 0; // a late read never replaces a newer one
    std::map<CapabilityKind, QString> m_testLines;
    QVariantList m_rows;
};

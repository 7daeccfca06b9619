#pragma once
#include "Session/StateProperty.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <qcoro/qcorotask.h>

class SessionStore;

// The first-run key sheet, made afresh each time the board shows it: the pasted key (never
// shown in clear), the note under it and whether a test runs. Testing and saving are the
// session's; the sheet only shows progress, and a sheet the session closed meanwhile is left
// as it is. Main thread.
class FirstRunKeySheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    STATE_PROPERTY(QString, key, setKey)
    STATE_PROPERTY(QString, note, setNote)
    STATE_PROPERTY(bool, busy, setBusy, false)
    // "默认是 DeepSeek（<the model the key is tried and asked with>）。Key 只存在这台电脑上，…",
    // then what voice needs on this computer, where it lists a microphone.
    Q_PROPERTY(QString explanation READ explanation NOTIFY sessionChanged)
    // "粘贴 DeepSeek API Key（sk-…）"
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)

public:
    // Tests the pasted key and saves it when it works; the line the sheet shows.
    using Save = std::function<QCoro::Task<QString>(const QString &key)>;

    explicit FirstRunKeySheetState(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    // The session's first-run save unless a test gives its own.
    void setSave(Save save) { m_save = std::move(save); }

    [[nodiscard]] QString explanation() const;
    // offlineVoice: the local recogniser's model is installed; microphone: the computer lists
    // one, without which nothing of voice is said.
    [[nodiscard]] static QString explanation(const QString &model, bool offlineVoice, bool microphone);
    [[nodiscard]] static QString placeholder();

    // "测试并保存": returns at once; nothing while a test runs.
    Q_INVOKABLE void testAndSave();
    // "以后再说": a test still running then saves nothing, and the sheet closes.
    Q_INVOKABLE void skip();

    inline static const QString offlineVoiceNote = QStringLiteral("语音是本机离线的，不需要 Key。");
    inline static const QString onlineVoiceNote = QStringLiteral("这台电脑还没装本机语音模型，说话时要联网识别。");
    inline static const QString testingNote = QStringLiteral("正在测试 DeepSeek…");

Q_SIGNALS:
    void sessionChanged();

private:
    QPointer<SessionStore> m_session;
    Save m_save;
};

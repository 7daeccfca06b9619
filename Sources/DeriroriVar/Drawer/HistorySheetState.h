#pragma once
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class SessionStore;

// What the history sheet holds while it is shown: the ticked conversations, the one opened in
// full and the path of the last export. The list follows the session's history as it changes;
// a new sheet starts with nothing ticked, nothing open and no path. Main thread.
class HistorySheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    // "共 n 场。点一场查看全文。勾选后点导出。"
    Q_PROPERTY(QString countLine READ countLine NOTIFY rowsChanged)
    // One row per conversation in stored order: {id, title, when, body}. Ticks and opening
    // leave the rows as they are, so the list keeps its place.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    // The identifiers of the ticked conversations.
    Q_PROPERTY(QStringList picked READ picked NOTIFY pickedChanged)
    Q_PROPERTY(bool detailShown READ detailShown NOTIFY detailChanged)
    Q_PROPERTY(QString detailWhen READ detailWhen NOTIFY detailChanged)
    Q_PROPERTY(QString detailBody READ detailBody NOTIFY detailChanged)
    Q_PROPERTY(QString link READ link NOTIFY exported)
    Q_PROPERTY(QString exportError READ exportError NOTIFY exported)
public:
    explicit HistorySheetState(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const;
    void setSession(SessionStore *session);

    [[nodiscard]] QString countLine() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QStringList picked() const;
    [[nodiscard]] bool detailShown() const;
    [[nodiscard]] QString detailWhen() const;
    [[nodiscard]] QString detailBody() const;
    [[nodiscard]] QString link() const { return m_link; }
    [[nodiscard]] QString exportError() const { return m_exportError; }

    Q_INVOKABLE void toggle(const QString &id);
    Q_INVOKABLE void open(const QString &id);
    // "导出": the ticked conversations, in the history's order, into "export-<UTC stamp>.txt" in
    // the data root (a second export within the same second replaces the first). The path shows
    // either way; a file that could not be written also shows exportFailed.
    Q_INVOKABLE void exportPicked();
    // "关闭".
    Q_INVOKABLE void close();

    // 2026-03-05T07:04:09 UTC -> "export-2026-03-05T07-04-09Z.txt".
    [[nodiscard]] static QString exportName(const QDateTime &at);
    inline static const QString exportFailed = QStringLiteral("导出失败：这个文件没能写入，请检查文件夹是否可写。");

Q_SIGNALS:
    void sessionChanged();
    void rowsChanged();
    void pickedChanged();
    void detailChanged();
    void exported();

private:
    [[nodiscard]] static QString when(const QDateTime &at);

    QPointer<SessionStore> m_session;
    QSet<QUuid> m_picked;
    std::optional<QUuid> m_openID;
    QString m_link;
    QString m_exportError;
};

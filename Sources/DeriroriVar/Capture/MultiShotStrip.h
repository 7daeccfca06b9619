#pragma once
#include "MultiPage/MultiShotState.h"
#include "Session/SessionStore.h"

#include <QAbstractListModel>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

class MultiShot;

// The pages of the running capture as the strip shows them: number, label and the decoded
// thumbnail (a null picture when it does not decode).
class MultiShotPageRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its strip")
public:
    enum Role { NumberRole = Qt::UserRole, LabelRole, ThumbnailRole, HasThumbnailRole, RemoveIdRole };
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Decodes again only when the pages themselves changed.
    void follow(const QList<MultiShotPage> &pages);

private:
    struct Row {
        QUuid id;
        QImage thumbnail;
    };
    QList<Row> m_rows;
};

// What the strip of a running multi-page capture shows, read from the session, and its
// buttons, which call the capture. The view only binds.
class MultiShotStrip : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(MultiShotPageRows *pages READ pages CONSTANT)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool showsBadge READ showsBadge NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(bool hasPages READ hasPages NOTIFY changed)
    Q_PROPERTY(QString finishTitle READ finishTitle NOTIFY changed)
    Q_PROPERTY(QString shootTitle READ shootTitle CONSTANT)
    Q_PROPERTY(QString undoTitle READ undoTitle CONSTANT)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)
public:
    explicit MultiShotStrip(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] MultiShotPageRows *pages() { return &m_pages; }

    [[nodiscard]] bool active() const;
    // "拍多页 · 已拍 1 张" without a target, "拍多页 1/3 张" with one.
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool showsBadge() const;
    [[nodiscard]] QString badge() const; // "2 秒后自动拍"
    [[nodiscard]] bool hasPages() const;
    [[nodiscard]] QString finishTitle() const;
    [[nodiscard]] static QString shootTitle() { return QStringLiteral("再拍 [Enter]"); }
    [[nodiscard]] static QString undoTitle() { return QStringLiteral("撤回 [⌫]"); }
    [[nodiscard]] static QString cancelTitle() { return QStringLiteral("取消 [Esc]"); }

    Q_INVOKABLE void shoot();
    // Undo and finish do nothing without pages, whatever the view lets through.
    Q_INVOKABLE void undo();
    Q_INVOKABLE void removePage(int oneBasedPage);
    Q_INVOKABLE void finish();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void sessionChanged();
    void changed();

private:
    [[nodiscard]] MultiShotState capture() const;
    [[nodiscard]] MultiShot *capturer() const;
    void follow();

    QPointer<SessionStore> m_session;
    MultiShotPageRows m_pages;
};

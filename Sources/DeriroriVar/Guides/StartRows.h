#pragma once
#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The rows of one list of the start page, each a map of the named roles. A new list with the
// same keys in the same order changes the rows in place, so a row's view (and the pointer
// over it) lives on across rescans; any other change resets the list.
class StartRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the start page")
public:
    // roles: the role names in order; keyRole: the one that tells rows apart.
    StartRows(QList<QByteArray> roles, QByteArray keyRole, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setRows(const QList<QVariantMap> &rows);
    [[nodiscard]] const QList<QVariantMap> &rows() const { return m_rows; }

private:
    [[nodiscard]] QStringList keys(const QList<QVariantMap> &rows) const;

    QList<QByteArray> m_roles;
    QByteArray m_keyRole;
    QList<QVariantMap> m_rows;
};

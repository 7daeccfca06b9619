/*
 * Serves a list of maps to QML, where a role's number is Qt::UserRole plus its place in m_roles,
 * so roleNames() and data() must count alike.
 */
#include "Guides/StartRows.h"

#include <QStringList>

StartRows::StartRows(QList<QByteArray> roles, QByteArray keyRole, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
    , m_keyRole(std::move(keyRole))
{
}

int StartRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StartRows::data(const QModelIndex &index, int role) const
{
    // With two roles, Qt::UserRole + 1 gives 1 and reads the second, while Qt::DisplayRole gives a
    // negative number and an empty QVariant.
    const int at = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_rows.size() || at < 0 || at >= m_roles.size())
        return {};
    return m_rows[index.row()].value(QString::fromLatin1(m_roles[at]));
}

QHash<int, QByteArray> StartRows::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + i, m_roles[i]);
    return names;
}

QStringList StartRows::keys(const QList<QVariantMap> &rows) const
{
    QStringList out;
    for (const QVariantMap &row : rows)
        out << row.value(QString::fromLatin1(m_keyRole)).toString();
    return out;
}

void StartRows::setRows(const QList<QVariantMap> &rows)
{
    // Equal key lists are also equally long, which lets the loop below index m_rows by i. Keys a,
    // b after b, a reset the list.
    if (keys(rows) != keys(m_rows)) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i])
            continue;
        m_rows[i] = rows[i];
        Q_EMIT dataChanged(index(i), index(i));
    }
}

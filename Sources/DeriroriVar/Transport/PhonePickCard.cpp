/*
 * Feeds the phone choice list to QML and passes the user's choice on. The card scans in the
 * background and hands the result to its row model along with the current pick; the rows derive
 * the chosen mark from that serial rather than storing it per phone. A choice is marked in the
 * rows first and then handed to PhonePick, which saves it.
 */
#include "Transport/PhonePickCard.h"

#include "Support/LiveProof.h"
#include "Support/MainThread.h"


int PhonePickRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_phones.size());
}

QVariant PhonePickRows::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PhonePick::Phone &phone = m_phones.at(index.row());
    switch (role) {
    case SerialRole: return phone.serial;
    case KindRole: return phone.kind;
    case Qt::DisplayRole:
    case NameRole: return phone.name;
    case ChosenRole: return phone.serial == m_picked;
    case RowIdRole: return QStringLiteral("PhonePick-") + phone.serial;
    }
    return {};
}

QHash<int, QByteArray> PhonePickRows::roleNames() const
{
    return {{SerialRole, "serial"}, {KindRole, "kind"}, {NameRole, "name"}, {ChosenRole, "chosen"}, {RowIdRole, "rowId"}};
}

void PhonePickRows::reset(const QList<PhonePick::Phone> &phones, const QString &picked)
{
    beginResetModel();
    m_phones = phones;
    m_picked = picked;
    endResetModel();
}

void PhonePickRows::setPicked(const QString &picked)
{
    if (picked == m_picked)
        return;
    m_picked = picked;
    // An empty model has no last row to name. The whole range is announced because the mark may
    // leave one row and appear on another.
    if (!m_phones.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_phones.size()) - 1), {ChosenRole});
}

PhonePickCard::PhonePickCard(PhonePick &pick, std::function<QStringList()> iphoneSerials, AndroidAdb adb, QObject *parent)
    : QObject(parent)
    , m_pick(pick)
    , m_iphoneSerials(std::move(iphoneSerials))
    , m_adb(std::move(adb))
    , m_picked(pick.picked())
{
    m_rows.setPicked(m_picked);
}

void PhonePickCard::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT stateChanged();
}

void PhonePickCard::refresh()
{
    // A second scan would only race the first for the same rows.
    if (m_busy)
        return;
    setBusy(true);
    // The card may close while adb still runs.
    const auto work = [iphoneSerials = m_iphoneSerials, adb = m_adb] {
        // Without a serial source the scan covers the adb phones alone.
        return PhonePick::scan(adb, iphoneSerials ? iphoneSerials() : QStringList());
    };
    runOffMain(this, work, [this](const QList<PhonePick::Phone> &phones) {
        // m_picked is read when the result arrives, so a choice made during the scan keeps its
        // mark.
        m_rows.reset(phones, m_picked);
        setBusy(false); // the empty caption follows the rows too
        Q_EMIT refreshed();
    });
}

void PhonePickCard::choose(const QString &serial)
{
    const auto &phones = m_rows.phones();
    const auto phone = std::find_if(phones.cbegin(), phones.cend(), [&](const PhonePick::Phone &p) { return p.serial == serial; });
    // A serial that is not in the rows, say after a rescan dropped it, is ignored and never saved.
    if (phone == phones.cend())
        return;
    const QString kind = phone->kind;
    if (m_picked != serial) {
        m_picked = serial;
        m_rows.setPicked(serial);
        Q_EMIT pickedChanged();
    }
    // Done even when the row was already chosen: it also drops a session override, which may be
    // hiding this pick.
    m_pick.setPicked(serial);
    LiveProof::appendLocked(QStringLiteral("status phone pick ") + kind + u' ' + serial + u'\n');
}

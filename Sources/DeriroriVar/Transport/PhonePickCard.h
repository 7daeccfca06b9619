#pragma once
#include "Transport/AndroidAdb.h"
#include "Transport/PhonePick.h"

#include <QAbstractListModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The rows of the phone choice card: one per candidate phone, with the chosen mark.
class PhonePickRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its card")
public:
    enum Role { SerialRole = Qt::UserRole, KindRole, NameRole, ChosenRole, RowIdRole };
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void reset(const QList<PhonePick::Phone> &phones, const QString &picked);
    void setPicked(const QString &picked);
    [[nodiscard]] const QList<PhonePick::Phone> &phones() const { return m_phones; }

private:
    QList<PhonePick::Phone> m_phones;
    QString m_picked;
};

// The settings card on which the pupil chooses the phone the desk serves. All it decides
// lives here; the view only binds.
class PhonePickCard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(PhonePickRows *rows READ rows CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString rule READ rule CONSTANT)
    Q_PROPERTY(QString emptyCaption READ emptyCaption CONSTANT)
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString refreshLabel READ refreshLabel NOTIFY stateChanged)
    Q_PROPERTY(QString picked READ picked NOTIFY pickedChanged)
public:
    // iphoneSerials is asked on every refresh, off the main thread.
    PhonePickCard(PhonePick &pick, std::function<QStringList()> iphoneSerials, AndroidAdb adb = AndroidAdb::system(),
                  QObject *parent = nullptr);

    [[nodiscard]] PhonePickRows *rows() { return &m_rows; }
    [[nodiscard]] static QString title() { return QStringLiteral("选择手机"); }
    [[nodiscard]] static QString rule()
    {
        return QStringLiteral("同时连着几台手机时，电脑只用选中的这一台；没选或它不在时用找到的第一台。");
    }
    [[nodiscard]] static QString emptyCaption() { return QStringLiteral("没有看到手机：用数据线连上，或在安卓上打开无线调试。"); }
    [[nodiscard]] bool showsEmpty() const { return !m_busy && m_rows.rowCount() == 0; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString refreshLabel() const { return m_busy ? QStringLiteral("正在找…") : QStringLiteral("刷新"); }
    [[nodiscard]] QString picked() const { return m_picked; }

    // Scans again in the background; does nothing while a scan runs.
    Q_INVOKABLE void refresh();
    // The row of serial was chosen: saved as the pick and traced.
    Q_INVOKABLE void choose(const QString &serial);

Q_SIGNALS:
    void stateChanged();
    void pickedChanged();
    void refreshed(); // a scan's result is in the rows

private:
    void setBusy(bool busy);

    PhonePick &m_pick;
    std::function<QStringList()> m_iphoneSerials;
    AndroidAdb m_adb;
    PhonePickRows m_rows;
    QString m_picked;
    bool m_busy = false;
};

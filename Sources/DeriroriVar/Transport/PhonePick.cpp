/*
 * Lists the attached phones and keeps the choice among them. scan() asks adb for its ready serials
 * and their properties, adds the iPhones and lets merge() drop a phone seen twice. The instance
 * holds a saved pick and an override for this run, each under its own lock; a change releases
 * those locks and then calls notifyChanged(), which kicks the adb side before the listeners.
 * currentTarget() combines the effective pick with both serial lists.
 */
#include "Transport/PhonePick.h"

#include "Support/Text.h"
#include "Transport/AndroidReverse.h"

#include <QSettings>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Lossy: a name with broken bytes still shows, with replacement marks.
QString lossyText(const AndroidAdb &adb, const QString &path, const QStringList &arguments)
{
    // A call that did not start or timed out gives an empty string, which adbSerials() turns into
    // no phones and getprop() into an empty property, so scan() goes on without it.
    const ChildProcess::Outcome o = adb.run(path, arguments);
    if (!o.started || o.timedOut)
        return {};
    return QString::fromUtf8(o.out);
}

QString getprop(const AndroidAdb &adb, const QString &path, const QString &serial, const QString &property)
{
    return Text::trimmed(lossyText(adb, path, {QStringLiteral("-s"), serial, QStringLiteral("shell"),
                                               QStringLiteral("getprop"), property}));
}

int rank(const PhonePick::Phone &phone)
{
    return PhonePick::isWireless(phone.serial) ? 1 : 0;
}

} // namespace

bool PhonePick::isWireless(const QString &serial)
{
    return serial.contains(u':') || serial.contains(QStringLiteral("._adb"));
}

QStringList PhonePick::adbSerials(const QString &devicesOutput)
{
    QStringList out;
    for (const QString &line : devicesOutput.split(u'\n', Qt::SkipEmptyParts)) {
        // Only lines of exactly two tab-separated pieces count: A1, a tab and "device" gives A1,
        // while adb's heading, which has no tab, and a phone marked "unauthorized" are dropped.
        const QStringList pieces = line.split(u'\t', Qt::SkipEmptyParts);
        if (pieces.size() == 2 && pieces.at(1) == QStringLiteral("device"))
            out << pieces.at(0);
    }
    return out;
}

std::optional<QString> PhonePick::choose(const QStringList &serials, const QString &picked)
{
    if (!picked.isEmpty() && serials.contains(picked))
        return picked;
    if (serials.isEmpty())
        return std::nullopt;
    return serials.first();
}

QList<PhonePick::Phone> PhonePick::merge(const QList<Phone> &phones)
{
    QList<Phone> sorted = phones;
    // Cable entries must come before wireless ones, since the loop below keeps the first per key.
    // A wireless and a cable entry that both have hardware S1 leave just the cable one.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Phone &a, const Phone &b) { return rank(a) < rank(b); });
    QList<Phone> out;
    QStringList keys;
    for (const Phone &phone : sorted) {
        // iPhones carry no hardware, so falling back on the serial keeps two of them from
        // collapsing into one entry.
        const QString key = phone.hardware.isEmpty() ? phone.serial : phone.hardware;
        if (keys.contains(key))
            continue;
        keys << key;
        out << phone;
    }
    return out;
}

QList<PhonePick::Phone> PhonePick::scan(const AndroidAdb &adb, const QStringList &iphoneSerials)
{
    QList<Phone> phones;
    if (const auto path = adb.path()) {
        for (const QString &serial : adbSerials(lossyText(adb, *path, {QStringLiteral("devices")}))) {
            // Each ready phone costs two more adb runs on top of the listing, so the scan takes
            // longer with every phone attached.
            const QString model = getprop(adb, *path, serial, QStringLiteral("ro.product.model"));
            const QString hardware = getprop(adb, *path, serial, QStringLiteral("ro.serialno"));
            const QString link = isWireless(serial) ? QStringLiteral("无线") : QStringLiteral("数据线");
            const QString name = (model.isEmpty() ? QStringLiteral("安卓手机") : model) + QStringLiteral(" · ") + link;
            phones << Phone{serial, QStringLiteral("android"), name, hardware};
        }
    }
    for (const QString &serial : iphoneSerials) {
        if (serial.isEmpty())
            continue;
        phones << Phone{serial, QStringLiteral("iphone"),
                        QStringLiteral("iPhone · 数据线 · …") + Text::graphemeSuffix(serial, 6), QString()};
    }
    return merge(phones);
}

PhonePick::PhonePick(QSettings &settings) : m_settings(settings) {}

void PhonePick::attach(AndroidReverse *android)
{
    m_android = android;
}

void PhonePick::addChangeListener(std::function<void()> listener)
{
    addChangeListener(nullptr, std::move(listener));
}

void PhonePick::addChangeListener(const void *owner, std::function<void()> listener)
{
    const std::lock_guard guard(m_listenerLock);
    m_listeners.emplace_back(owner, std::move(listener));
}

void PhonePick::removeChangeListeners(const void *owner)
{
    const std::lock_guard guard(m_listenerLock);
    std::erase_if(m_listeners, [owner](const auto &entry) { return entry.first == owner; });
}

QString PhonePick::picked() const
{
    const std::lock_guard guard(m_settingsLock);
    const QVariant stored = m_settings.value(savedKey);
    return stored.typeId() == QMetaType::QString ? stored.toString() : QString();
}

void PhonePick::setPicked(const QString &serial)
{
    // Read before the lock below is taken: picked() locks the same mutex, which is not recursive.
    const QString before = picked();
    {
        const std::lock_guard guard(m_settingsLock);
        m_settings.setValue(savedKey, serial);
        m_settings.sync();
    }
    // Dropping the override can change the effective pick even when the saved serial stays the
    // same. With A saved and B as override, setPicked(A) moves the pick from B to A, and the
    // listeners must hear of it.
    bool clearedOverride = false;
    {
        const std::lock_guard guard(m_pickLock);
        clearedOverride = !m_sessionOverride.isEmpty();
        m_sessionOverride.clear();
    }
    if (serial != before || clearedOverride)
        notifyChanged();
}

QString PhonePick::sessionOverride() const
{
    const std::lock_guard guard(m_pickLock);
    return m_sessionOverride;
}

void PhonePick::setSessionOverride(const QString &serial)
{
    {
        const std::lock_guard guard(m_pickLock);
        if (m_sessionOverride == serial)
            return;
        m_sessionOverride = serial;
    }
    // Called after the lock is released, so a listener may ask for effectivePick() without
    // blocking on it.
    notifyChanged();
}

QString PhonePick::effectivePick() const
{
    const QString override = sessionOverride();
    return override.isEmpty() ? picked() : override;
}

void PhonePick::notifyChanged()
{
    if (m_android)
        m_android->kick();
    // Listeners run under this lock, so one must not add or remove listeners from within its own
    // call: the mutex is not recursive.
    const std::lock_guard guard(m_listenerLock);
    for (const auto &[owner, listener] : m_listeners)
        listener();
}

PhoneLinkTarget PhonePick::currentTarget(const QStringList &iphoneSerials) const
{
    const QString first = effectivePick();
    // The wait is needed only when the pick could be an adb phone; an empty pick or a listed
    // iPhone goes straight on.
    if (m_android && !first.isEmpty() && !iphoneSerials.contains(first))
        m_android->ensureInitialScan();
    const QStringList adbSerials = m_android ? m_android->state().connectedSerials : QStringList();
    // The pick is read again, as it may have changed while the scan was awaited.
    return PhoneLinkTarget::resolve(effectivePick(), iphoneSerials, adbSerials);
}

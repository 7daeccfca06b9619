/*
 * Runs the start page: it shows the page after the boot animation, keeps its phone list fresh and
 * hides it when the picture arrives. A chain of ticks drives it; every fourth visible tick calls
 * look(), which scans off the main thread and hands the phones to apply(), which merges them with
 * the stored ones and publishes rows and hint. connectPhone() records the pick and its time, which
 * later ticks use for the slow-pick hint. linked() decides from the phone board and the last
 * camera frame whether the desk has its picture.
 */
#include "Guides/StartPageModel.h"

#include "Dialog/ShortcutKeys.h"
#include "Dialog/ShortcutMap.h"
#include "Drawer/DrawerActions.h"
#include "Platform/TraceText.h"
#include "Services/SharedDefaults.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/DeskVersion.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Transport/DeskPresenceGreeter.h"
#include "Transport/USBMux.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QSettings>

#include <algorithm>

namespace {

// The same names that deviceMap and methodMap write below; a new role has to be added in both
// places.
const QList<QByteArray> deviceRoles = {"key", "kind", "name", "state", "clickable", "saved", "detail", "removable"};
const QList<QByteArray> methodRoles = {"key", "title", "trait", "lit", "why", "help"};

QVariantMap deviceMap(const StartList::DeviceRow &row)
{
    return {{QStringLiteral("key"), row.key},
            {QStringLiteral("kind"), StartList::toString(row.kind)},
            {QStringLiteral("name"), row.name},
            {QStringLiteral("state"), StartList::toString(row.state)},
            {QStringLiteral("clickable"), row.clickable},
            {QStringLiteral("saved"), row.saved},
            {QStringLiteral("detail"), row.detail},
            {QStringLiteral("removable"), row.removable}};
}

// The method's id goes out under "key", so both row models identify their rows by the same role.
QVariantMap methodMap(const StartList::MethodRow &row)
{
    return {{QStringLiteral("key"), row.id},      {QStringLiteral("title"), row.title},
            {QStringLiteral("trait"), row.trait}, {QStringLiteral("lit"), row.lit},
            {QStringLiteral("why"), row.why},     {QStringLiteral("help"), row.help}};
}

// The result points into the given list and is valid only while that list stays unchanged; null
// when no phone has the key.
const PhonePick::Phone *findLive(const QList<PhonePick::Phone> &live, const QString &key)
{
    const auto found = std::find_if(live.cbegin(), live.cend(),
                                    [&](const PhonePick::Phone &p) { return StartPageModel::key(p) == key; });
    return found == live.cend() ? nullptr : &*found;
}

} // namespace

StartPageModel::StartPageModel(SessionStore &store)
    : SessionController(store)
    , m_deviceRows(deviceRoles, "key")
    , m_methodRows(methodRoles, "key")
{
}

// Defined here because the header only forward-declares DeskPresenceGreeter and QSettings, and
// their unique_ptrs need complete types to delete them.
StartPageModel::~StartPageModel() = default;

void StartPageModel::setHooks(StartPageHooks hooks)
{
    m_hooks = std::move(hooks);
}

QString StartPageModel::version()
{
    return u'v' + DeskVersion::marketing();
}

// A hooked QSettings stays owned by its giver. The model's own is made on first use and kept.
QSettings &StartPageModel::defaults()
{
    if (m_hooks.defaults)
        return *m_hooks.defaults;
    if (!m_ownDefaults)
        m_ownDefaults = std::make_unique<QSettings>();
    return *m_ownDefaults;
}

// Monotonic time, for measuring how long ago a frame or a pick was; a changed system clock does
// not disturb it.
qint64 StartPageModel::nowMs() const
{
    return store().clock().elapsedMs();
}

// Wall-clock seconds, for the remembered phones, whose times must still mean something after a
// restart.
double StartPageModel::nowSeconds() const
{
    return double(store().clock().now().toMSecsSinceEpoch()) / 1000.0;
}

QString StartPageModel::pickedSerial() const
{
    return store().services().phonePick().picked();
}

// The hardware serial comes first because adb names the same phone differently by cable and by
// wireless debugging. With hardware H1 both give "android:H1", so it stays one row; without it,
// serial S1 gives "android:S1".
QString StartPageModel::key(const PhonePick::Phone &phone)
{
    if (phone.kind == QLatin1String("iphone"))
        return QStringLiteral("iphone:") + phone.serial;
    return QStringLiteral("android:") + (phone.hardware.isEmpty() ? phone.serial : phone.hardware);
}

QStringList StartPageModel::links(const PhonePick::Phone &phone)
{
    if (phone.kind == QLatin1String("iphone"))
        return {QStringLiteral("usbmux")};
    return {PhonePick::isWireless(phone.serial) ? QStringLiteral("lan") : QStringLiteral("adb")};
}

QList<StartList::Known> StartPageModel::loadKnown(const QSettings &defaults)
{
    return StartList::decode(defaults.value(StartList::storageKey).toByteArray());
}

void StartPageModel::saveKnown(QSettings &defaults, const QList<StartList::Known> &known)
{
    // The page rescans every 2 s and mostly finds what is stored; the file is written only for a
    // change.
    const QByteArray encoded = StartList::encode(known);
    // The contains test tells a missing entry from a stored empty one, which would otherwise
    // compare equal.
    if (defaults.contains(StartList::storageKey) && defaults.value(StartList::storageKey).toByteArray() == encoded)
        return;
    defaults.setValue(StartList::storageKey, encoded);
    defaults.sync();
}

// Slashes are trimmed from both ends of the base, so "/base//" becomes "base" and the joined path
// has no double slash. In the topic, "a b#c" becomes "a%20b%23c". A base without a scheme or host
// gives an empty URL.
QUrl StartPageModel::helpUrl(const QString &publicBase, const QString &topic)
{
    qsizetype from = 0;
    qsizetype to = publicBase.size();
    while (from < to && publicBase[from] == u'/')
        ++from;
    while (to > from && publicBase[to - 1] == u'/')
        --to;
    // The characters a fragment may carry as they are (RFC 3986: pchar, "/" and "?").
    const QByteArray fragment = QUrl::toPercentEncoding(topic, "!$&'()*+,;=:@/?");
    const QUrl url(publicBase.mid(from, to - from) + QStringLiteral("/h5-auth/wiki/#") + QString::fromLatin1(fragment),
                   QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    return url;
}

bool StartPageModel::linked() const
{
    if (store().link()->phoneBoardActive())
        return true;
    // The limit is exclusive: a frame 1499 ms old still counts, one 1500 ms old does not. Before
    // the first frame only the phone board can make this true.
    return m_lastFrameAt && nowMs() - *m_lastFrameAt < linkedWithinMs;
}

void StartPageModel::pictureMoved()
{
    // The built-in sample page and an imported picture are not the phone's picture: only a
    // camera picture counts. The first camera picture lands before the sample flag drops, so
    // the flag dropping counts as well.
    const LinkState &link = *store().link();
    if (!link.frame() || link.usingSample() || link.staticImportActive())
        return;
    m_lastFrameAt = nowMs();
}

void StartPageModel::start()
{
    // A second call would connect the signals twice and replace the running greeter.
    if (m_started)
        return;
    m_started = true;
    LinkState *link = store().link();
    QObject::connect(link, &LinkState::frameChanged, this, &StartPageModel::pictureMoved);
    QObject::connect(link, &LinkState::usingSampleChanged, this, &StartPageModel::pictureMoved);

    StreamDesk &stream = store().stream();
    if (USBMux *usb = stream.usb()) {
        DeskPresenceGreeter::Config config;
        if (AndroidReverse *android = stream.android())
            config.adbState = [android] { return android->state(); };
        m_greeter = std::make_unique<DeskPresenceGreeter>(*usb, store().services().phonePick(), std::move(config));
        m_greeter->onStatus = [this](const QString &line) { store().chat()->setStatusLine(line); };
        m_greeter->start();
    }
}

// The boot flag is set even when the picture is already here, since reopen() and handleKey()
// refuse to act before it. In that case the page stays away and no ticks start.
void StartPageModel::bootFinished()
{
    setBootDone(true);
    if (linked())
        return;
    // The stored phones are painted at once, so the page is not empty while the first scan runs.
    const StartList::FirstPaint paint =
        StartList::firstPaint(loadKnown(defaults()), pickedSerial(), nowSeconds());
    publish(paint.rows, paint.methods);
    setHint(paint.hint);
    setVisible(true);
    // Scanned directly, because the ticks would ask for the first scan only after 2 s.
    look();
    startTicking();
}

void StartPageModel::bootAside()
{
    setBootDone(true);
    setVisible(false);
}

void StartPageModel::startTicking()
{
    m_ticking = true;
    // If chain 1 is still waiting when a new start makes the epoch 2, its callback sees the
    // mismatch and ends without rescheduling, so two chains never tick side by side.
    scheduleTick(++m_tickEpoch);
}

// Each callback plans the next one after its tick. The chain goes on while the page is hidden,
// where tick() returns at once, so showing the page again needs no restart.
void StartPageModel::scheduleTick(quint64 epoch)
{
    const SessionDelay after = m_hooks.after ? m_hooks.after : SessionDelays::timer();
    after(tickEvery, this, [this, epoch] {
        if (epoch != m_tickEpoch)
            return;
        tick();
        scheduleTick(epoch);
    });
}

void StartPageModel::look()
{
    if (m_looking)
        return;
    m_looking = true;
    // The hooks are read here on the main thread, and the work captures only copies, so the scan
    // never touches the model from its own thread.
    std::function<QStringList()> iphones = m_hooks.iphoneSerials;
    if (!iphones) {
        if (const USBMux *usb = store().stream().usb()) {
            // A fresh client of the same daemon: the scan may outlive the stream's own.
            USBMux::Config config;
            config.socketPath = usb->config().socketPath;
            config.handshakeTimeoutMs = usb->config().handshakeTimeoutMs;
            iphones = [config] { return USBMux(config).usbSerials(); };
        }
    }
    const AndroidAdb adb = m_hooks.adb.value_or(AndroidAdb::system());
    const auto work = [iphones, adb] { return PhonePick::scan(adb, iphones ? iphones() : QStringList()); };
    runOffMain(this, work, [this](const QList<PhonePick::Phone> &phones) {
        m_looking = false;
        apply(phones);
        Q_EMIT scanned();
    });
}

// Turns a scan into rows. The phones are remembered and saved before the rows are built, so a
// phone seen for the first time is already among the known ones. A kind that cannot be parsed is
// treated as Android.
void StartPageModel::apply(const QList<PhonePick::Phone> &phones)
{
    m_live = phones;
    const double now = nowSeconds();
    QList<StartList::Live> live;
    for (const PhonePick::Phone &phone : phones) {
        const auto kind = StartList::kindFromString(phone.kind).value_or(StartList::Kind::Android);
        live.append({key(phone), kind, phone.name, links(phone)});
    }
    const QList<StartList::Known> known = StartList::remember(loadKnown(defaults()), live, now);
    saveKnown(defaults(), known);

    StartList::Facts facts;
    const auto linkedBy = [&](const QString &word) {
        // Each phone carries exactly one link, so whole lists are compared. A single wireless
        // Android phone gives wifi true, adb "none" and usbmux false.
        return std::any_of(live.cbegin(), live.cend(), [&](const StartList::Live &l) { return l.links == QStringList{word}; });
    };
    facts.adb = linkedBy(QStringLiteral("adb")) ? QStringLiteral("device") : QStringLiteral("none");
    facts.usbmux = std::any_of(live.cbegin(), live.cend(),
                               [](const StartList::Live &l) { return l.kind == StartList::Kind::IPhone; });
    facts.wifi = linkedBy(QStringLiteral("lan"));

    // The pick is stored as a serial but rows go by key, so it is translated through the scanned
    // phones. A picked phone that the scan did not find marks no row as saved or connected.
    const QString picked = pickedSerial();
    QString saved;
    for (const PhonePick::Phone &phone : phones)
        if (!picked.isEmpty() && phone.serial == picked) {
            saved = key(phone);
            break;
        }
    const QString connected = linked() ? saved : QString();
    const QList<StartList::DeviceRow> rows = StartList::deviceRows(known, live, saved, connected, now);
    const QList<StartList::MethodRow> methods = StartList::methodRows(facts);
    publish(rows, methods);
    setHint(StartList::hint(rows, methods));
}

void StartPageModel::publish(const QList<StartList::DeviceRow> &devices, const QList<StartList::MethodRow> &methods)
{
    m_devices = devices;
    m_methods = methods;
    QList<QVariantMap> deviceMaps;
    for (const StartList::DeviceRow &row : devices)
        deviceMaps << deviceMap(row);
    QList<QVariantMap> methodMaps;
    for (const StartList::MethodRow &row : methods)
        methodMaps << methodMap(row);
    // Both row models are filled before rowsChanged, so a listener finds the new rows in place.
    m_deviceRows.setRows(deviceMaps);
    m_methodRows.setRows(methodMaps);
    Q_EMIT rowsChanged();
}

// A hidden page neither counts ticks nor scans. The picture is checked before the patience, so one
// that arrives late closes the page instead of raising the slow hint.
void StartPageModel::tick()
{
    if (!visible())
        return;
    if (m_autoHide && linked()) {
        LiveProof::appendLocked(asideLine);
        setVisible(false);
        return;
    }
    // Exactly 6000 ms is still patient; the first tick beyond it sets the hint. Clearing the time
    // makes the hint appear once for each pick.
    if (m_askedAt && nowMs() - *m_askedAt > pickPatienceMs) {
        setStatus(slowStatus);
        m_askedAt.reset();
    }
    ++m_tickCount;
    if (m_tickCount % ticksPerLook == 0)
        look();
}

void StartPageModel::connectPhone(const QString &key)
{
    // Only phones from the last scan can be served; a remembered phone that is not live gets the
    // gone message and leaves the pick unchanged.
    const PhonePick::Phone *found = findLive(m_live, key);
    if (!found) {
        setStatus(goneStatus);
        return;
    }
    // A copy, so the phone stays valid even if m_live is replaced further down.
    const PhonePick::Phone phone = *found;
    store().services().phonePick().setPicked(phone.serial);
    // A pick ends the stay that reopen() asked for: the page may step aside again once the picture
    // is here.
    m_autoHide = true;
    m_askedAt = nowMs();
    LiveProof::appendLocked(QStringLiteral("status start page: user picked ") + phone.kind + u' ' +
                            TraceText::clean(phone.serial) + u'\n');
    // For an iPhone the desk switches to camera mode itself; for an Android phone the status tells
    // the pupil to start the connection on the phone.
    if (phone.kind == QLatin1String("iphone")) {
        setStatus(QStringLiteral("正在连接 ") + phone.name + QStringLiteral(" …"));
        if (auto *actions = store().controller<DrawerActions>())
            actions->pickModeMenu(QStringLiteral("camera"));
        return;
    }
    setStatus(QStringLiteral("已选好 ") + phone.name + QStringLiteral("。在手机上点「电脑来算 · 数据线」就会连上。"));
}

void StartPageModel::remove(const QString &key)
{
    saveKnown(defaults(), StartList::forget(loadKnown(defaults()), key));
    // The pick is cleared only when the phone is live, because only then is its serial known for
    // this key.
    if (const PhonePick::Phone *phone = findLive(m_live, key); phone && phone->serial == pickedSerial())
        store().services().phonePick().setPicked(QString());
    // Rebuilds the rows from the last scan without a new one. The copy keeps the argument apart
    // from m_live, which apply() assigns.
    apply(QList<PhonePick::Phone>(m_live));
}

void StartPageModel::reopen()
{
    // Keeps tick() from hiding the page while the desk is linked. Before the boot has ended this
    // is the only effect, and it still holds when bootFinished() shows the page.
    m_autoHide = false;
    if (!bootDone())
        return;
    setVisible(true);
    look();
    // A boot that ended on the picture started no ticks; without them a pick would never
    // hear its slow-pick hint and the list would not rescan.
    if (!m_ticking)
        startTicking();
}

void StartPageModel::help(const QString &topic)
{
    const QUrl url = helpUrl(SharedDefaults::productPublicBase(store().env()), topic);
    if (!url.isValid())
        return;
    if (m_hooks.openUrl)
        m_hooks.openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

// Returns true only for Escape, which it uses up to hide the page. For other keys it returns
// false, so they travel on to the desk.
bool StartPageModel::handleKey(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress || !bootDone() || !visible())
        return false;
    // A sheet over the page takes its own keys.
    SessionStore &s = store();
    const SheetsState &sheets = *s.sheets();
    if (sheets.showSettings() || sheets.showFirstRunKey() || sheets.showSetupGuide() || sheets.showHistory() ||
        sheets.showGuide() || sheets.showKeyboardGuide() || s.chat()->showAnswerQR() || s.parentState()->showParent())
        return false;
    if (event.key() == Qt::Key_Escape) {
        setVisible(false);
        return true;
    }
    // Space and Return do their work on the board under the page (a question solved, the drawer
    // opened): the page steps aside so that it is seen, and the desk's own keys run them.
    const QString token = ShortcutKeys::token({event.key(), event.nativeVirtualKey(), event.nativeScanCode(), event.text()});
    // The action is looked up in the current shortcut settings, so a remapped solve or chat key
    // makes the page step aside too.
    const auto action = ShortcutMap::action(token, s.records()->settings().shortcuts);
    if (action == u"solve" || action == u"chat")
        setVisible(false);
    return false;
}

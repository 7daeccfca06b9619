/*
 * Turns the session's tab number into the page the settings window loads, and holds the picture
 * source, auto-cut and key as pending values until the user saves. Opening the window fills those
 * values from the session, begins an edit session and then scans the cameras once to settle the
 * source picker. Save hands the pending values to the edit session, and cancel and the restore
 * actions go to it as well, so without a session they do nothing. The wake switch bypasses that
 * path and is stored as soon as it is set.
 */
#include "Settings/SettingsViewState.h"

#include "Session/SessionStore.h"
#include "Settings/SettingsEditSession.h"
#include "Support/LiveProof.h"
#include "Transport/PhoneWakeLaunch.h"
#include "Updates/SystemPageContract.h"
#include "Views/SessionFollow.h"

#include <QFile>
#include <QSettings>
#include <QVariantMap>

#include <algorithm>

#include <qcoro/qcorotask.h>

namespace {

struct Page {
    QString file;
    int spacing = -1;
};

// One lookup serves both the file and the spacing, so the two always describe the same page. Zero
// and negative numbers fall to the display page and an unlisted number to the version page, so a
// tab always has a file name. The account and system tabs share one page, which keeps its own
// spacing (-1).
Page pageOf(int tab)
{
    if (tab <= 0)
        return {QStringLiteral("DisplayPage.qml"), 8};
    switch (tab) {
    case 1:
        return {QStringLiteral("VoicePage.qml"), 14};
    case 2:
        return {QStringLiteral("KeyboardPage.qml"), 10};
    case SystemPageContract::accountTab:
    case SystemPageContract::systemTab:
        return {QStringLiteral("SystemSettingsPage.qml")};
    case 4:
        return {QStringLiteral("LabPage.qml"), 8};
    case 5:
        return {QStringLiteral("PhonePage.qml")};
    case SystemPageContract::checkupTab:
        return {QStringLiteral("CheckupPage.qml"), 8};
    default:
        return {QStringLiteral("VersionPage.qml"), 10};
    }
}

// The row that heads every list afterScan returns; its id is also the pending source used when a
// saved one cannot be kept.
VideoSourceChoice phoneRow()
{
    return {QStringLiteral("phone"), SettingsViewState::phoneTitle};
}

}

SettingsViewState::SettingsViewState(QObject *parent)
    : QObject(parent)
    , m_cameras(std::make_shared<SystemCameras>())
    , m_autoWakePhone(QSettings().value(PhoneWakeLaunch::autoWakeKey, true).toBool())
{
}

SettingsViewState::~SettingsViewState() = default;

void SettingsViewState::setSession(SessionStore *session)
{
    if (!SessionFollow::rebind(this, m_session, session, &SessionStore::sheets, &SettingsViewState::followSessionTab,
                               &SheetsState::settingsTabChanged))
        return;
    Q_EMIT sessionChanged();
}

SettingsEditSession *SettingsViewState::edit() const
{
    return m_session ? m_session->controller<SettingsEditSession>() : nullptr;
}

// The value is written before the comparison: with nothing stored the switch already reads true,
// and setting true must still store it, though no signal follows.
void SettingsViewState::setAutoWakePhone(bool on)
{
    QSettings().setValue(PhoneWakeLaunch::autoWakeKey, on);
    if (m_autoWakePhone == on)
        return;
    m_autoWakePhone = on;
    Q_EMIT autoWakePhoneChanged();
}

QString SettingsViewState::autoWakeStatus() const
{
    return m_autoWakePhone ? QStringLiteral("当前：开。没有画面、也没有控制连接，而且 iPhone 上的voze没在运行时才会唤醒，同一轮最多 3 次。"
                                            "这台电脑不能直接打开手机上的voze，唤醒时会提示你在 iPhone 上点开。")
                           : QStringLiteral("当前：关。打开这台电脑上的voze时，不会自动打开 iPhone。");
}

QVariantList SettingsViewState::sourceRows() const
{
    QVariantList rows;
    for (const VideoSourceChoice &c : sourceChoices())
        rows.append(QVariantMap{{QStringLiteral("id"), c.id}, {QStringLiteral("title"), c.title}});
    return rows;
}

QVariantList SettingsViewState::tabs()
{
    QVariantList rows;
    for (const SystemPageContract::Tab &t : SystemPageContract::visibleTabs())
        rows.append(QVariantMap{{QStringLiteral("id"), t.id}, {QStringLiteral("title"), t.title}, {QStringLiteral("key"), t.key}});
    return rows;
}

QString SettingsViewState::pageTitle() const
{
    return SystemPageContract::pageTitle(tab());
}

QString SettingsViewState::pageFile() const
{
    const QString file = pageOf(tab()).file;
    // Pages not built yet leave their slot empty.
    return QFile::exists(QStringLiteral(":/qt/qml/Voze/qml/Settings/") + file) ? file : QString();
}

int SettingsViewState::pageSpacing() const
{
    return pageOf(tab()).spacing;
}

// Writing the tab back can bring settingsTabChanged into this method again; the comparison keeps a
// tab that is already a displayed one from being written once more.
void SettingsViewState::followSessionTab()
{
    if (!m_session)
        return;
    SheetsState &sheets = *m_session->sheets();
    const int shown = SystemPageContract::displayedTab(int(sheets.settingsTab()));
    if (shown != sheets.settingsTab())
        sheets.setSettingsTab(shown);
    setTab(shown);
}

void SettingsViewState::appear()
{
    if (!m_session)
        return;
    followSessionTab();
    const DeskSettings &settings = m_session->records()->settings();
    setPendingAutoCut(settings.autoCut);
    setKeyField(m_session->start().apiKey);
    // Filling the field from the stored key is not typing, so the flag is cleared and a save
    // leaves the key out.
    setKeyFieldEdited(false);
    // A source already pending is kept; only an empty one takes the saved setting.
    if (pendingSource().isEmpty())
        setPendingSource(settings.videoSource);
    setSourceChoices(VideoSourceBook::placeholder(pendingSource()));
    if (SettingsEditSession *e = edit())
        e->beginSettingsEdit();
    refreshSources();
}

void SettingsViewState::selectTab(int id)
{
    setTab(id);
    if (m_session)
        m_session->sheets()->setSettingsTab(id);
}

// Works only on its arguments. With pending "cam:a" and a scan that lists only "cam:b", the rows
// are phone and "cam:b", the drop line names "cam:a", and pending becomes "phone", or stays
// "cam:a" if touched.
SettingsViewState::Sources SettingsViewState::afterScan(const VideoSourceBook::Scan &scan, const QString &pending,
                                                        bool touched)
{
    // A failed or empty scan does not show that one camera is gone, so no drop line is made,
    // though an untouched pending source still becomes "phone".
    if (scan.error || scan.rows.isEmpty())
        return {{phoneRow()}, touched ? pending : QStringLiteral("phone"), {}};
    Sources out{{phoneRow()}, pending, {}};
    out.choices += scan.rows;
    const bool listed = std::any_of(out.choices.cbegin(), out.choices.cend(),
                                    [&pending](const VideoSourceChoice &c) { return c.id == pending; });
    // Only ids starting with "cam:" are checked against the rows; any other pending id is kept
    // even when no row has it.
    if (pending.startsWith(QLatin1String("cam:")) && !listed) {
        out.dropLine = QStringLiteral("status video source drop saved=") + pending
                       + QStringLiteral(" reason=not-phone-camera\n");
        if (!touched)
            out.pending = QStringLiteral("phone");
    }
    return out;
}

void SettingsViewState::refreshSources()
{
    if (sourceScanStarted())
        return;
    // Set before the scan, so a call arriving while it runs, or later, returns at once.
    setSourceScanStarted(true);
    const Sources sources = afterScan(VideoSourceBook::scan(*m_cameras), pendingSource(), sourceTouched());
    if (!sources.dropLine.isEmpty())
        LiveProof::appendLocked(sources.dropLine);
    setPendingSource(sources.pending);
    setSourceChoices(sources.choices);
}

void SettingsViewState::cancel()
{
    if (SettingsEditSession *e = edit())
        QCoro::connect(e->cancelSettingsEdit(), e, [] {});
}

// nullopt means the key was not edited. A field the user emptied passes an empty string instead,
// so the edit session can tell the two apart.
void SettingsViewState::save()
{
    if (SettingsEditSession *e = edit())
        QCoro::connect(e->saveAndApply(pendingAutoCut(), pendingSource(),
                                       keyFieldEdited() ? std::optional(keyField()) : std::nullopt),
                       e, [] {});
}

void SettingsViewState::editKey(const QString &text)
{
    setKeyField(text);
    setKeyFieldEdited(true);
}

void SettingsViewState::restoreAllDefaults()
{
    if (SettingsEditSession *e = edit())
        QCoro::connect(e->restoreAllDefaults(), e, [] {});
}

void SettingsViewState::restorePictureDefaults()
{
    if (SettingsEditSession *e = edit())
        QCoro::connect(e->restorePictureDefaults(), e, [] {});
}

void SettingsViewState::restoreShortcuts()
{
    if (SettingsEditSession *e = edit())
        QCoro::connect(e->restoreShortcuts(), e, [] {});
}

// The switch has no default, so a compiler can warn when PoseDir gains a value; the last return
// covers a value outside the four.
QString SettingsViewState::arrowLabel(std::optional<PoseDir> direction, const QString &title)
{
    if (!direction)
        return title + QStringLiteral(": —");
    switch (*direction) {
    case PoseDir::Up:
        return title + QStringLiteral(": ↑");
    case PoseDir::Down:
        return title + QStringLiteral(": ↓");
    case PoseDir::Left:
        return title + QStringLiteral(": ←");
    case PoseDir::Right:
        return title + QStringLiteral(": →");
    }
    return title + QStringLiteral(": —");
}

QString SettingsViewState::arrowLabel(const QString &direction, const QString &title) const
{
    return arrowLabel(PoseDirs::fromString(direction), title);
}

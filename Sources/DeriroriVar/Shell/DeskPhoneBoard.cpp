/*
 * Connects one PhoneBoardHost to the desk's session through callbacks. Before the session is made,
 * prepare fills its config hooks so that board state and pictures reach the host; once it exists,
 * attach routes the gesture tip to the same host. These callbacks keep a bare pointer to m_host,
 * so this object must outlive the session that holds them. A file-wide pointer to the host lets
 * the static orderFrontIfUp work without an instance.
 */
#include "Shell/DeskPhoneBoard.h"

#include "Phone/GesturePreparing.h"
#include "Screens/ExtendedDismissHost.h"
#include "Session/SessionStore.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/LiveProof.h"

#include <QFileInfo>

namespace {

PhoneBoardHost *&sharedHost()
{
    static PhoneBoardHost *host = nullptr;
    return host;
}

PhoneBoardHost::Hooks hostHooks()
{
    PhoneBoardHost::Hooks hooks;
    // The board takes the place of a second-screen picture.
    hooks.closeStrayWindows = [] { ExtendedDismissHost::closeStrayWindows(); };
    hooks.openMainWindowIfMissing = [] { (void)ZizivizoAppDelegate::openMainWindowIfMissing(); };
    return hooks;
}

} // namespace

DeskPhoneBoard::DeskPhoneBoard()
    : m_host(m_stage, hostHooks())
{
    sharedHost() = &m_host;
}

DeskPhoneBoard::~DeskPhoneBoard()
{
    // Cleared only while it still points here, so a board made later keeps its own entry.
    if (sharedHost() == &m_host)
        sharedHost() = nullptr;
}

bool DeskPhoneBoard::orderFrontIfUp()
{
    SessionStore *session = ZizivizoAppDelegate::session();
    PhoneBoardHost *board = sharedHost();
    // The session's flag and the host's own state must agree before the board is raised.
    if (!session || !session->link()->phoneBoardActive() || !board || !board->isActive())
        return false;
    board->orderFront();
    return true;
}

QString DeskPhoneBoard::snapshotPath()
{
    const QString trace = LiveProof::path();
    if (trace.isEmpty())
        return {};
    // With the trace at /a/b/trace.txt this gives /a/b/zizivizo-board.jpg.
    return QFileInfo(trace).absolutePath() + QStringLiteral("/zizivizo-board.jpg");
}

void DeskPhoneBoard::prepare(SessionStoreConfig &config)
{
    PhoneControlHooks &hooks = config.phoneControl;
    PhoneBoardHost *host = &m_host;
    hooks.applyBoard = [host](bool active, const std::optional<QImage> &picture, std::function<void()> leave) {
        host->apply(active, picture.value_or(QImage()), std::move(leave));
    };
    hooks.presentBoard = [host](const QImage &picture) { host->update(picture); };
    // A path already set in the config wins.
    if (hooks.boardSnapshotPath.isEmpty())
        hooks.boardSnapshotPath = snapshotPath();
}

void DeskPhoneBoard::attach(SessionStore &session)
{
    if (auto *tip = session.controller<GesturePreparing>()) {
        PhoneBoardHost *host = &m_host;
        tip->setOverlay([host](const std::optional<QString> &text) { host->setStatusOverlay(text); });
    }
}

/*
 * Shows phone pictures in a window of their own and keeps the desk's other windows out of the way
 * while that board is up. Public calls pass through onMain to the object's thread; applyOnMain
 * then either hides the desk windows and shows the board, or brings the desk back and closes the
 * board. Screen changes place the board again, and a focus change to another window starts a new
 * round of hiding. m_remembered holds the main window's frame between hiding and restoring, and
 * m_hideTries limits the search for a main window.
 */
#include "Phone/PhoneBoardHost.h"

#include "DeskShell/PhoneBoardChrome.h"
#include "Platform/WindowStage.h"
#include "Support/DeskVersion.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Views/LiveFrameView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

namespace {

constexpr int hideRetryMs = 300;
constexpr int largeWindow = 200;
constexpr int givenUpAfterTries = 5;

// Window coordinates in whole numbers, fractions dropped: 72.0,85.5 1296x729 -> 72,85 1296x729.
QRect whole(const QRectF &r)
{
    return QRect(int(r.x()), int(r.y()), int(r.width()), int(r.height()));
}

QString place(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A close request from the user is refused and handed on: the board leaves when the session
// turns it off.
class BoardWindow final : public QQuickWindow
{
public:
    std::function<void()> onCloseRequest;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Close) {
            e->ignore();
            if (onCloseRequest)
                onCloseRequest();
            return true;
        }
        return QQuickWindow::event(e);
    }
};

} // namespace

PhoneBoardHost::PhoneBoardHost(WindowStage &stage, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_stage(stage)
    , m_hooks(std::move(hooks))
{
    connect(&m_stage, &WindowStage::screensChanged, this, &PhoneBoardHost::screensChanged);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &PhoneBoardHost::windowBecameKey);
}

PhoneBoardHost::~PhoneBoardHost() = default;

QQuickWindow *PhoneBoardHost::boardWindow() const
{
    return m_window.get();
}

// Runs fn at once when already on this object's thread, so such a caller sees the result on
// return; from another thread it is handed over.
template<typename Fn>
void PhoneBoardHost::onMain(Fn &&fn)
{
    if (QThread::currentThread() == thread())
        fn();
    else
        postTo(this, std::forward<Fn>(fn));
}

void PhoneBoardHost::apply(bool active, const QImage &picture, std::function<void()> onExit)
{
    onMain([this, active, picture, onExit = std::move(onExit)]() mutable {
        applyOnMain(active, picture, std::move(onExit));
    });
}

void PhoneBoardHost::update(const QImage &picture)
{
    onMain([this, picture] {
        if (m_active && m_frameView)
            m_frameView->setImage(picture);
    });
}

void PhoneBoardHost::setStatusOverlay(const std::optional<QString> &text)
{
    onMain([this, text] {
        if (m_frameView)
            m_frameView->setStatusOverlay(text);
    });
}

void PhoneBoardHost::orderFront()
{
    onMain([this] {
        if (m_active && m_window)
            m_stage.bringFront(*m_window);
    });
}

void PhoneBoardHost::applyOnMain(bool active, const QImage &picture, std::function<void()> onExit)
{
    m_onExit = std::move(onExit);
    const bool was = m_active;
    // Set before restoreMain, so that a focus change it causes or a retry still pending finds the
    // board inactive and does not hide the desk again.
    m_active = active;
    if (active) {
        if (!was)
            m_hideTries = 0;
        hideMainIfNeeded();
        show(picture);
        if (m_hooks.closeStrayWindows)
            m_hooks.closeStrayWindows();
    } else if (was) {
        restoreMain();
        closeClean();
    }
}

void PhoneBoardHost::ensureWindow()
{
    if (m_window)
        return;
    auto window = std::make_unique<BoardWindow>();
    window->onCloseRequest = [this] { closeRequested(); };
    window->setObjectName(PhoneBoardChrome::identifier);
    window->setTitle(PhoneBoardChrome::title());
    window->setColor(Qt::black);
    window->setMinimumSize(QSize(640, 360));
    window->resize(1280, 720);
    auto *view = new LiveFrameView(window->contentItem());
    view->setObjectName(QStringLiteral("phoneBoardFrame"));
    view->setSize(window->size());
    QQuickItem *content = window->contentItem();
    // These two connections copy each size change of the content item to the view, which otherwise
    // keeps the size set above.
    connect(content, &QQuickItem::widthChanged, view, [view, content] { view->setWidth(content->width()); });
    connect(content, &QQuickItem::heightChanged, view, [view, content] { view->setHeight(content->height()); });
    m_frameView = view;
    m_window = std::move(window);
}

// Works the placement out anew each time, since the screens may differ from the last call.
// ensureWindow has to come before m_window and m_frameView are used.
void PhoneBoardHost::show(const QImage &picture)
{
    const PhoneBoardChrome::Placement placement = PhoneBoardChrome::placement(m_stage.screenFrames());
    ensureWindow();
    m_window->setTitle(PhoneBoardChrome::title());
    const QRect frame = whole(placement.frame);
    m_stage.place(*m_window, frame);
    m_frameView->setImage(picture);
    m_stage.bringFront(*m_window);
    if (!m_stage.placesWindows())
        LiveProof::status(QStringLiteral("phone board placement refused platform=") + m_stage.platform());
    LiveProof::status(QStringLiteral("phone board window title=") + m_window->title() + QStringLiteral(" covers=")
                      + (placement.coversScreen ? u'1' : u'0') + QStringLiteral(" frame=") + place(frame));
}

// The object name is checked as well, so a board window already moved out of m_window but not yet
// deleted is still recognised.
bool PhoneBoardHost::isBoard(const QWindow *window) const
{
    return window == m_window.get() || window->objectName() == PhoneBoardChrome::identifier;
}

// One round of hiding: it ends with windows hidden, a retry planned, or the search given up. A
// window qualifies by main title, by 扩展 in its title, or by size.
void PhoneBoardHost::hideMainIfNeeded()
{
    if (!m_active)
        return;
    const QString marketing = DeskVersion::marketing();
    QWindow *key = QGuiApplication::focusWindow();
    int hidden = 0;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (isBoard(window))
            continue;
        const QString title = window->title();
        const bool main = PhoneBoardChrome::isMainDeskTitle(title, marketing);
        const bool extended = title.contains(u"扩展");
        const QRect frame = window->frameGeometry();
        // Both sides must exceed 200: 201x201 counts as large, 900x200 does not.
        const bool large = window->isVisible() && frame.width() > largeWindow && frame.height() > largeWindow
                           && title != PhoneBoardChrome::title();
        if (!main && !extended && !large)
            continue;
        // The first main window's frame is kept until restoreMain, so later rounds cannot
        // overwrite it with another one.
        if (!m_remembered && main)
            m_remembered = frame;
        if (window->isVisible() || window == key) {
            window->hide();
            ++hidden;
        }
    }
    if (hidden > 0) {
        m_hideTries = 0;
        LiveProof::status(QStringLiteral("phone board hide main ") + place(m_remembered.value_or(QRect()))
                          + QStringLiteral(" hid=") + QString::number(hidden));
        return;
    }
    // A large window that would not hide: keep trying for as long as the board is up.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!isBoard(window) && window->isVisible() && window->frameGeometry().width() > largeWindow) {
            retryHide();
            return;
        }
    }
    // No main window yet: it may still be on its way, so look a few more times.
    if (mainWindow() || m_hideTries > givenUpAfterTries) {
        // With no main window and the count starting at 0, counts 0 to 5 each plan a retry; the
        // seventh look finds 6 and gives up, after about 1.8 s. A main window that exists but is
        // already hidden ends the search at once.
        m_hideTries = 0;
        return;
    }
    retryHide();
}

void PhoneBoardHost::retryHide()
{
    QStringList windows;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        windows.append(window->title() + u'#' + (window->isVisible() ? u'1' : u'0'));
    LiveProof::status(QStringLiteral("phone board hide miss tries=") + QString::number(m_hideTries) + QStringLiteral(" windows=")
                      + windows.join(QStringLiteral(" | ")));
    ++m_hideTries;
    // m_hooks.later gets no context object, so the lambda itself checks whether the host is still
    // alive; the QTimer call has this as its context.
    QPointer self(this);
    auto again = [self] {
        if (self)
            self->hideMainIfNeeded();
    };
    if (m_hooks.later)
        m_hooks.later(hideRetryMs, again);
    else
        QTimer::singleShot(hideRetryMs, this, again);
}

QWindow *PhoneBoardHost::mainWindow() const
{
    const QString marketing = DeskVersion::marketing();
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() != PhoneBoardChrome::identifier
            && PhoneBoardChrome::isMainDeskTitle(window->title(), marketing))
            return window;
    }
    return nullptr;
}

// Without a main window the remembered frame is discarded and the hook, if set, is asked to open
// one. Otherwise the window returns to that frame, gets the desk title and comes to the front.
void PhoneBoardHost::restoreMain()
{
    m_hideTries = 0;
    QWindow *main = mainWindow();
    if (!main) {
        LiveProof::status(QStringLiteral("phone board restore main missing"));
        m_remembered.reset();
        if (m_hooks.openMainWindowIfMissing)
            postTo(this, m_hooks.openMainWindowIfMissing);
        return;
    }
    if (m_remembered)
        m_stage.place(*main, *m_remembered);
    m_remembered.reset();
    main->setTitle(PhoneBoardChrome::deskTitle());
    m_stage.bringFront(*main);
    const QRect frame = main->frameGeometry();
    LiveProof::status(QStringLiteral("phone board restore main %1x%2").arg(frame.width()).arg(frame.height()));
}

void PhoneBoardHost::closeClean()
{
    // Moved out first, so boardWindow() is null from here on and a later ensureWindow builds a new
    // window instead of reusing the one being deleted.
    std::unique_ptr<QQuickWindow> window = std::move(m_window);
    m_frameView = nullptr;
    if (window) {
        // A close event still to come must not ask the session to exit again. The cast holds
        // because ensureWindow creates nothing but BoardWindow.
        static_cast<BoardWindow *>(window.get())->onCloseRequest = nullptr;
        window->hide();
        // It may be in the middle of delivering one of its own events.
        window.release()->deleteLater();
    }
    LiveProof::status(QStringLiteral("phone board window closed"));
}

void PhoneBoardHost::screensChanged()
{
    if (!m_active || !m_frameView)
        return;
    show(m_frameView->image());
    if (m_hooks.closeStrayWindows)
        m_hooks.closeStrayWindows();
}

void PhoneBoardHost::windowBecameKey(QWindow *window)
{
    // A null window means that no window of this application has the focus; the board does not
    // push itself forward then.
    if (!m_active || !window || isBoard(window))
        return;
    hideMainIfNeeded();
    if (m_window)
        m_stage.bringFront(*m_window);
}

// m_onExit is read when the posted call runs, so it is the callback from the latest apply.
void PhoneBoardHost::closeRequested()
{
    LiveProof::status(QStringLiteral("phone board close"));
    postTo(this, [this] {
        if (m_onExit)
            m_onExit();
    });
}

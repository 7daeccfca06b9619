/*
 * Presents the running capture to the view: a list model of its pages, and the title, countdown
 * badge and button texts worked out from the session's hands state. Changes of the capture or the
 * countdown both lead to follow, which updates the rows before it emits changed. The button
 * methods forward to the session's MultiShot controller, and the effect comes back through those
 * same signals.
 */
#include "Capture/MultiShotStrip.h"

#include "Capture/MultiShot.h"

int MultiShotPageRows::rowCount(const QModelIndex &parent) const
{
    // A flat list has rows only under the invalid root index; no page has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MultiShotPageRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    // Numbers come from the position, not from the page, so when page 1 is removed the former page
    // 2 becomes number 1.
    const int number = index.row() + 1;
    switch (role) {
    case NumberRole:
        return number;
    case LabelRole:
        return QStringLiteral("第%1张").arg(number);
    case ThumbnailRole:
        return row.thumbnail;
    case HasThumbnailRole:
        return !row.thumbnail.isNull();
    case RemoveIdRole:
        return QStringLiteral("MultiShotRemove-%1").arg(number);
    default:
        return {};
    }
}

QHash<int, QByteArray> MultiShotPageRows::roleNames() const
{
    return {{NumberRole, "number"},
            {LabelRole, "label"},
            {ThumbnailRole, "thumbnail"},
            {HasThumbnailRole, "hasThumbnail"},
            {RemoveIdRole, "removeId"}};
}

void MultiShotPageRows::follow(const QList<MultiShotPage> &pages)
{
    // Compares ids in order and in length. Countdown changes arrive here too, and without this
    // test each of them would reset the model and decode every thumbnail again.
    const bool same = std::equal(pages.cbegin(), pages.cend(), m_rows.cbegin(), m_rows.cend(),
                                 [](const MultiShotPage &page, const Row &row) { return page.id == row.id; });
    if (same)
        return;
    // A handful of small pictures: decoding all again costs less than tracking moves.
    beginResetModel();
    m_rows.clear();
    for (const MultiShotPage &page : pages)
        m_rows.append({page.id, QImage::fromData(page.thumbnail)});
    endResetModel();
}

MultiShotStrip::MultiShotStrip(QObject *parent)
    : QObject(parent)
{
}

void MultiShotStrip::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    // The old session must be disconnected before m_session is overwritten, or its changes would
    // go on reaching this strip.
    if (m_session)
        disconnect(m_session->hands(), nullptr, this, nullptr);
    m_session = session;
    if (m_session) {
        connect(m_session->hands(), &HandsState::multiShotChanged, this, &MultiShotStrip::follow);
        connect(m_session->hands(), &HandsState::multiShotCountdownChanged, this, &MultiShotStrip::follow);
    }
    Q_EMIT sessionChanged();
    // Loads the new session's pages at once; with no session it empties the rows.
    follow();
}

void MultiShotStrip::follow()
{
    m_pages.follow(capture().pages);
    Q_EMIT changed();
}

MultiShotState MultiShotStrip::capture() const
{
    // Without a session this gives a fresh state, so callers such as title and follow need no
    // check of their own.
    return m_session ? m_session->hands()->multiShot() : MultiShotState(QDateTime());
}

MultiShot *MultiShotStrip::capturer() const
{
    return m_session ? m_session->controller<MultiShot>() : nullptr;
}

bool MultiShotStrip::active() const
{
    return m_session && m_session->hands()->multiShot().active;
}

QString MultiShotStrip::title() const
{
    const MultiShotState state = capture();
    const qsizetype n = state.pages.size();
    // With 2 pages and a target of 5 the title ends in 2/5; without a target it gives only the
    // number taken.
    if (!state.targetPages)
        return QStringLiteral("拍多页 · 已拍 %1 张").arg(n);
    return QStringLiteral("拍多页 %1/%2 张").arg(n).arg(*state.targetPages);
}

bool MultiShotStrip::showsBadge() const
{
    // A countdown of 0 means that no automatic shot is pending, so the badge is hidden.
    return m_session && m_session->hands()->multiShotCountdown() >= 1;
}

QString MultiShotStrip::badge() const
{
    return showsBadge() ? QStringLiteral("%1 秒后自动拍").arg(m_session->hands()->multiShotCountdown()) : QString();
}

bool MultiShotStrip::hasPages() const
{
    return m_session && !m_session->hands()->multiShot().pages.isEmpty();
}

QString MultiShotStrip::finishTitle() const
{
    return capture().goal.isGrade() ? QStringLiteral("开始批改 [G]") : QStringLiteral("开始提问 [G]");
}

void MultiShotStrip::shoot()
{
    if (MultiShot *c = capturer())
        c->multiShotShoot(true);
}

void MultiShotStrip::undo()
{
    // With no pages the press does nothing at all, so the controller's nothing-to-undo line is not
    // shown.
    if (MultiShot *c = capturer(); c && hasPages())
        c->multiShotUndo(std::nullopt);
}

void MultiShotStrip::removePage(int oneBasedPage)
{
    // Takes the 1-based number the rows give out as NumberRole, which is also how multiShotUndo
    // counts.
    if (MultiShot *c = capturer())
        c->multiShotUndo(oneBasedPage);
}

void MultiShotStrip::finish()
{
    if (MultiShot *c = capturer(); c && hasPages())
        c->multiShotFinish(QString());
}

void MultiShotStrip::cancel()
{
    if (MultiShot *c = capturer())
        c->multiShotCancel();
}

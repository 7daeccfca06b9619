/*
 * Derives one branch from two optional values in the chat state and serves the file names and URLs
 * from it. followSession registers the change signals of both values, and refresh works the branch
 * out from scratch.
 */
#include "Lesson/PageDeckState.h"

#include "Session/SessionStore.h"

PageDeckState::PageDeckState(QObject *parent)
    : BoardPart(parent)
{
}

PageDeckState::Branch PageDeckState::branchOf(bool pageOpen, bool shotOpen)
{
    if (pageOpen)
        return Branch::LessonPage;
    return shotOpen ? Branch::ShotViewer : Branch::Nothing;
}

QString PageDeckState::shownFile() const
{
    switch (m_branch) {
    case Branch::LessonPage: return lessonFile;
    case Branch::ShotViewer: return shotFile;
    case Branch::Nothing: break;
    }
    return {};
}

QUrl PageDeckState::lessonPage() const
{
    // Without a board there is nothing to resolve the file name, so the URL stays empty.
    return m_branch == Branch::LessonPage && board() ? board()->layer(lessonFile) : QUrl();
}

QUrl PageDeckState::shotViewer() const
{
    return m_branch == Branch::ShotViewer && board() ? board()->layer(shotFile) : QUrl();
}

void PageDeckState::followSession(SessionStore &s)
{
    on(s.chat(), &ChatState::visualPageURLChanged);
    on(s.chat(), &ChatState::chatShotChanged);
}

void PageDeckState::refresh()
{
    SessionStore *s = session();
    const Branch branch = s ? branchOf(s->chat()->visualPageURL().has_value(), s->chat()->chatShot().has_value())
                            : Branch::Nothing;
    // A shot opened while a lesson page is up leaves the branch as it was, so no signal goes out.
    if (branch == m_branch)
        return;
    m_branch = branch;
    Q_EMIT branchChanged();
}

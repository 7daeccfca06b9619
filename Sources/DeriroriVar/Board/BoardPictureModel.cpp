/*
 * Feeds the picture area along two paths. push() hands the current picture and its still to the
 * live picture item, while follow() gathers what the view binds into one Face and emits changed()
 * only when that Face differs from the last. Session signals are wired to one or both paths, and
 * each setter runs the path that reads its value. shown() picks the picture for both, so the item
 * and the bound values agree on the source.
 */
#include "Board/BoardPictureModel.h"

#include "Board/BoardNotices.h"
#include "Capture/QuestionStill.h"
#include "Chat/HintBook.h"
#include "Session/SessionStore.h"
#include "Views/SessionFollow.h"

const QString BoardPictureModel::preparingText = QStringLiteral("手势准备中…");
const QString BoardPictureModel::receivingBoard = QStringLiteral("正在接收手机画板…");

BoardPictureModel::BoardPictureModel(QObject *parent)
    : QObject(parent)
{
}

QString BoardPictureModel::previewFailNote()
{
    return QuestionStill::previewFailNote;
}

void BoardPictureModel::setSession(SessionStore *session)
{
    using SessionFollow::hear;
    // Pictures go straight to the item; only what the view binds is compared.
    if (!SessionFollow::rebind(this, m_session, session,
                               hear(&SessionStore::link, &BoardPictureModel::push, &LinkState::frameChanged,
                                    &LinkState::boardFrameChanged, &LinkState::phoneBoardActiveChanged,
                                    &LinkState::clarityImageChanged),
                               hear(&SessionStore::link, &BoardPictureModel::follow, &LinkState::frameChanged,
                                    &LinkState::boardFrameChanged, &LinkState::phoneBoardActiveChanged,
                                    &LinkState::usingSampleChanged, &LinkState::orientationStampChanged,
                                    &LinkState::pictureStaleChanged, &LinkState::staticImportActiveChanged),
                               hear(&SessionStore::hands, &BoardPictureModel::push, &HandsState::handsChanged),
                               hear(&SessionStore::hands, &BoardPictureModel::follow,
                                    &HandsState::gesturePreparingChanged),
                               hear(&SessionStore::chat, &BoardPictureModel::follow, &ChatState::statusLineChanged)))
        return;
    Q_EMIT sessionChanged();
    // The connections report only later changes, so both paths run once here to take up what the
    // new session already holds.
    push();
    follow();
}

void BoardPictureModel::setFrameView(LiveFrameView *view)
{
    if (m_frameView == view)
        return;
    m_frameView = view;
    Q_EMIT frameViewChanged();
    // A newly attached item gets the current picture now instead of waiting for the next frame.
    push();
}

void BoardPictureModel::setArea(QSizeF area)
{
    if (m_area == area)
        return;
    m_area = area;
    Q_EMIT areaChanged();
    follow();
}

void BoardPictureModel::setRoom(QRectF room)
{
    if (m_room == room)
        return;
    m_room = room;
    Q_EMIT roomChanged();
    follow();
}

QRectF BoardPictureModel::placeOf(bool importedPage, QRectF room, QSizeF area)
{
    const QRectF whole(QPointF(0, 0), area);
    // In an area of 800 x 600, a room at (0, 50) of 800 x 500 is used for an imported page; one
    // 900 wide reaches outside, so the whole area is used instead.
    if (!importedPage || room.width() < 1 || room.height() < 1 || !whole.contains(room))
        return whole;
    return room;
}

std::optional<QImage> BoardPictureModel::shown() const
{
    if (!m_session)
        return std::nullopt;
    const LinkState &link = *m_session->link();
    const std::optional<QImage> &picture = link.phoneBoardActive() ? link.boardFrame() : link.frame();
    // A null image counts as no picture, so callers need to test only the optional.
    if (!picture || picture->isNull())
        return std::nullopt;
    return picture;
}

// The still is hidden while hands are over the page, and never laid over the phone board.
QImage BoardPictureModel::clarity() const
{
    if (!m_session)
        return {};
    const LinkState &link = *m_session->link();
    if (link.phoneBoardActive() || !m_session->hands()->hands().isEmpty() || !link.clarityImage())
        return {};
    return *link.clarityImage();
}

void BoardPictureModel::push()
{
    if (!m_session)
        return;
    const std::optional<QImage> picture = shown();
    if (m_frameView) {
        const QImage image = picture.value_or(QImage());
        // push() also runs when hands or the still change. Images sharing the same data have the
        // same cache key, so an unchanged picture is not set again. With no picture a null image
        // is passed on, which takes the old one off the item.
        if (image.cacheKey() != m_frameView->image().cacheKey())
            m_frameView->setImage(image);
        m_frameView->setClarity(clarity());
    }
    m_log.note(picture);
}

bool BoardPictureModel::livePicture(const LinkState &link)
{
    // An imported picture has no stream to keep up, so staleness is ignored for it.
    return !link.usingSample() && link.frame() && !link.frame()->isNull()
        && (link.staticImportActive() || !link.pictureStale());
}

bool BoardPictureModel::stoppedPicture(const LinkState &link)
{
    return link.pictureStale() && !link.usingSample() && !link.staticImportActive() && !link.phoneBoardActive()
        && link.frame() && !link.frame()->isNull();
}

void BoardPictureModel::follow()
{
    Face face;
    const std::optional<QImage> picture = shown();
    const QSize pixels = picture ? picture->size() : QSize(0, 0);
    // Without a session the place is still the whole area, and the other values keep their empty
    // defaults.
    face.place = QRectF(QPointF(0, 0), m_area);
    if (m_session) {
        const LinkState &link = *m_session->link();
        face.place = placeOf(picture && link.staticImportActive() && !link.phoneBoardActive(), m_room, m_area);
        face.phoneBoardActive = link.phoneBoardActive();
        face.livePicture = livePicture(link);
        // With no picture one line is chosen by priority: gesture preparation first, then the
        // phone board, then the connecting line for the linked phone's platform.
        if (!picture) {
            if (m_session->hands()->gesturePreparing())
                face.placeholder = preparingText;
            else if (face.phoneBoardActive)
                face.placeholder = receivingBoard;
            else
                face.placeholder = BoardNotices::connectingLine(m_session->stream().linkedPhonePlatform());
        }
        if (stoppedPicture(link))
            face.stoppedNote = HintBook::pictureStopped;
        // The stopped note wins over the preview-fail note, so the two are never shown together.
        // It must be set before this test.
        face.showsPreviewFail = picture && !face.phoneBoardActive && face.stoppedNote.isEmpty()
            && m_session->chat()->statusLine() == QuestionStill::previewFailNote;
        face.identity = QStringLiteral("%1-%2-%3x%4")
                            .arg(face.phoneBoardActive ? 1 : 0)
                            .arg(link.orientationStamp())
                            .arg(pixels.width())
                            .arg(pixels.height());
    }
    // The fit is worked out from the place's size alone, then moved by the place's corner into
    // area coordinates: a left edge at 10 in a place starting at x 200 ends up at 210.
    face.fitted = LiveFrameView::fitted(pixels, face.place.size()).translated(face.place.topLeft());
    if (face == m_face)
        return;
    m_face = face;
    Q_EMIT changed();
}

SessionStore *BoardPictureModel::session() const
{
    return m_session;
}

// Compiled here, where the types its properties name are complete.
#include "moc_BoardPictureModel.cpp"

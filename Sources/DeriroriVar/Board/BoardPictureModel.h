#pragma once
#include "Views/LiveFrameView.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class LinkState;
class SessionStore;

// What the board's picture area shows, read from the session: the picture (the phone board
// while it is active, else the desk picture) and its still, handed straight to the live picture
// item; the rectangle the picture fills in the area, which the overlay and the mouse layer
// share; the placeholder and the preview-fail note. A new frame of the same size changes
// nothing the view binds.
class BoardPictureModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(LiveFrameView *frameView READ frameView WRITE setFrameView NOTIFY frameViewChanged)
    Q_PROPERTY(QSizeF area READ area WRITE setArea NOTIFY areaChanged)
    // The part of the area that no chrome of the board covers; empty for the whole area.
    Q_PROPERTY(QRectF room READ room WRITE setRoom NOTIFY roomChanged)
    Q_PROPERTY(QRectF fitted READ fitted NOTIFY changed)
    // Where the live picture item lies in the area: the room for an imported page, else all.
    Q_PROPERTY(QRectF place READ place NOTIFY changed)
    Q_PROPERTY(bool livePicture READ livePicture NOTIFY changed)
    Q_PROPERTY(bool phoneBoardActive READ phoneBoardActive NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(bool showsPreviewFail READ showsPreviewFail NOTIFY changed)
    // Over the last camera picture of a stream that stopped, else "".
    Q_PROPERTY(QString stoppedNote READ stoppedNote NOTIFY changed)
    Q_PROPERTY(QString previewFailNote READ previewFailNote CONSTANT)
    Q_PROPERTY(QString frameIdentity READ frameIdentity NOTIFY changed)
public:
    explicit BoardPictureModel(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const;
    void setSession(SessionStore *session);
    [[nodiscard]] LiveFrameView *frameView() const { return m_frameView; }
    void setFrameView(LiveFrameView *view);
    [[nodiscard]] QSizeF area() const { return m_area; }
    void setArea(QSizeF area);

    [[nodiscard]] QRectF room() const { return m_room; }
    void setRoom(QRectF room);

    [[nodiscard]] QRectF fitted() const { return m_face.fitted; }
    [[nodiscard]] QRectF place() const { return m_face.place; }
    // An imported page is laid out in the room, so none of it lies under the board's chrome; a
    // camera picture (or the phone board) fills the area as the camera sees the desk. A room
    // that is empty or reaches out of the area counts as none.
    [[nodiscard]] static QRectF placeOf(bool importedPage, QRectF room, QSizeF area);
    // A real camera picture is on screen: no sample page, a desk picture present, and its
    // stream still sending (an imported picture counts as it is).
    [[nodiscard]] bool livePicture() const { return m_face.livePicture; }
    [[nodiscard]] static bool livePicture(const LinkState &link);
    // The board shows the frozen last frame of a camera stream that stopped.
    [[nodiscard]] static bool stoppedPicture(const LinkState &link);
    [[nodiscard]] QString stoppedNote() const { return m_face.stoppedNote; }
    [[nodiscard]] bool phoneBoardActive() const { return m_face.phoneBoardActive; }
    // Empty while a picture is shown.
    [[nodiscard]] QString placeholder() const { return m_face.placeholder; }
    [[nodiscard]] bool showsPreviewFail() const { return m_face.showsPreviewFail; }
    [[nodiscard]] static QString previewFailNote();
    // "<board 0 or 1>-<orientation stamp>-<w>x<h>": "0-3-1280x720", "1-0-0x0".
    [[nodiscard]] QString frameIdentity() const { return m_face.identity; }

    static const QString preparingText;   // "手势准备中…"
    static const QString receivingBoard;  // "正在接收手机画板…"

Q_SIGNALS:
    void sessionChanged();
    void frameViewChanged();
    void areaChanged();
    void roomChanged();
    void changed();

private:
    struct Face {
        QRectF fitted;
        QRectF place;
        bool livePicture = false;
        bool phoneBoardActive = false;
        QString placeholder;
        bool showsPreviewFail = false;
        QString stoppedNote;
        QString identity;
        bool operator==(const Face &) const = default;
    };

    [[nodiscard]] std::optional<QImage> shown() const;
    [[nodiscard]] QImage clarity() const;
    void follow();
    void push();

    QPointer<SessionStore> m_session;
    QPointer<LiveFrameView> m_frameView;
    QSizeF m_area;
    QRectF m_room;
    Face m_face;
    LiveFrameLog m_log;
};

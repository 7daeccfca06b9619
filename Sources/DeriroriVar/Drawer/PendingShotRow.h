#pragma once
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The staged question picture above the composer: whether the row stands, its caption, the
// thumbnail fitted into 140 x 72 points (none while the picture is prepared or when its
// bytes do not decode), and its remove and false-touch buttons. Made by the drawer's state.
class PendingShotRow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the drawer")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(bool hasThumbnail READ hasThumbnail NOTIFY changed)
    Q_PROPERTY(QImage thumbnail READ thumbnail NOTIFY changed)
    Q_PROPERTY(QSizeF thumbnailSize READ thumbnailSize NOTIFY changed)
    Q_PROPERTY(QString removeTitle READ removeTitle CONSTANT)
    Q_PROPERTY(QString falseTouchID READ falseTouchID CONSTANT)
public:
    using QObject::QObject;
    void follow(SessionStore *session);

    [[nodiscard]] bool shown() const;
    [[nodiscard]] QString caption() const;
    [[nodiscard]] bool hasThumbnail() const { return !m_thumbnail.isNull(); }
    [[nodiscard]] QImage thumbnail() const { return m_thumbnail; }
    [[nodiscard]] QSizeF thumbnailSize() const;
    [[nodiscard]] static QString removeTitle();
    [[nodiscard]] static QString falseTouchID();

    // A picture of this size shown at most 140 wide and 72 high, its shape kept.
    [[nodiscard]] static QSizeF fitted(const QSizeF &picture);

    Q_INVOKABLE void remove();
    Q_INVOKABLE void markFalseTouch();

Q_SIGNALS:
    void changed();

private:
    void pendingChanged();

    QPointer<SessionStore> m_session;
    QByteArray m_jpeg;  // the bytes the thumbnail was decoded from
    QImage m_thumbnail; // null without a decodable picture
};

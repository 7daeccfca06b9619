#pragma once
#include "Imaging/HandModels.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

class OpeningGuideController;
class SessionStore;

// The opening guide over the desk board: redraws on every tick of the run and paints the frame
// for the run's elapsed time. Once it has a session it tells the guide that the board shows.
// The board tells it where the open drawer and the banners under the top bar stand, so that its
// cards stay clear of them. The framing scene shows pinching hands only where the tracker
// loads the hand models and a picture streams; elsewhere the box draws itself and the caption
// names the mouse.
class OpeningGuideCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
    Q_PROPERTY(QRectF drawer READ drawer WRITE setDrawer NOTIFY drawerChanged)
    Q_PROPERTY(QRectF banners READ banners WRITE setBanners NOTIFY bannersChanged)
    Q_PROPERTY(bool handsShown READ handsShown NOTIFY handsShownChanged)
    Q_PROPERTY(QStringList caption READ caption NOTIFY handsShownChanged)
public:
    explicit OpeningGuideCanvas(QQuickItem *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] bool showing() const;
    // The open drawer's card in this item's coordinates; empty while no drawer shows.
    [[nodiscard]] QRectF drawer() const { return m_drawer; }
    void setDrawer(const QRectF &drawer);
    // The area the showing banners take, in this item's coordinates; empty while none shows.
    [[nodiscard]] QRectF banners() const { return m_banners; }
    void setBanners(const QRectF &banners);
    // The cards a run draws at the current size, in this item's coordinates.
    [[nodiscard]] QList<QRectF> cards() const;
    // Where the cards are laid out at the current size, beside the drawer and below the banners.
    [[nodiscard]] QRectF stage() const;
    // Whether the framing scene draws hands: the tracker loads the hand models and a phone or
    // camera streams the desk.
    [[nodiscard]] bool handsShown() const { return m_handModels == HandModels::State::Ready && m_streaming; }
    // The two caption lines the framing scene draws.
    [[nodiscard]] QStringList caption() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sessionChanged();
    void showingChanged();
    void drawerChanged();
    void bannersChanged();
    void handsShownChanged();

private:
    void readStreaming();

    QPointer<SessionStore> m_session;
    QPointer<OpeningGuideController> m_guide;
    QList<QMetaObject::Connection> m_watching;
    QRectF m_drawer;
    QRectF m_banners;
    HandModels::State m_handModels = HandModels::State::Checking;
    bool m_streaming = false;
    // Worked out on the first frame after the size, the drawer or the banners changed.
    mutable std::optional<QRectF> m_stage;
    mutable QSizeF m_stageSize;
};

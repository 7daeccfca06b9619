#pragma once
#include "Gestures/BoxEvent.h"
#include "Gestures/Hand21.h"
#include "Session/SessionController.h"
#include "Session/SessionDelay.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>


// The hands of every analysed picture on the main thread: they feed the pinch-box engine, whose
// draft, commit and cancel become the session's draft box, committed box, coaching line and
// trace; a committed box goes to solving or is staged for the composer. Also publishes the
// hands, the finger laser and the drawer's hand gestures, hides the drawer and old boxes while
// a box is drawn, and (legacy engine only) commits a formed box shortly after both hands leave.
class PinchBoxIntake : public SessionController {
    Q_OBJECT
public:
    explicit PinchBoxIntake(SessionStore &store);

    // Tests run the hands-drop delay on a clock of their own.
    void setDelay(SessionDelay after) { m_after = std::move(after); }

    // One detection's hands, taken at (wall time of the picture).
    void handsStep(const QList<Hand21> &hands, const QDateTime &at);
    void noteTrackedHands(qint64 count);
    // Coaching may replace the status line only while it shows idle or drawing texts.
    [[nodiscard]] bool gestureCoachReplaceable() const;
    void publishLaser(const QList<Hand21> &hands, double now, bool cancelled);
    // A fresh engine, no draft, and the drawing texts turned into the aiming hint.
    void dropGestureDraft();
    void scheduleHandsDropCommit();
    void applyHandsDropForceCommit();
    // Closes the drawer and hides the committed boxes once a box being drawn is more than a
    // speck (at once with force).
    void collapseForDraw(const QRectF &rect, bool force);
    void noteGestureDraftProof(const QDateTime &at, bool started);
    // The one committed box, selected; source "air" (hands) or "mouse".
    void addBox(const QRectF &rect, const QString &source);
    void pumpChatGesture(const QList<Hand21> &hands, double now);

    inline static const QString drawingLine = QStringLiteral("双手捏合画框中…");
    inline static const QString releasingLine = QStringLiteral("双手松开，确认画框…");
    inline static const QString drawOffLine = QStringLiteral("框题关着。伸食指只瞄准。");
    inline static const QString noHandsLine = QStringLiteral("画框: 画面里还看不到手");
    inline static const QString cancelledLine = QStringLiteral("手势框已取消");
    inline static const QString tooSmallLine = QStringLiteral("框太小，已忽略");
    inline static const QString sentLine = QStringLiteral("手势框已提交");
    inline static const QString stagedLine = QStringLiteral("框好了，还没发送。点「发送」才会交给大模型。");
    // "画框: 看到1只手，请双手拇指+食指捏合"
    [[nodiscard]] static QString seenHandsLine(qint64 tracked);

private:
    void handleEvent(const BoxEvent &event, const QDateTime &at);
    void commit(const QRectF &rect, bool viaHandsDrop);
    void cancelHandsDropCommit();
    void noteMisTouch();
    // The crop-quality record's drop of a framed box.
    void noteDrop(const QString &reason);
    void setStatus(const QString &text);
    [[nodiscard]] QString ratiosText() const;

    SessionDelay m_after = SessionDelays::timer();
    quint64 m_dropTicket = 0;
    bool m_dropPending = false;
};

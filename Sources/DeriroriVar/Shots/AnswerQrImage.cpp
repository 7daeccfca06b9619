/*
 * Keeps a QML item in step with one session's chat: a changed answer picture is announced and
 * schedules a repaint. Painting reads the picture from the chat each time, so no copy is held here
 * that could go stale. Closing goes through the session's gate when it has one, and otherwise just
 * lowers the chat's show flag.
 */
#include "AnswerQrImage.h"

#include "Ask/AnswerGatePrompts.h"
#include "Services/AccountGate.h"
#include "Session/SessionStore.h"

#include <QPainter>

AnswerQrImage::AnswerQrImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
    setSmooth(false);
}

void AnswerQrImage::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    // Without this the old session's chat would go on repainting the item. A session already
    // destroyed reads as null here and is skipped.
    if (m_session)
        disconnect(m_session->chat(), nullptr, this, nullptr);
    m_session = session;
    if (m_session) {
        connect(m_session->chat(), &ChatState::answerQRImageChanged, this, [this] {
            Q_EMIT imageChanged();
            update();
        });
    }
    Q_EMIT sessionChanged();
    Q_EMIT imageChanged();
    update();
}

bool AnswerQrImage::present() const
{
    return m_session && m_session->chat()->answerQRImage().has_value() && !m_session->chat()->answerQRImage()->isNull();
}

QString AnswerQrImage::message()
{
    return AccountGate::answerQRMessage;
}

void AnswerQrImage::close()
{
    if (!m_session)
        return;
    if (auto *gate = m_session->controller<AnswerGatePrompts>())
        gate->closeAnswerQR();
    else
        m_session->chat()->setShowAnswerQR(false);
}

void AnswerQrImage::paint(QPainter *painter)
{
    if (!present())
        return;
    const QImage &image = *m_session->chat()->answerQRImage();
    const QRectF frame(0, 0, width(), height());
    if (frame.isEmpty())
        return;
    // A 100 x 100 picture in a 300 x 200 item is scaled to 200 x 200 and drawn from (50, 0).
    const QSizeF fitted = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
    const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, image);
}

// Compiled here, where the types its properties name are complete.
#include "moc_AnswerQrImage.cpp"

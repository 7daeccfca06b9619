#pragma once
#include "Composer/PendingShotState.h"
#include "Lessons/ChatShotPreview.h"
#include "Records/ChatMessage.h"
#include "Session/StateProperty.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The chat drawer and the answer: transcript, composer, staged shot, the solve in flight,
// the drawer's place, the viewers and the answer QR sheet.
class ChatState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the session")
    STATE_PROPERTY(bool, chatOpen, setChatOpen)
    STATE_PROPERTY(double, chatGestureScrollDelta, setChatGestureScrollDelta)
    STATE_PROPERTY(qint64, chatGestureScrollToken, setChatGestureScrollToken)
    STATE_PROPERTY(QList<ChatMessage>, messages, setMessages)
    STATE_PROPERTY(QString, input, setInput)
    STATE_PROPERTY(PendingShotState, pendingShot, setPendingShot)
    STATE_PROPERTY(bool, solving, setSolving)
    STATE_PROPERTY(bool, solveQueued, setSolveQueued)
    STATE_PROPERTY(QString, solvingVisual, setSolvingVisual)
    STATE_PROPERTY(std::optional<QUuid>, followID, setFollowID)
    STATE_PROPERTY(QString, statusLine, setStatusLine, QStringLiteral("空闲"))
    STATE_PROPERTY(QString, gradeNotice, setGradeNotice)
    STATE_PROPERTY(qint64, gradePageCount, setGradePageCount)
    STATE_PROPERTY(bool, autoGradePages, setAutoGradePages)
    STATE_PROPERTY(double, chatOffsetX, setChatOffsetX)
    STATE_PROPERTY(double, chatOffsetY, setChatOffsetY)
    STATE_PROPERTY(std::optional<ChatShotPreview>, chatShot, setChatShot)
    STATE_PROPERTY(std::optional<QString>, visualPageURL, setVisualPageURL)
    STATE_PROPERTY(QString, visualPageCommand, setVisualPageCommand)
    STATE_PROPERTY(qint64, visualPageToken, setVisualPageToken)
    STATE_PROPERTY(double, visualZoom, setVisualZoom, 1.0)
    STATE_PROPERTY(double, visualPanX, setVisualPanX)
    STATE_PROPERTY(double, visualPanY, setVisualPanY)
    STATE_PROPERTY(bool, showAnswerQR, setShowAnswerQR)
    STATE_PROPERTY(QString, answerQRApproveURL, setAnswerQRApproveURL)
    STATE_PROPERTY(QString, answerQRRequestID, setAnswerQRRequestID)
    STATE_PROPERTY(std::optional<QImage>, answerQRImage, setAnswerQRImage)

public:
    explicit ChatState(QObject *parent = nullptr) : QObject(parent) {}

    // Changes one bubble where it stands, without copying or comparing the transcript (a reveal
    // tick moves one bubble), and says which row changed besides the list.
    template <typename Fn>
    void editMessage(qsizetype row, Fn &&edit)
    {
        edit(m_messages[row]);
        Q_EMIT messageEdited(row);
        Q_EMIT messagesChanged();
    }
    Q_SIGNAL void messageEdited(qsizetype row);
};

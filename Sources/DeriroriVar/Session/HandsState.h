/*
 * Holds the live board state that QML shows: tracked hands, laser, paper outline, question boxes
 * and the box being drawn. It computes nothing itself; the session sets values through the
 * setters. The optional values (laser, paper, draft, selection) tell "none" apart from a real
 * value. As positions are fractions of the picture, a draft of x 0.25, y 0.5, width 0.5, height
 * 0.25 on a 1600 by 1200 picture starts at pixel 400, 600 and covers 800 by 300.
 */
#pragma once
#include "Capture/PaperQuad.h"
#include "Gestures/Hand21.h"
#include "Gestures/LaserPointer.h"
#include "MultiPage/MultiShotState.h"
#include "Records/QuestionBox.h"
#include "Session/StateProperty.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <optional>

// Hands, question boxes and drawing on the board; boxes and drafts are normalised to the
// picture (0 … 1 from its top-left corner).
class HandsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the session")
    STATE_PROPERTY(qint64, handCount, setHandCount)
    STATE_PROPERTY(QList<Hand21>, hands, setHands)
    STATE_PROPERTY(std::optional<LaserPoint>, laser, setLaser)
    STATE_PROPERTY(QList<LaserTrailSample>, laserTrail, setLaserTrail)
    STATE_PROPERTY(std::optional<PaperQuad>, paperQuad, setPaperQuad)
    STATE_PROPERTY(std::optional<QRectF>, draft, setDraft)
    STATE_PROPERTY(QList<QuestionBox>, boxes, setBoxes)
    STATE_PROPERTY(std::optional<QUuid>, selected, setSelected)
    STATE_PROPERTY(bool, drawHidesBoxes, setDrawHidesBoxes)
    STATE_PROPERTY(bool, drawEnabled, setDrawEnabled, true)
    STATE_PROPERTY(bool, gesturePreparing, setGesturePreparing)
    STATE_PROPERTY(qint64, misTouchCount, setMisTouchCount)
    STATE_PROPERTY(QString, fireShotNote, setFireShotNote)
    STATE_PROPERTY(QString, watchShotNote, setWatchShotNote)
    STATE_PROPERTY(MultiShotState, multiShot, setMultiShot, QDateTime())
    STATE_PROPERTY(qint64, multiShotCountdown, setMultiShotCountdown)
    // The gesture-clip toast over the board; empty: none.
    STATE_PROPERTY(QString, gestureClipNote, setGestureClipNote)

public:
    // Public so that C++ can make one; QML_UNCREATABLE still refuses one made from QML.
    explicit HandsState(QObject *parent = nullptr) : QObject(parent) {}
};

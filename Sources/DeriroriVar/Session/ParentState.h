/*
 * Holds the values the parent panel binds to, much the same set as ParentView, with no gate logic
 * of its own; here a missing QR code is an empty optional instead of a null image.
 */
#pragma once
#include "Session/StateProperty.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The parent gate as its panel shows it.
class ParentState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the session")
    STATE_PROPERTY(bool, showParent, setShowParent)
    STATE_PROPERTY(QString, parentNote, setParentNote, unboundNote)
    STATE_PROPERTY(QString, parentLink, setParentLink)
    STATE_PROPERTY(std::optional<QImage>, parentQR, setParentQR)
    STATE_PROPERTY(QString, parentAddressCaption, setParentAddressCaption)
    STATE_PROPERTY(bool, parentIsBound, setParentIsBound)
    STATE_PROPERTY(QString, parentPhaseName, setParentPhaseName, QStringLiteral("choose"))
    STATE_PROPERTY(QString, parentMask, setParentMask)
    STATE_PROPERTY(qint64, parentGrantTick, setParentGrantTick)

public:
    // Same text as ParentView's default note, so the panel reads alike before anything is
    // published.
    inline static const QString unboundNote = QStringLiteral("未绑定。点「答案」后选择局域网。");
    explicit ParentState(QObject *parent = nullptr) : QObject(parent) {}
};

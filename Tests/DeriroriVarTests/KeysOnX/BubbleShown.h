#pragma once
#include "DeriroriVarTests/Transport/TransportKit.h"

#include <QQuickItem>

#include <algorithm>

// What a chat bubble shows as text: its parts top to bottom, each followed by partEnd, then the
// rest. The bubble lays its lines out with invisible break points; the pupil reads the words.
inline QString bubbleShown(QQuickItem *bubble, const QString &partEnd = {})
{
    QString text;
    if (QQuickItem *parts = item(bubble, QStringLiteral("BubbleParts"))) {
        QList<QQuickItem *> rows = parts->childItems();
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        for (QQuickItem *part : std::as_const(rows)) {
            if (part->objectName() == QLatin1String("BubblePart"))
                text += part->property("text").toString() + partEnd;
        }
    }
    QQuickItem *rest = item(bubble, QStringLiteral("BubbleText"));
    if (rest && rest->isVisible())
        text += rest->property("text").toString();
    return text.remove(QChar(0x200B));
}

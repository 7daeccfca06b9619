#pragma once
#include <QRectF>
#include <QString>
#include <QUuid>
#include <optional>

// One committed question box on the desk picture, in normalised picture coordinates (origin
// top left, y down, all within 0...1).
struct QuestionBox {
    QUuid id = QUuid::createUuid();
    QRectF rect;
    QString source; // "mouse", "gesture", "air" or "auto"
    QString label;

    bool operator==(const QuestionBox &) const = default;

    // A new box labelled for its source ("auto" boxes by their number).
    [[nodiscard]] static QuestionBox make(const QRectF &rect, const QString &source, std::optional<int> autoIndex = {});
};

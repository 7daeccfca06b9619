#pragma once
#include <QRectF>

// The board's controls step aside once a drawn box is more than a speck.
namespace DrawChrome {
[[nodiscard]] bool hidesChrome(const QRectF &box); // either side above 0.02
}

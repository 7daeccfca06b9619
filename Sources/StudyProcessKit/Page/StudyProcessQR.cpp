/*
 * Draws text as a QR code in SVG form. The text is trimmed, encoded as UTF-8 bytes and turned into
 * a grid of modules, which is then written out row by row over a white background. The phone
 * variant only picks the address first, so finding none gives an empty result.
 */
#include "StudyProcessQR.h"

#include "Rules/StudyProcessRules.h"
#include "Support/Text.h"

#include <qrencode.h>

#include <memory>

namespace StudyProcessQR {

QByteArray svg(const QString &text)
{
    const QByteArray utf8 = Text::trimmed(text).toUtf8();
    if (utf8.isEmpty())
        return {};
    // Version 0 lets the library choose the symbol size that fits the data; the unique_ptr frees
    // the code on every return.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return {};
    const int n = code->width;
    // Four modules of margin on both sides: a 21-module code gets a side of 29, with its first
    // module at 4,4.
    const QByteArray side = QByteArray::number(n + 8);
    QByteArray out;
    out.reserve(64 + n * n * 24);
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + ' ' + side
        + "\" shape-rendering=\"crispEdges\">";
    out += "<rect width=\"" + side + "\" height=\"" + side + "\" fill=\"#FFFFFF\"/>";
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // The low bit of each module byte is its colour; the others describe its role.
            if (!(code->data[y * n + x] & 1))
                continue;
            out += "<rect x=\"" + QByteArray::number(x + 4) + "\" y=\"" + QByteArray::number(y + 4)
                + "\" width=\"1\" height=\"1\" fill=\"#0F172A\"/>";
        }
    }
    out += "</svg>";
    return out;
}

QByteArray svgForPhoneURL(const QString &advertised)
{
    return svg(StudyProcessRules::phoneURL(advertised));
}

} // namespace StudyProcessQR

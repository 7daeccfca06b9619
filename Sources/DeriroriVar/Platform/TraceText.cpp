#include "TraceText.h"

namespace TraceText {

QString clean(const QString &value)
{
    QString out = value;
    for (QChar &c : out) {
        // Joiners hold emoji sequences together and cannot break a line.
        if (c == QChar(0x200C) || c == QChar(0x200D))
            continue;
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace TraceText

#pragma once
#include <QProcess>
#include <QString>

// The text of the QR code in a picture file as zbarimg reads it; empty when none is read.
inline QString readQrCode(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("--"), path});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    while (out.endsWith(u'\n'))
        out.chop(1);
    return out;
}

#include "Support/BoardStream.h"

#include "Support/ChildProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

constexpr int toolTimeoutMs = 120'000;

QString runFfmpeg(const QStringList &arguments)
{
    const auto outcome = ChildProcess::run(QStringLiteral("ffmpeg"),
                                           QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments,
                                           toolTimeoutMs, qint64(1) << 30);
    if (!outcome.started)
        return QStringLiteral("ffmpeg is not installed");
    if (outcome.exitCode != 0)
        return QString::fromUtf8(outcome.err);
    return {};
}

}

BoardStream BoardStream::make(QSize size, int frames, int keyEvery, bool withReference)
{
    BoardStream made;
    QTemporaryDir dir;
    const QString stream = dir.filePath(QStringLiteral("board.h264"));
    made.error = runFfmpeg({"-f", "lavfi", "-i",
                            QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(size.width()).arg(size.height()),
                            "-frames:v", QString::number(frames), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf",
                            "0", "-g", QString::number(keyEvery), "-preset", "veryfast", "-f", "h264", stream});
    if (!made.error.isEmpty())
        return made;
    QFile file(stream);
    if (!file.open(QIODevice::ReadOnly)) {
        made.error = QStringLiteral("no stream written");
        return made;
    }
    made.annexB = file.readAll();
    if (!withReference)
        return made;
    const QString raw = dir.filePath(QStringLiteral("board.bgra"));
    made.error = runFfmpeg({"-i", stream, "-f", "rawvideo", "-pix_fmt", "bgra", raw});
    if (!made.error.isEmpty())
        return made;
    QFile pictures(raw);
    if (!pictures.open(QIODevice::ReadOnly)) {
        made.error = QStringLiteral("no reference written");
        return made;
    }
    const qsizetype bytes = qsizetype(size.width()) * size.height() * 4;
    while (true) {
        const QByteArray one = pictures.read(bytes);
        if (one.size() != bytes)
            break;
        QImage picture(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            memcpy(picture.scanLine(y), one.constData() + qsizetype(y) * size.width() * 4, size_t(size.width()) * 4);
        made.reference.append(picture);
    }
    return made;
}

double BoardStream::meanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                   + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return double(sum) / (3.0 * x.width() * x.height());
}

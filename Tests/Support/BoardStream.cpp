/*
 * Makes H.264 test streams with ffmpeg and derives joined, late-joined and damaged variants from
 * them. Encoding writes to a temporary folder, the bytes are read into memory, and a second ffmpeg
 * run can decode them into reference pictures. The variants work on the bytes alone: they split
 * the stream into units at its start codes and count pictures by their first slices. Without
 * B-frames, stream order equals display order, so the n-th picture in the bytes is the n-th
 * reference. Failures travel in the error text, where empty means success.
 */
#include "Support/BoardStream.h"

#include "Capture/H264Annex.h"
#include "Support/ChildProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <utility>

namespace {

// Limit for a single ffmpeg run; making a stream with references takes two runs.
constexpr int toolTimeoutMs = 120'000;

// Returns an empty string on success, otherwise a text for the error field. The -y flag lets
// ffmpeg overwrite a file without stopping to ask.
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

// One unit of the stream: where its start code begins and where the unit itself does.
struct Unit {
    // code up to end spans the whole unit with its start code, as needed for copying or removing
    // it; nal up to end leaves the start code out.
    qsizetype code = 0;
    qsizetype nal = 0;
    qsizetype end = 0;
    int type = -1;
    // A slice whose first macroblock is 0 (the leading 1 of its header after the NAL byte)
    // starts a picture.
    [[nodiscard]] bool startsPicture(const QByteArray &bytes) const
    {
        // Types 1 and 5 are the slices of ordinary and key pictures. The length check comes first
        // because a unit of one byte has no slice header to read.
        return (type == 1 || type == 5) && end > nal + 1 && (uchar(bytes.at(nal + 1)) & 0x80);
    }
};

// Splits the stream at its start codes. Bytes in front of the first start code belong to no unit.
QList<Unit> unitsOf(const QByteArray &bytes)
{
    const QList<H264Annex::Mark> marks = H264Annex::marks(bytes);
    QList<Unit> units;
    for (qsizetype k = 0; k < marks.size(); ++k) {
        // A unit ends where the next start code begins, and the last one ends with the stream.
        const qsizetype end = k + 1 < marks.size() ? marks[k + 1].code : bytes.size();
        // The low five bits of the NAL byte are the type: 0x65 gives 5 (key slice), 0x67 gives 7
        // (SPS) and 0x68 gives 8 (PPS).
        units.append({marks[k].code, marks[k].nal, end, uchar(bytes.at(marks[k].nal)) & 0x1f});
    }
    return units;
}

// The stream without its parameter sets after the first pair.
QByteArray setsOnlyOnce(const QByteArray &bytes)
{
    QByteArray kept;
    bool seenSps = false, seenPps = false;
    for (const Unit &u : unitsOf(bytes)) {
        // exchange returns the old flag while setting it, so the first SPS sees false and stays,
        // and later ones are dropped. The type test comes first, so other units leave the flag
        // alone.
        if (u.type == 7 && std::exchange(seenSps, true))
            continue;
        if (u.type == 8 && std::exchange(seenPps, true))
            continue;
        kept += bytes.mid(u.code, u.end - u.code);
    }
    return kept;
}

}

BoardStream BoardStream::make(const Shape &shape, bool withReference)
{
    BoardStream made;
    // The folder is deleted when this function returns, so streams and pictures have to be in
    // memory by then.
    QTemporaryDir dir;
    const QString stream = dir.filePath(QStringLiteral("board.h264"));
    // No scene cuts: key frames come exactly every keyEvery pictures.
    QStringList x264{QStringLiteral("scenecut=0"), QStringLiteral("slices=%1").arg(shape.slices)};
    // x264 writes the HRD timing data only when the rate limit and buffer size are set too. The
    // colons match the separator used to join the list.
    if (shape.delimiters)
        x264 << QStringLiteral("aud=1:nal-hrd=vbr:vbv-maxrate=2000:vbv-bufsize=2000");
    // Placed before the output file on the command line, since ffmpeg applies options to the file
    // that follows them.
    QStringList profile;
    if (shape.baseline)
        profile << "-profile:v" << "baseline";
    made.error = runFfmpeg(QStringList{"-f", "lavfi", "-i",
                                       QStringLiteral("testsrc2=size=%1x%2:rate=30")
                                           .arg(shape.size.width())
                                           .arg(shape.size.height()),
                                       "-frames:v", QString::number(shape.frames), "-c:v", "libx264", "-pix_fmt",
                                       "yuv420p", "-bf", "0", "-g", QString::number(shape.keyEvery), "-preset",
                                       "veryfast", "-x264-params", x264.join(u':')}
                           + profile + QStringList{"-f", "h264", stream});
    if (!made.error.isEmpty())
        return made;
    QFile file(stream);
    if (!file.open(QIODevice::ReadOnly)) {
        made.error = QStringLiteral("no stream written");
        return made;
    }
    made.annexB = file.readAll();
    // ffmpeg decodes the references from the whole file; the sets are the same every time, so
    // the pictures are too.
    if (shape.setsOnce)
        made.annexB = setsOnlyOnce(made.annexB);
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
    const QSize size = shape.size;
    // 320 x 240 gives 307200 bytes per picture. Casting the width first makes the product wide
    // enough for large sizes.
    const qsizetype bytes = qsizetype(size.width()) * size.height() * 4;
    while (true) {
        const QByteArray one = pictures.read(bytes);
        // A short read means the end of the file; an incomplete picture is dropped.
        if (one.size() != bytes)
            break;
        // On a little-endian machine RGB32 lies in memory as B, G, R and a filler byte, the order
        // of ffmpeg's bgra, so rows can be copied unchanged.
        QImage picture(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            memcpy(picture.scanLine(y), one.constData() + qsizetype(y) * size.width() * 4, size_t(size.width()) * 4);
        made.reference.append(picture);
    }
    return made;
}

BoardStream BoardStream::make(QSize size, int frames, int keyEvery, bool withReference)
{
    Shape shape;
    shape.size = size;
    shape.frames = frames;
    shape.keyEvery = keyEvery;
    return make(shape, withReference);
}

BoardStream BoardStream::followedBy(const BoardStream &next) const
{
    // Starts from a copy, so neither source stream changes. If both have an error, the first one
    // is kept.
    BoardStream joined = *this;
    joined.annexB += next.annexB;
    joined.reference += next.reference;
    if (joined.error.isEmpty())
        joined.error = next.error;
    return joined;
}

BoardStream BoardStream::joinedInside(int picture) const
{
    BoardStream late;
    late.error = error;
    int seen = -1;
    for (const Unit &u : unitsOf(annexB)) {
        if (!u.startsPicture(annexB))
            continue;
        ++seen;
        // Cutting at half the slice removes its start code: with nal 100 and end 300 the stream
        // begins at byte 200.
        if (seen == picture)
            late.annexB = annexB.mid(u.nal + (u.end - u.nal) / 2);
        else if (seen > picture && u.type == 5) {
            // With 20 frames, a key frame every 10 and picture 3, the next key picture is number
            // 10, so references 10 to 19 remain. The cut picture itself does not count, even if it
            // is a key picture. With no later key picture, the references stay empty.
            late.reference = reference.mid(seen);
            return late;
        }
    }
    return late;
}

BoardStream BoardStream::withoutSlice(int picture, int slice) const
{
    BoardStream damaged = *this;
    int seen = -1, inPicture = 0;
    for (const Unit &u : unitsOf(annexB)) {
        // Parameter sets, delimiters and SEI are passed over, so they do not shift the slice
        // count.
        if (u.type != 1 && u.type != 5)
            continue;
        if (u.startsPicture(annexB)) {
            ++seen;
            inPicture = 0;
        } else {
            ++inPicture;
        }
        if (seen == picture && inPicture == slice) {
            // The offsets describe the undamaged bytes and would be wrong after this removal, so
            // the function returns at once.
            damaged.annexB.remove(u.code, u.end - u.code);
            return damaged;
        }
    }
    damaged.error = QStringLiteral("no such slice");
    return damaged;
}

double BoardStream::meanDifference(const QImage &a, const QImage &b)
{
    // Two null pictures have equal sizes, hence the separate null test; it also prevents dividing
    // by zero below.
    if (a.size() != b.size() || a.isNull())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // Two 3840 x 2160 pictures, one black and one white, add up to about 6.3 billion, too much for
    // 32 bits.
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                   + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // The result runs from 0 to 255. If only red differs, by 30 in every pixel, it is 10.
    return double(sum) / (3.0 * x.width() * x.height());
}

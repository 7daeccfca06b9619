#pragma once
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// A phone-board stream made by ffmpeg: libx264 test pattern without B-frames, parameter sets
// in front of every key frame, and the reference pictures ffmpeg itself decodes from it.
struct BoardStream {
    QByteArray annexB;       // the raw Annex B bytes
    QList<QImage> reference; // ffmpeg's own decode, one RGB picture per frame
    QString error;           // why it could not be made; empty when it was

    // frames at size, a key frame every keyEvery frames. withReference: also decode it back.
    static BoardStream make(QSize size, int frames, int keyEvery, bool withReference = true);
    // Mean absolute difference per channel of two same-size pictures; -1 when they differ in size.
    static double meanDifference(const QImage &a, const QImage &b);
};

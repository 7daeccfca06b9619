#pragma once
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// A phone-board stream made by ffmpeg: libx264 test pattern without B-frames, parameter sets
// in front of every key frame, and the reference pictures ffmpeg itself decodes from it.
struct BoardStream {
    // How the phone's encoder shapes its stream; the defaults are one slice per picture, High
    // profile, parameter sets before every key frame, no delimiters.
    struct Shape {
        QSize size{320, 240};
        int frames = 20;
        int keyEvery = 10;
        int slices = 1;            // per picture, as hardware encoders cut them
        bool setsOnce = false;     // parameter sets only in front of the first key frame
        bool delimiters = false;   // an access unit delimiter and timing SEI in every picture
        bool baseline = false;     // constrained baseline 4:2:0, as phones' hardware encoders
    };

    QByteArray annexB;       // the raw Annex B bytes
    QList<QImage> reference; // ffmpeg's own decode, one RGB picture per frame
    QString error;           // why it could not be made; empty when it was

    static BoardStream make(const Shape &shape, bool withReference = true);
    // frames at size, a key frame every keyEvery frames. withReference: also decode it back.
    static BoardStream make(QSize size, int frames, int keyEvery, bool withReference = true);
    // This stream, then next (a phone that changes its picture size, say).
    [[nodiscard]] BoardStream followedBy(const BoardStream &next) const;
    // The stream as a reader that joins it late sees it: its first bytes are the middle of the
    // first slice of picture `picture`; the references are those from the next key frame on.
    [[nodiscard]] BoardStream joinedInside(int picture) const;
    // The same stream with one slice (counted from 0) of one picture lost, as a damaged link
    // loses it; the references stay those of the whole stream.
    [[nodiscard]] BoardStream withoutSlice(int picture, int slice) const;
    // Mean absolute difference per channel of two same-size pictures; -1 when they differ in size.
    static double meanDifference(const QImage &a, const QImage &b);
};

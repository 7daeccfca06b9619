#pragma once
#include <QByteArray>
#include <QString>

// The question crop that waits above the composer until the pupil sends or removes it.
// Every new attempt, removal or take moves the generation on, so a late crop of an older
// attempt is recognised and dropped.
struct PendingShotState {
    qint64 generation = 0;
    bool preparing = false;
    QByteArray jpeg;       // the ready crop; empty when there is none
    bool withheld = false; // the pupil removed a crop: the next live crop is held back once

    bool operator==(const PendingShotState &) const = default;

    inline static const QString preparingCaption = QStringLiteral("正在准备题图…");
    inline static const QString readyCaption = QStringLiteral("这张题图还没发送");
    inline static const QString preparingPlaceholder = QStringLiteral("正在准备题图，好了再发送");
    inline static const QString idlePlaceholder = QStringLiteral("向 AI 导师提问... (Enter 发送)");
    inline static const QString readyPlaceholder = QStringLiteral("写一句，或直接发送这张题图");
    inline static const QString removeTitle = QStringLiteral("移除");
    inline static const QString holdPreparing = QStringLiteral("正在准备题图，好了再发送");
    inline static const QString holdSolving = QStringLiteral("正在解答，这一句先不送。");
    inline static const QString failLine = QStringLiteral("这张题图没有裁出来。");

    static constexpr double fillRed = 12.0 / 255, fillGreen = 36.0 / 255, fillBlue = 44.0 / 255;
    static constexpr double borderRed = 21.0 / 255, borderGreen = 94.0 / 255, borderBlue = 117.0 / 255;
    static constexpr double captionRed = 103.0 / 255, captionGreen = 232.0 / 255, captionBlue = 249.0 / 255;
    static constexpr int thumbMaxHeight = 72;
    static constexpr int thumbMaxWidth = 140;

    [[nodiscard]] bool showsRow() const { return preparing || !jpeg.isEmpty(); }
    [[nodiscard]] QString caption() const;
    [[nodiscard]] QString placeholder() const;

    // Starts an attempt and returns its generation.
    qint64 begin();
    // Accepts the crop of the current attempt while it is being prepared; empty data is refused.
    bool stage(qint64 gen, const QByteArray &data);
    void fail(qint64 gen);
    void remove();
    struct Taken {
        QByteArray jpeg; // possibly empty
        qint64 generation = 0;
        bool operator==(const Taken &) const = default;
    };
    Taken take();
    // Puts a taken crop back when nothing newer happened since the take.
    bool restore(qint64 gen, const QByteArray &data);
    // True while a crop is pending or being prepared; a withheld state answers true once.
    bool liveCropBlocked();
};

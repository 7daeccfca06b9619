/*
 * Runs the text gate on painted crops with the real tesseract program, so it must be installed
 * with its chi_sim and eng data. recognise() writes a crop to disk, starts the program and boils
 * its word table down to text and a mean confidence. lumaStats() computes the brightness figures
 * that serve as the fallback, and gate() feeds both into gateAllowsImage.
 */
#include "Capture/QuestionTextStats.h"
#include "Support/ChildProcess.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// succeeded separates a run that found no words from one that could not run. The gate refuses the
// first and falls back on brightness for the second, so the two must not be mixed up.
struct Recognised {
    bool succeeded = false;
    QString text;
    double confidence = 0; // mean word confidence, 0 to 1
};

// Text recognition as the desk runs it: Tesseract, Chinese and English, words with confidences.
Recognised recognise(const QImage &crop)
{
    // The directory and the picture in it are deleted when dir goes out of scope, so the program
    // has to be done with the file before this function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath("crop.png");
    if (!dir.isValid() || !crop.save(path))
        return {};
    // Page mode 6 treats the crop as one uniform block of text, and tsv asks for a table with one
    // row per item instead of plain text.
    const auto outcome = ChildProcess::run(QStringLiteral("tesseract"),
                                           {path, "stdout", "-l", "chi_sim+eng", "--psm", "6", "tsv"}, 60'000);
    if (!outcome.started || outcome.exitCode != 0)
        return {};
    Recognised result{true, {}, 0};
    double sum = 0;
    int words = 0;
    for (const QByteArray &line : outcome.out.split('\n')) {
        const QList<QByteArray> cells = line.split('\t');
        // Level 5 marks the word rows, with the confidence in column 10 and the text in column 11.
        // The check drops the heading, the page, block and line rows, and the empty piece after
        // the last line break.
        if (cells.size() < 12 || cells[0] != "5")
            continue;
        const QString word = QString::fromUtf8(cells[11]).trimmed();
        bool ok = false;
        const double conf = cells[10].toDouble(&ok);
        // Tesseract gives -1 where it has no word confidence; letting that in would pull the mean
        // down.
        if (!ok || conf < 0 || word.isEmpty())
            continue;
        result.text += word;
        sum += conf;
        ++words;
    }
    // Tesseract scores from 0 to 100, the gate expects 0 to 1: words at 90 and 70 give 0.8. With
    // no words the result is 0 and not a division by zero, and succeeded stays true.
    result.confidence = words ? sum / words / 100.0 : 0;
    return result;
}

// A question crop as the camera would give it: dark text on light paper, 960 pixels wide.
QImage questionCrop(const QStringList &lines)
{
    // Baselines lie 64 pixels apart from 80 down, so two lines make a picture 208 high with the
    // last baseline at 144, leaving room for descending strokes.
    QImage image(960, 80 + 64 * int(lines.size()), QImage::Format_RGB32);
    image.fill(QColor(244, 242, 236));
    QPainter painter(&image);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 40));
    for (int k = 0; k < lines.size(); ++k)
        painter.drawText(40, 80 + 64 * k, lines[k]);
    return image;
}

QuestionTextStats lumaStats(const QImage &image)
{
    double sum = 0;
    double squares = 0;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            sum += line[x];
            squares += double(line[x]) * line[x];
        }
    }
    const double n = double(grey.width()) * grey.height();
    const double mean = sum / n;
    // Variance is the mean of the squares less the square of the mean, which needs just one pass.
    // Greys 0 and 200 in equal parts give 20000 - 10000 = 10000.
    return {image.width(), image.height(), mean, squares / n - mean * mean};
}

bool gate(const QImage &crop, const Recognised &r)
{
    // The statistics are wrapped in a callback so that the pixels are read only if the gate asks
    // for them. It borrows crop, which outlives the call.
    return QuestionTextStats::gateAllowsImage(r.succeeded, QuestionTextStats::ocrCharCount(r.text), r.confidence,
                                              [&] { return lumaStats(crop).hasQuestionText(); });
}

bool gate(const QImage &crop)
{
    const Recognised r = recognise(crop);
    // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns bool.
    EXPECT_TRUE(r.succeeded) << "tesseract did not run";
    return gate(crop, r);
}

// One recognition thread each: the tests run beside many others.
class QuestionTextGate : public ::testing::Test
{
protected:
    // The fixture's constructor runs before each test body, so the OpenMP limit is set by the time
    // tesseract is started.
    QuestionTextGate() { m_environment.set("OMP_THREAD_LIMIT", QStringLiteral("1")); }
    TestEnvironment m_environment;
};

}

TEST_F(QuestionTextGate, RenderedQuestionPasses)
{
    const QImage crop = questionCrop({QStringLiteral("计算：3x + 5 = 17，求 x 的值。"),
                                      QStringLiteral("Solve 2y - 4 = 10 for y.")});
    const Recognised r = recognise(crop);
    ASSERT_TRUE(r.succeeded);
    // The two lines hold 25 letters and digits; asking for 10 leaves room for misread characters.
    EXPECT_GE(QuestionTextStats::ocrCharCount(r.text), 10) << r.text.toStdString();
    EXPECT_GE(r.confidence, QuestionTextStats::ocrMinConfidence);
    EXPECT_TRUE(gate(crop, r));
    EXPECT_TRUE(lumaStats(crop).hasQuestionText());
}

TEST_F(QuestionTextGate, ShortChineseQuestionPasses)
{
    // Three characters are exactly the gate's minimum, so losing a single one in recognition would
    // refuse this question.
    EXPECT_TRUE(gate(questionCrop({QStringLiteral("求面积")})));
}

TEST_F(QuestionTextGate, CropsWithoutTextAreRefused)
{
    QImage blank(960, 300, QImage::Format_RGB32);
    blank.fill(QColor(244, 242, 236));
    EXPECT_FALSE(gate(blank));
    // Asked separately, because the gate never consults brightness once recognition has run.
    EXPECT_FALSE(lumaStats(blank).hasQuestionText()) << "flat paper has no variance";

    // A ruled line and a dot: something on the paper, but no characters.
    QImage ruled = blank;
    // Painting makes ruled detach from the data it shares with blank, so blank stays unmarked.
    QPainter painter(&ruled);
    painter.setPen(QPen(QColor(40, 40, 40), 3));
    painter.drawLine(40, 150, 920, 150);
    painter.end();
    // Brightness alone would let this pass: the line covers about 1 % of the pixels but lifts the
    // variance to several hundred, well over 25. It is the missing characters that refuse it.
    EXPECT_FALSE(gate(ruled));
}

#pragma once
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <ctime>
#include <vector>

// What several benchmarks measure and print with.
namespace BenchFigures {

// The monotonic clock every process on the machine shares, in nanoseconds.
inline qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The value below which a share p (0 to 1) of the values lie; 0 without values.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    const auto at = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(at), values.end());
    return values[at];
}

// A desk-like picture of its own for each k: a gradient ground and the words "第 k 帧".
inline QImage deskPicture(QSize size, int k)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(k * 12 % 360, 80, 230));
    gradient.setColorAt(1, QColor::fromHsv((k * 12 + 180) % 360, 80, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::black);
    painter.drawText(QRect(40, 140, 600, 200), Qt::AlignLeft, QStringLiteral("第 %1 帧").arg(k));
    return image;
}

// One case run by this benchmark's own program in a child process, waited for up to 3 minutes.
struct ChildCase {
    QString out;   // all it printed
    QString line;  // its line of figures: the first holding "key="
    QString error; // why there are no figures; empty when there are
    // The value after "key=" on the line of figures, up to the next space.
    [[nodiscard]] QString field(const QString &key) const { return line.section(key + u'=', 1).section(u' ', 0, 0); }
};

inline ChildCase runChildCase(const QStringList &arguments, const QString &key)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ChildCase run;
    if (!child.waitForFinished(180'000)) {
        child.kill();
        child.waitForFinished(5000);
        run.error = QStringLiteral("the case did not end within 3 minutes");
        return run;
    }
    run.out = QString::fromUtf8(child.readAllStandardOutput());
    run.line = run.out.split(u'\n').filter(key + u'=').value(0);
    if (run.line.isEmpty())
        run.error = QStringLiteral("no figures: ") + run.out;
    return run;
}

} // namespace BenchFigures

/*
 * Runs sox on a sound file and picks duration, RMS and peak amplitude out of its text report. The
 * result is all or nothing, so a failed measurement cannot pass for silence.
 */
#pragma once
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <optional>

// What `sox <file> -n stat` says about a sound file: enough to tell speech from silence.
struct SoxStat {
    double seconds = 0;
    double rms = 0;
    double maximum = 0;

    static std::optional<SoxStat> of(const QString &path)
    {
        QProcess sox;
        sox.start(QStringLiteral("sox"), {path, QStringLiteral("-n"), QStringLiteral("stat")});
        // A sox that cannot be started ends here too, as waitForFinished then returns false.
        if (!sox.waitForFinished(30'000) || sox.exitCode() != 0)
            return std::nullopt;
        const QString report = QString::fromUtf8(sox.readAllStandardError()); // stat writes to stderr
        const auto field = [&report](const char *name) -> std::optional<double> {
            // The name goes in as a pattern, unescaped, so callers escape parentheses themselves;
            // MultilineOption lets ^ match at each report line.
            const QRegularExpression re(QStringLiteral("^%1:\\s+(-?[0-9.]+)").arg(QLatin1String(name)),
                                        QRegularExpression::MultilineOption);
            const auto m = re.match(report);
            return m.hasMatch() ? std::optional(m.captured(1).toDouble()) : std::nullopt;
        };
        const auto seconds = field("Length \\(seconds\\)"), rms = field("RMS\\s+amplitude"), maximum = field("Maximum amplitude");
        if (!seconds || !rms || !maximum)
            return std::nullopt;
        return SoxStat{*seconds, *rms, *maximum};
    }
};

/*
 * Puts a shell script named adb first on PATH, so code that looks adb up and runs it gets its
 * answers from files in the test's own directory. A test stores an answer under a name built from
 * the call's arguments; the script builds the same name from what it was given and looks for a
 * matching file. It also appends its arguments to a log, which calls() reads back. Since answers
 * and log are plain files, a test can change them between two calls.
 */
#pragma once
#include "Support/TestEnvironment.h"
#include "Transport/AndroidAdb.h"
#include "Transport/PhonePick.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <ostream>

// GoogleTest picks this up by overload when a comparison fails, so the message shows the phone's
// fields as text.
inline void PrintTo(const PhonePick::Phone &p, std::ostream *os)
{
    *os << '{' << p.serial.toStdString() << ", " << p.kind.toStdString() << ", " << p.name.toStdString() << ", "
        << p.hardware.toStdString() << '}';
}

// A stand-in adb on PATH: it records each call's arguments and answers from files the test
// writes. reply("devices", "...") makes "adb devices" print that; hang(...) makes a call
// outlast any limit.
class AdbStub
{
public:
    explicit AdbStub(TestEnvironment &env) : m_dir(env.root() + QStringLiteral("/adbstub"))
    {
        QDir().mkpath(m_dir + QStringLiteral("/out"));
        QDir().mkpath(m_dir + QStringLiteral("/hang"));
        QDir().mkpath(m_dir + QStringLiteral("/code"));
        const QByteArray dir = m_dir.toUtf8();
        // The call is logged before anything else, so one that is ended while hanging still shows
        // up in calls(). Then hang wins over output, and output is printed before the exit code is
        // applied. exec replaces the shell with sleep, so ending the process leaves no sleep
        // behind. The directory stands between single quotes and must contain none itself.
        const QString adb = env.writeFile(QStringLiteral("bin/adb"),
                                          "#!/bin/sh\n"
                                          "d='" + dir + "'\n"
                                          "key=$(printf '%s+' \"$@\")\n"
                                          "for a in \"$@\"; do printf '%s\\037' \"$a\"; done >> \"$d/calls\"\n"
                                          "printf '\\n' >> \"$d/calls\"\n"
                                          "[ -f \"$d/hang/$key\" ] && exec sleep 30\n"
                                          "[ -f \"$d/out/$key\" ] && cat \"$d/out/$key\"\n"
                                          "[ -f \"$d/code/$key\" ] && exit \"$(cat \"$d/code/$key\")\"\n"
                                          "exit 0\n");
        QFile::setPermissions(adb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_path = adb;
        // The one lookup finds it on PATH, after places the test's home keeps empty.
        env.set("PATH", env.root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));
    }

    [[nodiscard]] QString path() const { return m_path; }
    // The real lookup with a short limit, so an overrun costs the test little.
    [[nodiscard]] AndroidAdb adb(int limitMs = 1500) const { return {AndroidAdb::system().locate, limitMs}; }

    void reply(const QStringList &arguments, const QByteArray &output) const
    {
        // Truncating lets a later reply for the same arguments replace the earlier one.
        QFile f(m_dir + QStringLiteral("/out/") + key(arguments));
        (void)f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(output);
    }
    void exitWith(const QStringList &arguments, int code) const
    {
        QFile f(m_dir + QStringLiteral("/code/") + key(arguments));
        (void)f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::number(code));
    }
    void hang(const QStringList &arguments) const { touch(QStringLiteral("/hang/") + key(arguments)); }
    // Drops only the output; a hang or exit code set for the same arguments stays.
    void forget(const QStringList &arguments) const { QFile::remove(m_dir + QStringLiteral("/out/") + key(arguments)); }

    // Every call so far, each as its arguments joined by blanks.
    [[nodiscard]] QStringList calls() const
    {
        QFile f(m_dir + QStringLiteral("/calls"));
        // The log does not exist before the first call or after clearCalls(), which counts as no
        // calls.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList args = QString::fromUtf8(line).split(QChar(0x1f));
            // The script writes a separator after every argument, the last one too, so the split
            // leaves an empty item at the end.
            args.removeLast();
            out << args.join(u' ');
        }
        return out;
    }
    void clearCalls() const { QFile::remove(m_dir + QStringLiteral("/calls")); }

private:
    // Must match the script's printf '%s+': {"forward", "--list"} gives "forward+--list+". The
    // result is a file name, so arguments cannot contain a slash.
    static QString key(const QStringList &arguments) { return arguments.join(u'+') + u'+'; }
    void touch(const QString &relative) const
    {
        QFile f(m_dir + relative);
        (void)f.open(QIODevice::WriteOnly);
    }

    QString m_dir;
    QString m_path;
};

#pragma once
#include "Support/TestEnvironment.h"
#include "Transport/AndroidAdb.h"
#include "Transport/PhonePick.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const PhonePick::Phone &p, std::ostream *os)
{
    *os << '{' << p.serial.toStdString() << ", " << p.kind.toStdString() << ", " << p.name.toStdString() << ", "
        << p.hardware.toStdString() << '}';
}

// A file's lines without the empty ones (the status trace, the wake log); none when unreadable.
inline QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A stand-in tool: a shell script in the test's "bin" folder that appends its arguments to
// log (one call a line) and then runs body.
inline QString stubTool(const TestEnvironment &env, const QString &name, const QString &log, const QByteArray &body)
{
    const QString path = env.writeFile(QStringLiteral("bin/") + name,
                                       "#!/bin/sh\n"
                                       "for a in \"$@\"; do printf '%s\\037' \"$a\"; done >> '" + log.toUtf8() + "'\n"
                                       "printf '\\n' >> '" + log.toUtf8() + "'\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The calls a stub tool logged, each as its arguments joined by blanks.
inline QStringList stubCalls(const QString &log)
{
    QStringList out;
    for (const QString &line : linesOf(log)) {
        QStringList args = line.split(QChar(0x1f));
        args.removeLast();
        out << args.join(u' ');
    }
    return out;
}

// A stand-in adb on PATH that answers from files the test writes: reply({"devices"}, "...")
// makes "adb devices" print that; hang(...) makes a call outlast any limit; hold(...) makes a
// call wait until release(...), as a cold adb server does while it starts.
class AdbStub
{
public:
    explicit AdbStub(TestEnvironment &env) : m_dir(env.root() + QStringLiteral("/adbstub"))
    {
        for (const char *folder : {"/out", "/hang", "/hold", "/code"})
            QDir().mkpath(m_dir + QLatin1String(folder));
        const QByteArray dir = m_dir.toUtf8();
        m_path = stubTool(env, QStringLiteral("adb"), log(),
                          "d='" + dir + "'\n"
                          "key=$(printf '%s+' \"$@\")\n"
                          "[ -f \"$d/hang/$key\" ] && exec sleep 30\n"
                          "while [ -f \"$d/hold/$key\" ]; do sleep 0.02; done\n"
                          "[ -f \"$d/out/$key\" ] && cat \"$d/out/$key\"\n"
                          "[ -f \"$d/code/$key\" ] && exit \"$(cat \"$d/code/$key\")\"\n"
                          "exit 0\n");
        // The one lookup finds it on PATH, after places the test's home keeps empty.
        env.set("PATH", env.root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));
    }

    [[nodiscard]] QString path() const { return m_path; }
    // The real lookup with a short limit, so an overrun costs the test little.
    [[nodiscard]] AndroidAdb adb(int limitMs = 1500) const { return {AndroidAdb::system().locate, limitMs}; }

    void reply(const QStringList &arguments, const QByteArray &output) const { write(QStringLiteral("/out/"), arguments, output); }
    void exitWith(const QStringList &arguments, int code) const
    {
        write(QStringLiteral("/code/"), arguments, QByteArray::number(code));
    }
    void hang(const QStringList &arguments) const { write(QStringLiteral("/hang/"), arguments, {}); }
    void hold(const QStringList &arguments) const { write(QStringLiteral("/hold/"), arguments, {}); }
    void release(const QStringList &arguments) const
    {
        QFile::remove(m_dir + QStringLiteral("/hold/") + arguments.join(u'+') + u'+');
    }

    [[nodiscard]] QStringList calls() const { return stubCalls(log()); }
    void clearCalls() const { QFile::remove(log()); }

private:
    [[nodiscard]] QString log() const { return m_dir + QStringLiteral("/calls"); }
    void write(const QString &folder, const QStringList &arguments, const QByteArray &bytes) const
    {
        QFile f(m_dir + folder + arguments.join(u'+') + u'+');
        (void)f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }

    QString m_dir;
    QString m_path;
};

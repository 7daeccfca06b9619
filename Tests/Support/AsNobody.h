#pragma once
#include "Support/WithoutSecretService.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

// What the superuser does all the same (reading a file of mode 000) is tried as the unprivileged
// user "nobody": the cases gtestFilter names run again in a copy of this executable under
// setpriv, with a home, a runtime folder and a temporary folder of its own below home, handed
// over to that user. The copy sees VOZE_AS_NOBODY=1 and the extra variables given.
inline constexpr uid_t nobodyId = 65534;

inline bool insideAsNobody()
{
    return qEnvironmentVariable("VOZE_AS_NOBODY") == QStringLiteral("1") && ::geteuid() != 0;
}

// home: an empty folder the caller removes afterwards.
inline ChildRun rerunAsNobody(const QString &gtestFilter, const QString &home,
                              const QList<std::pair<QString, QString>> &extra = {})
{
    for (const char *sub : {"tmp", "runtime", "bin"})
        QDir().mkpath(home + u'/' + QString::fromLatin1(sub));
    ::chmod(QFile::encodeName(home + QStringLiteral("/runtime")).constData(), 0700);
    // The build may lie in a folder only its owner enters (a clone under /root): then nobody
    // runs a copy of the executable from its own home.
    QString program = QCoreApplication::applicationFilePath();
    for (QFileInfo at(program); !at.isRoot(); at = QFileInfo(at.absolutePath())) {
        const QFile::Permissions need = at.isDir() ? QFile::ExeOther : QFile::ExeOther | QFile::ReadOther;
        if ((at.permissions() & need) != need) {
            const QString copy = home + QStringLiteral("/bin/") + QFileInfo(program).fileName();
            if (QFile::copy(program, copy))
                program = copy;
            break;
        }
    }
    QDirIterator all(home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext())
        (void)::chown(QFile::encodeName(all.next()).constData(), nobodyId, nobodyId);
    (void)::chown(QFile::encodeName(home).constData(), nobodyId, nobodyId);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    // The superuser's session bus is not this user's.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
    env.insert(QStringLiteral("VOZE_AS_NOBODY"), QStringLiteral("1"));
    for (const auto &[name, value] : extra)
        env.insert(name, value);
    const QString id = QString::number(nobodyId);
    return rerunHere(gtestFilter, env,
                     {QStringLiteral("setpriv"), QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                      QStringLiteral("--clear-groups"), QStringLiteral("--")},
                     program);
}

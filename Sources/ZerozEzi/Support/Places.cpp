/*
 * Works out the folders the program uses from environment variables, with fixed fallbacks under
 * the home folder. Values are trimmed first, so a variable holding only blanks counts as unset.
 * The data roots build on dataHome(), which builds on home(); these functions join strings and
 * create nothing, whereas traceFolder() may make its fallback folder.
 */
#include "Places.h"

#include "Text.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <unistd.h>

namespace Places {

EnvMap processEnvironment()
{
    EnvMap env;
    const QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    for (const QString &key : pe.keys())
        env.insert(key, pe.value(key));
    return env;
}

QString envValue(const EnvMap &env, const QString &name)
{
    return Text::trimmed(env.value(name));
}

static QString processEnv(const char *name)
{
    return Text::trimmed(qEnvironmentVariable(name));
}

QString home()
{
    const QString h = processEnv("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

QString dataHome()
{
    // A relative value is ignored: "data" would otherwise name a different folder for each working
    // directory.
    const QString xdg = processEnv("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return home() + QStringLiteral("/.local/share");
}

QString desktopRoot()
{
    return dataHome() + QStringLiteral("/Zizivizo");
}

QString serviceRoot(bool honourRodazaHome)
{
    if (honourRodazaHome) {
        const QString moved = processEnv("RODAZA_HOME");
        if (!moved.isEmpty())
            return moved;
    }
    return dataHome() + QStringLiteral("/Rodaza");
}

QString legacyRoot()
{
    return home() + QStringLiteral("/.rodaza");
}

// A folder only we own and can enter, and not a link someone planted.
static bool isOwnFolder(const QString &path)
{
    // lstat() looks at a link itself rather than its target, so a link fails the folder test. The
    // mask 0077 covers all group and other bits: 0700 passes, 0755 does not.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

QString traceFolder()
{
    const QString moved = processEnv("ZIZIVIZO_LIVE_DIR");
    if (!moved.isEmpty())
        return moved;
    const QString runtime = processEnv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isOwnFolder(runtime))
        return runtime;
    const QString fallback = QStringLiteral("/tmp/zizivizo-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(fallback).constData(), 0700);
    // The result of mkdir is not looked at, since a folder left by an earlier run makes it fail as
    // well; owner and mode decide.
    return isOwnFolder(fallback) ? fallback : QString();
}

QString installedDataFolder()
{
#ifdef VOZE_INSTALL_DATA_DIR
    return QStringLiteral(VOZE_INSTALL_DATA_DIR);
#else
    return QStringLiteral("/usr/local/share/zizivizo");
#endif
}

} // namespace Places

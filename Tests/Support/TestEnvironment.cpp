/*
 * Builds the folder tree first and then points the process environment into it, so a path read
 * from a variable already exists. Both set() and unset() go through remember(), and the destructor
 * puts back what that kept. The destructor's body runs before the members are destroyed, so the
 * variables stop naming the temporary folder before QTemporaryDir removes it. The environment
 * belongs to the whole process, so overlapping instances must end in reverse order of creation.
 */
#include "TestEnvironment.h"

#include "Support/Environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

TestEnvironment::TestEnvironment()
{
    m_dir.setAutoRemove(true);
    const QString r = m_dir.path();
    for (const char *sub : {"home", "home/.local/share", "home/.config", "home/.cache", "runtime", "rodaza", "trace"})
        QDir().mkpath(r + u'/' + QString::fromLatin1(sub));
    ::chmod(QFile::encodeName(r + QStringLiteral("/runtime")).constData(), 0700);
    ::chmod(QFile::encodeName(r + QStringLiteral("/trace")).constData(), 0700);
    set("HOME", home());
    set("XDG_DATA_HOME", dataHome());
    set("XDG_CONFIG_HOME", home() + QStringLiteral("/.config"));
    set("XDG_CACHE_HOME", home() + QStringLiteral("/.cache"));
    set("XDG_RUNTIME_DIR", r + QStringLiteral("/runtime"));
    set("RODAZA_HOME", rodazaHome());
    set("ZIZIVIZO_LIVE_DIR", traceFolder());
}

TestEnvironment::~TestEnvironment()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value())
            Environment::set(it.key().constData(), *it.value());
        else
            Environment::unset(it.key().constData());
    }
}

QString TestEnvironment::home() const { return root() + QStringLiteral("/home"); }
QString TestEnvironment::dataHome() const { return home() + QStringLiteral("/.local/share"); }
QString TestEnvironment::rodazaHome() const { return root() + QStringLiteral("/rodaza"); }
QString TestEnvironment::traceFolder() const { return root() + QStringLiteral("/trace"); }
QString TestEnvironment::tracePath() const { return traceFolder() + QStringLiteral("/zizivizo-live.txt"); }

QString TestEnvironment::writeFile(const QString &relative, const QByteArray &bytes) const
{
    const QString path = root() + u'/' + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

void TestEnvironment::remember(const char *name)
{
    const QByteArray key(name);
    // Only the value from before the first change counts: with PATH at "a", then set to "b" and
    // "c", the destructor restores "a".
    if (m_saved.contains(key))
        return;
    // Unset and empty are kept apart: nullopt makes the destructor unset the variable, while an
    // empty value is set again as empty.
    m_saved.insert(key, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
}

void TestEnvironment::set(const char *name, const QString &value)
{
    remember(name);
    Environment::set(name, value.toUtf8());
}

void TestEnvironment::unset(const char *name)
{
    remember(name);
    Environment::unset(name);
}

#pragma once
#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the tests of this same executable that gtestFilter names again, in a child whose
// session bus leads nowhere, so that no Secret Service answers there. The child sees
// VOZE_KEYRING_ABSENT=1 (insideWithoutSecretService()); scratch is a folder for the dead bus.
struct ChildRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output; // stdout and stderr together
};

inline bool insideWithoutSecretService()
{
    return qEnvironmentVariable("VOZE_KEYRING_ABSENT") == QStringLiteral("1");
}

// Runs the cases gtestFilter names in a copy of this executable with the environment given;
// through, when given, is the command that runs it ({"setpriv", …}).
inline ChildRun rerunHere(const QString &gtestFilter, const QProcessEnvironment &env, const QStringList &through = {},
                          const QString &program = QCoreApplication::applicationFilePath())
{
    QProcess copy;
    copy.setProcessEnvironment(env);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList args = through.mid(1) + QStringList{program, QStringLiteral("--gtest_filter=") + gtestFilter};
    copy.start(through.isEmpty() ? program : through.first(), through.isEmpty() ? args.mid(1) : args);
    ChildRun run;
    run.finished = copy.waitForFinished(60000);
    run.exitCode = copy.exitCode();
    run.output = copy.readAll();
    return run;
}

inline ChildRun rerunWithoutSecretService(const QString &gtestFilter, const QString &scratch)
{
    QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
    childEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + scratch + QStringLiteral("/no-bus"));
    childEnv.insert(QStringLiteral("VOZE_KEYRING_ABSENT"), QStringLiteral("1"));
    childEnv.remove(QStringLiteral("VOZE_THROWAWAY_KEYRING"));
    return rerunHere(gtestFilter, childEnv);
}

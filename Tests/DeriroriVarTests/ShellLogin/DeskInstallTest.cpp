/*
 * Installs the finished build into a temporary prefix and inspects what arrives there: two
 * executables, an icon that parses as SVG, and two desktop entries. The helper run starts both
 * cmake and the entry validator and keeps their output for the failure messages. The entries are
 * then read as text and searched for the exact lines they must carry.
 */
#include "Support/Printers.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Ran {
    bool ok = false;
    QString output;
};

// Succeeds only if the program ended by itself within two minutes with exit code 0. A program that
// cannot be started makes waitForFinished return false, so a missing tool shows up as a failure
// too.
Ran run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    const bool done = p.waitForFinished(120000);
    return {done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, QString::fromUtf8(p.readAll())};
}

// A file that cannot be opened reads as empty text, so the searches for lines in it fail.
QString text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// `cmake --install` of this build into a prefix of the test's own: only copies, the build is
// already there.
TEST(DeskInstall, PutsTheProgramsTheirEntriesAndTheIconIntoThePrefix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString prefix = dir.path();
    const Ran install = run(QStringLiteral(VOZE_CMAKE_COMMAND),
                            {"--install", QStringLiteral(VOZE_BUILD_ROOT), "--prefix", prefix});
    ASSERT_TRUE(install.ok) << install.output.toStdString();

    EXPECT_TRUE(QFileInfo(prefix + "/bin/DeriroriVar").isExecutable());
    // The launcher lives below libexec, where it counts as the desk's helper and leaves the
    // login start to the desk.
    EXPECT_TRUE(QFileInfo(prefix + "/libexec/zizivizo/DuzavaLauncher").isExecutable());
    QSvgRenderer icon(prefix + "/share/icons/hicolor/scalable/apps/com.tamrel.zizivizo.mac.svg");
    EXPECT_TRUE(icon.isValid());

    const QString desk = prefix + "/share/applications/com.tamrel.zizivizo.mac.desktop";
    const QString launcher = prefix + "/share/applications/com.tamrel.duzava.launcher.desktop";
    for (const QString &entry : {desk, launcher}) {
        SCOPED_TRACE(entry.toStdString());
        const Ran valid = run("desktop-file-validate", {entry});
        EXPECT_TRUE(valid.ok) << valid.output.toStdString();
        // The line breaks on both sides make this match a whole line, not a part of a longer one.
        EXPECT_TRUE(text(entry).contains("\nIcon=com.tamrel.zizivizo.mac\n"));
    }
    const QString deskText = text(desk);
    // The temporary prefix is part of the expected line, so the entry must name the place it was
    // installed to. %u is where the desktop puts the link being opened.
    EXPECT_TRUE(deskText.contains("\nExec=" + prefix + "/bin/DeriroriVar %u\n")) << deskText.toStdString();
    EXPECT_TRUE(deskText.contains("\nMimeType=x-scheme-handler/rodaza;x-scheme-handler/vorn;\n"));
    EXPECT_TRUE(text(launcher).contains("\nExec=" + prefix + "/libexec/zizivizo/DuzavaLauncher\n"))
        << text(launcher).toStdString();
}

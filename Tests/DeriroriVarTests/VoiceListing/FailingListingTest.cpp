// The tool's voice listing is read once per process, so this program holds only this test.
#include "Services/MemorySecrets.h"
#include "Session/DeskServices.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/WaitingPool.h"
#include "Voice/SpeechCatalog.h"
#include "Voice/SpeechReader.h"
#include "Voice/SpeechVoices.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

// espeak-ng prints its voices and then fails, as one does that cannot open a sound device:
// the desk still offers its Mandarin voices and names the reading's language.
TEST(FailingVoiceListing, TheVoicesItPrintedAreKept)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (real.isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
    TestEnvironment env;
    QDir(env.root()).mkpath(QStringLiteral("bin"));
    QFile tool(env.root() + QStringLiteral("/bin/espeak-ng"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\ncase \"$1\" in --voices) \"" + real.toUtf8()
               + "\" \"$@\"; echo 'error: No such file or directory' >&2; exit 1;; esac\nexec \"" + real.toUtf8()
               + "\" \"$@\"\n");
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.set("PATH", env.root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));

    DeskServices services(std::make_unique<MemorySecrets>(),
                          std::make_unique<QSettings>(env.root() + QStringLiteral("/settings.ini"), QSettings::IniFormat));
    (void)services.capabilityHub().extraLocalItems(); // starts the load
    ASSERT_TRUE(WaitingPool::shared().waitForDone(30'000));
    QStringList offered;
    for (const CapabilityItem &item : services.capabilityHub().extraLocalItems())
        offered.append(item.label);
    EXPECT_TRUE(offered.contains(QStringLiteral("本机朗读 · 普通话"))) << offered.join(u'|').toStdString();
    ASSERT_TRUE(SpeechVoices::listingLoaded());
    EXPECT_EQ(SpeechCatalog::readingTitle(), QStringLiteral("电脑系统朗读（普通话）"));
}

#include "Services/MemorySecrets.h"
#include "Session/DeskServices.h"
#include "Support/RunTask.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Voice/SpeechReader.h"

#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

// The desk's services as the app makes them: the catalogue gets the desk's Mandarin voices
// from espeak-ng, loaded in the background, and the reader is there for the session.
TEST(DeskVoiceServices, TheCatalogueOffersTheDesksMandarinVoices)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
    TestEnvironment env;
    DeskServices services(std::make_unique<MemorySecrets>(),
                          std::make_unique<QSettings>(env.root() + QStringLiteral("/settings.ini"), QSettings::IniFormat));
    EXPECT_TRUE(services.capabilityHub().extraLocalItems().isEmpty()) << "the first call only starts the load";
    ASSERT_TRUE(WaitingPool::shared().waitForDone(30'000));
    const QList<CapabilityItem> items = services.capabilityHub().extraLocalItems();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.first().id, "local:avspeech:cmn");
    EXPECT_EQ(items.first().label, "本机朗读 · 普通话");
    EXPECT_EQ(items.first().capability, CapabilityKind::Tts);

    EXPECT_EQ(runTask(services.reader().speak(" ", 1.0)), SpeechStart::Failed);
    EXPECT_FALSE(services.reader().isSpeaking());
}

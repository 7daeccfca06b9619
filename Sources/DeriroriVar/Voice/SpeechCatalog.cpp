#include "SpeechCatalog.h"

#include "Platform/SoundServer.h"
#include "Support/Text.h"
#include "Voice/SpeechVoiceCache.h"
#include "Voice/SpeechVoices.h"

#include <QCoreApplication>
#include <QThread>

#include <optional>

namespace SpeechCatalog {

QString chineseVoiceName()
{
    // The listing is a child process that may take seconds: the main thread never waits for it
    // and answers as without a voice until it has been read in the background.
    const auto *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && !SpeechVoices::listingLoaded()) {
        SpeechVoices::preloadListing();
        return {};
    }
    static SpeechVoiceCache cache;
    return cache.chineseVoiceName([] { return SpeechVoices::cacheEntries(SpeechVoices::listing()); });
}

QString voiceLanguage(const QString &voiceName)
{
    const QString code = voiceName.trimmed().toLower().section(u'/', -1);
    if (code.startsWith(u"yue"))
        return QStringLiteral("粤语");
    if (code.startsWith(u"hak"))
        return QStringLiteral("客家话");
    if (code.startsWith(u"cmn") || code == u"zh" || code.startsWith(u"zh-") || code.startsWith(u"zh_"))
        return QStringLiteral("普通话");
    return QStringLiteral("中文");
}

QString readingTitle(const QString &voiceName)
{
    return voiceName.isEmpty() ? QStringLiteral("电脑系统朗读")
                               : QStringLiteral("电脑系统朗读（%1）").arg(voiceLanguage(voiceName));
}

QString readingTitle()
{
    return readingTitle(chineseVoiceName());
}

QStringList inputNamesOf(const QStringList &deviceNames)
{
    QStringList names;
    for (const QString &n : deviceNames) {
        if (!Text::trimmed(n).isEmpty())
            names.append(n);
    }
    return names.isEmpty() ? QStringList{noMicrophone} : names;
}

QStringList inputNames()
{
    // Read afresh each time: the list follows the sound server as it goes and comes back.
    QStringList devices;
    for (const SoundServer::Device &d : SoundServer::now().inputs)
        devices.append(d.description);
    return inputNamesOf(devices);
}

} // namespace SpeechCatalog

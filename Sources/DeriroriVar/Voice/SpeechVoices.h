#pragma once
#include "Services/CapabilityItem.h"
#include "Voice/SpeechVoiceCache.h"

#include <QList>
#include <QString>
#include <QStringList>

// Which Chinese voice each engine reads with, and the desk's voices offered to the capability
// catalogue. The command engines take their voices from `espeak-ng --voices`, whose lines give
// a language code ("cmn" Mandarin, "yue" Cantonese), not a locale such as "zh_CN":
//   " 5  cmn  --/M  Chinese_(Mandarin,_latin_as_English)  sit/cmn  (zh-cmn 5)(zh 5)"
namespace SpeechVoices {
// The voice the command engines fall back to when the listing names none.
inline const QString mandarin = QStringLiteral("cmn");
// Catalogue ids of the desk's voices: "local:avspeech:cmn".
inline const QString hubItemPrefix = QStringLiteral("local:avspeech:");

// One voice of the listing: what "-v" takes, and the locale that its language stands for
// ("cmn" -> "zh_CN", "yue" -> "zh_HK", "hak" or another Chinese language -> "zh", else the code).
struct ListedVoice {
    QString name;
    QString locale;
    bool operator==(const ListedVoice &) const = default;
};

// The listing's voices in its order; the header and mbrola voices ("mb/…", a package of
// their own) are left out.
[[nodiscard]] QList<ListedVoice> parseListing(const QString &listing);
// The espeak-ng voice listing (what it printed, whatever its exit status), or the empty text
// when the tool cannot be run, hangs or crashes; read once per process (a voice installed
// later is seen after a restart). Any thread but the main one: the tool may take seconds.
[[nodiscard]] QString listing();
// Whether listing() has been read: it then answers at once. Any thread.
[[nodiscard]] bool listingLoaded();
// Starts reading the listing on a worker thread unless it has been read.
void preloadListing();
// Whether espeak-ng has the voice. espeak-ng reads with its default voice, silently, when it
// does not know the one asked for; without a listing every name counts as known.
[[nodiscard]] bool isListed(const QString &voice);

// Chinese voice names, best first: Mandarin (zh_CN) before "hans" before other Chinese,
// listing order within a rank, repeats dropped.
[[nodiscard]] QStringList chineseNames(const QString &listing);
// chineseNames with "cmn" moved to the front, or appended when the listing lacks it.
[[nodiscard]] QStringList automaticCandidates(const QString &listing);
// The order tried: the catalogue's chosen voice ("local:avspeech:<name>") first when it is
// one of automatic; otherwise automatic as it stands.
[[nodiscard]] QStringList candidates(const QStringList &automatic, const QString &chosenItemId);
// Catalogue items for the Mandarin voices of a listing: "local:avspeech:<name>",
// "本机朗读 · 普通话" (a second one "本机朗读 · 普通话 2"), badge "本地", origin "电脑自带".
[[nodiscard]] QList<CapabilityItem> hubItems(const QString &listing);
// The listing as the voice-name cache takes it.
[[nodiscard]] QList<SpeechVoiceCache::VoiceEntry> cacheEntries(const QString &listing);

// A synthesizer voice: its name and locale name ("zh_CN").
struct SynthVoice {
    QString name;
    QString locale;
    bool operator==(const SynthVoice &) const = default;
};
// The locale a speech-dispatcher voice stands for. Qt files espeak-ng's Mandarin under the
// "C" locale, as it knows no "cmn": ("Chinese (Mandarin, latin as English)", "C") -> "zh_CN",
// ("Chinese (Cantonese)", "yue_HK") -> "zh_HK"; other voices keep their locale.
[[nodiscard]] QString synthLocaleOf(const QString &voiceName, const QString &localeName);
// Index of the Chinese voice a synthesizer should use: a "zh" locale and a name, preferring
// zh-CN, then "hans", then the first; -1 when there is none.
[[nodiscard]] int chineseSynthVoice(const QList<SynthVoice> &voices);
}

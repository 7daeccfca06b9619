/*
 * Turns the text of the espeak-ng voice listing into voice records and derives from them the
 * command engines' candidates, the catalogue items and the cache entries; a second group of
 * functions picks a voice among a synthesizer's own. Everything that reads the listing goes
 * through parseListing, so the header, short lines and mbrola voices are dropped in one place. The
 * tool run, its loaded flag and the parsed voices of the name check are kept for the whole
 * process; the other functions work on their arguments alone. The first read of the listing blocks
 * its caller, so preloading hands it to the worker pool.
 */
#include "SpeechVoices.h"

#include "Services/CapabilitySources.h"
#include "Support/ChildProcess.h"
#include "Support/Text.h"
#include "Voice/SpeechCatalog.h"
#include "Voice/SpeechWait.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

namespace {

// The tests go from narrow to broad. Lower case and hyphens come first, so "zh_CN" and "zh-cn"
// match alike; "zh-tw" passes the first two tests and ends as plain "zh". A code without a Chinese
// prefix still counts as Chinese when its other languages hold "(zh". Anything else comes back as
// it was given.
QString localeOfLanguage(const QString &code, const QString &others)
{
    const QString c = code.toLower().replace(u'_', u'-');
    if (c == u"cmn" || c.startsWith(u"cmn-") || c == u"zh-cn" || c.startsWith(u"zh-cn-"))
        return QStringLiteral("zh_CN");
    if (c == u"yue" || c.startsWith(u"yue-"))
        return QStringLiteral("zh_HK");
    if (c.startsWith(u"zh") || c == u"hak" || others.contains(u"(zh"))
        return QStringLiteral("zh");
    return code;
}

// Lower sorts first: "zh_CN" gives 0, "zh-Hans" 1, "zh_HK" 2.
int rank(const QString &locale)
{
    const QString l = locale.toLower().replace(u'-', u'_');
    if (l.contains(u"zh_cn"))
        return 0;
    return l.contains(u"hans") ? 1 : 2;
}

bool isChinese(const QString &locale)
{
    return locale.toLower().startsWith(u"zh");
}

} // namespace

namespace SpeechVoices {

QList<ListedVoice> parseListing(const QString &listing)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<ListedVoice> voices;
    for (const QString &line : listing.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        // Priority, language, age/gender, voice name, file, other languages.
        if (words.size() < 5 || words.at(0) == u"Pty" || words.at(4).startsWith(u"mb/"))
            continue;
        const QString others = words.mid(5).join(u' ');
        // The name kept is the language code of the second column, not the voice name of the
        // fourth.
        voices.append({words.at(1), localeOfLanguage(words.at(1), others)});
    }
    return voices;
}

namespace {
// Set after the static text in listing() is complete, so a thread that sees true gets the text
// without waiting for the tool.
std::atomic<bool> listingRead{false};
}

// The static is filled once even when several threads ask at the same time: the others wait for
// the first one's run. An empty result is kept as well, so a failed run is not tried again.
QString listing()
{
    // What the tool printed, whatever its exit status: one that lists its voices and then fails
    // (no sound device) still names them. Nothing when it could not run, hung or crashed.
    static const QString text = [] {
        // espeak-ng meets the sound server before it lists anything, and one that never answers
        // would hold the listing (and the quit, which waits for it) to its limit: the listing
        // needs no sound, so it is read with none.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent"));
        const ChildProcess::Outcome listed = ChildProcess::run(QStringLiteral("espeak-ng"), {QStringLiteral("--voices")},
                                                               10'000, 4 * 1024 * 1024, environment);
        if (!listed.started || listed.timedOut || listed.crashed)
            return QString();
        return ChildProcess::utf8(listed.out).value_or(QString());
    }();
    listingRead.store(true);
    return text;
}

bool listingLoaded()
{
    return listingRead.load();
}

void preloadListing()
{
    // Two calls before the first read has ended may both queue a job; the static in listing()
    // still makes that one run of the tool.
    if (!listingLoaded())
        SpeechWork::pool().start([] { (void)listing(); });
}

bool isListed(const QString &voice)
{
    // Parsed on the first call and kept. That call may block on the tool run, so it belongs off
    // the main thread until listingLoaded() is true.
    static const QList<ListedVoice> voices = parseListing(listing());
    return voices.isEmpty()
        || std::any_of(voices.cbegin(), voices.cend(), [&voice](const ListedVoice &v) { return v.name == voice; });
}

QStringList chineseNames(const QString &listing)
{
    QList<ListedVoice> chinese;
    for (const ListedVoice &v : parseListing(listing)) {
        if (isChinese(v.locale) && !v.name.isEmpty())
            chinese.append(v);
    }
    // The sort must be stable to keep the listing's order within a rank: hak, yue, cmn have ranks
    // 2, 2, 0 and come out as cmn, hak, yue.
    std::stable_sort(chinese.begin(), chinese.end(),
                     [](const ListedVoice &a, const ListedVoice &b) { return rank(a.locale) < rank(b.locale); });
    QStringList names;
    for (const ListedVoice &v : std::as_const(chinese)) {
        if (!names.contains(v.name))
            names.append(v.name);
    }
    return names;
}

QStringList automaticCandidates(const QString &listing)
{
    QStringList names = chineseNames(listing);
    // Being listed does not put "cmn" first by itself: another voice whose code starts with "cmn-"
    // has the same rank and may stand before it.
    if (names.removeAll(mandarin) > 0)
        names.prepend(mandarin);
    else
        names.append(mandarin); // tried last, for a listing that could not be read
    return names;
}

QStringList candidates(const QStringList &automatic, const QString &chosenItemId)
{
    if (!chosenItemId.startsWith(hubItemPrefix))
        return automatic;
    const QString chosen = chosenItemId.mid(hubItemPrefix.size());
    // A stored choice that the listing no longer offers is ignored here, so it is not tried ahead
    // of voices that exist.
    if (!automatic.contains(chosen))
        return automatic;
    QStringList ordered{chosen};
    for (const QString &name : automatic) {
        if (name != chosen)
            ordered.append(name);
    }
    return ordered;
}

QList<CapabilityItem> hubItems(const QString &listing)
{
    QList<CapabilityItem> items;
    for (const ListedVoice &v : parseListing(listing)) {
        if (v.locale != u"zh_CN" || v.name.isEmpty())
            continue;
        const QString id = hubItemPrefix + v.name;
        if (std::any_of(items.cbegin(), items.cend(), [&id](const CapabilityItem &i) { return i.id == id; }))
            continue;
        // Named by its language, as the reading title is; a later voice of the same language
        // gets its number, so that the menu tells them apart.
        QString label = QStringLiteral("本机朗读 · ") + SpeechCatalog::voiceLanguage(v.name);
        // The first voice keeps the bare label. The second finds one match and gets " 2", the
        // third matches both forms and gets " 3". The blank in the prefix test keeps a longer
        // language name that starts the same from counting.
        const auto same = std::count_if(items.cbegin(), items.cend(), [&label](const CapabilityItem &i) {
            return i.label == label || i.label.startsWith(label + u' ');
        });
        if (same > 0)
            label += u' ' + QString::number(same + 1);
        items.append({id, CapabilityKind::Tts, CapabilitySource::Local, label, QStringLiteral("本地"),
                      QStringLiteral("电脑自带"), false, QStringLiteral("ok"), QString()});
    }
    return items;
}

QList<SpeechVoiceCache::VoiceEntry> cacheEntries(const QString &listing)
{
    QList<SpeechVoiceCache::VoiceEntry> entries;
    for (const ListedVoice &v : parseListing(listing))
        entries.append({v.locale, Text::trimmed(v.name)});
    return entries;
}

QString synthLocaleOf(const QString &voiceName, const QString &localeName)
{
    // The language part decides before the voice name does: "yue_HK" gives "yue" and so "zh_HK",
    // while "C" matches no code and leaves the choice to the name.
    const QString code = localeName.section(u'_', 0, 0);
    if (code.startsWith(u"zh"))
        return localeName;
    if (code == u"cmn" || code == u"yue" || code == u"hak")
        return localeOfLanguage(code, {});
    if (voiceName.startsWith(u"Chinese (Mandarin"))
        return QStringLiteral("zh_CN");
    if (voiceName.startsWith(u"Chinese (Cantonese"))
        return QStringLiteral("zh_HK");
    if (voiceName.contains(u"Chinese"))
        return QStringLiteral("zh");
    return localeName;
}

// One pass: a zh-CN voice returns at once, while the first "hans" and the first Chinese voice are
// remembered by index. Locales zh_HK, zh_Hans_SG, zh_CN give 2; without the last one they give 1.
int chineseSynthVoice(const QList<SynthVoice> &voices)
{
    int firstChinese = -1, hans = -1;
    for (int i = 0; i < voices.size(); ++i) {
        const QString lang = voices.at(i).locale.toLower().replace(u'_', u'-');
        if (Text::trimmed(voices.at(i).name).isEmpty() || !lang.startsWith(u"zh"))
            continue;
        if (lang.startsWith(u"zh-cn"))
            return i;
        if (hans < 0 && lang.contains(u"hans"))
            hans = i;
        if (firstChinese < 0)
            firstChinese = i;
    }
    return hans >= 0 ? hans : firstChinese;
}

} // namespace SpeechVoices

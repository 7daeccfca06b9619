/*
 * Reads text lines from a picture with Tesseract. recognize() maps the request's language codes to
 * engine names, fetches this thread's engine for them, runs it on a grey copy and turns the
 * results into TextLine values. Engines are costly to start and hold the state of one page, so
 * each thread keeps its own and no lock is needed. A missing result means that recognition failed,
 * while an empty list means that it ran and found no text.
 */
#include "Imaging/TextRecognizer.h"

#include <QByteArray>
#include <QScopeGuard>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace {

struct LanguageCode {
    const char *code;
    const char *engine;
};
// Several codes may share an engine: both English codes lead to eng, so engineLanguages() has to
// drop repeats.
constexpr LanguageCode languageCodes[] = {
    {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"en", "eng"}, {"en-US", "eng"}};

// Tesseract's OpenMP teams spin while they wait; on a busy machine one page then takes tens of
// seconds instead of half a second. The pool runs engines side by side instead, so teams are
// switched off on every thread that recognises (the setting may be kept per thread). Looked up
// at run time: an engine built without OpenMP has nothing to switch.
void switchOffOpenMPTeams()
{
    using SetLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    // The function is looked up once for the process, but the switch is made once on each thread.
    thread_local bool done = false;
    if (set && !done)
        set(0);
    done = true;
}

std::unique_ptr<tesseract::TessBaseAPI> startEngine(const QByteArray &languages, bool wordLists)
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    if (!wordLists) {
        // These lists are loaded during Init, so they have to be refused here and cannot be
        // switched off on a running engine. That is why engineFor() keys its engines by wordLists
        // as well.
        for (const char *dawg : {"load_system_dawg", "load_freq_dawg", "load_punc_dawg", "load_number_dawg",
                                 "load_unambig_dawg", "load_bigram_dawg"}) {
            names.emplace_back(dawg);
            values.emplace_back("0");
        }
    }
    // The last argument lets debug settings through; with true, debug_file would be ignored and
    // the engine's messages would not go to /dev/null.
    if (api->Init(nullptr, languages.constData(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        return nullptr;
    return api;
}

// This thread's engines, kept until the thread ends.
tesseract::TessBaseAPI *engineFor(const QByteArray &languages, bool wordLists)
{
    thread_local std::map<std::pair<QByteArray, bool>, std::unique_ptr<tesseract::TessBaseAPI>> engines;
    // The key is the joined string, so the same languages in another order start a second engine.
    // A failed start leaves the slot null and is tried again on the next request.
    auto &slot = engines[{languages, wordLists}];
    if (!slot)
        slot = startEngine(languages, wordLists);
    return slot.get();
}

tesseract::PageSegMode segmentation(const TextRequest &request)
{
    // Reading at any turn needs orientation detection, so it takes precedence over the level. A
    // fast pass otherwise treats the picture as one block of text and skips the layout analysis.
    if (request.readsAnyTurn)
        return tesseract::PSM_AUTO_OSD;
    return request.level == TextLevel::Fast ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_AUTO;
}

bool hasVisibleCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

}

namespace TextRecognizer {

std::optional<QStringList> installedLanguages(const TextRequest &)
{
    // Worked out once for the process and then shared, a failure included, so languages installed
    // later are not noticed until a restart.
    static const std::optional<QStringList> installed = []() -> std::optional<QStringList> {
        tesseract::TessBaseAPI probe;
        std::vector<std::string> names{"debug_file"};
        std::vector<std::string> values{"/dev/null"};
        // The probe starts with eng, so without that language's data the answer is nothing, even
        // if others are installed.
        if (probe.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
            return std::nullopt;
        std::vector<std::string> available;
        probe.GetAvailableLanguagesAsVector(&available);
        QStringList codes;
        for (const LanguageCode &l : languageCodes) {
            if (std::find(available.begin(), available.end(), l.engine) != available.end())
                codes.append(QString::fromLatin1(l.code));
        }
        return codes;
    }();
    return installed;
}

// Unknown codes are dropped and the given order is kept: zh-Hans, en, en-US gives "chi_sim+eng".
QString engineLanguages(const QStringList &languages)
{
    QStringList engines;
    for (const QString &language : languages) {
        for (const LanguageCode &l : languageCodes) {
            const QString engine = QString::fromLatin1(l.engine);
            if (language == QLatin1String(l.code) && !engines.contains(engine))
                engines.append(engine);
        }
    }
    return engines.join(u'+');
}

std::optional<QList<TextLine>> recognize(const QImage &image, const TextRequest &request)
{
    if (image.isNull())
        return std::nullopt;
    switchOffOpenMPTeams();
    QString languages = engineLanguages(request.languages);
    if (languages.isEmpty())
        languages = QStringLiteral("eng");
    tesseract::TessBaseAPI *api = engineFor(languages.toLatin1(), request.languageCorrection);
    if (!api)
        return std::nullopt;

    // Declared before the guard below, so the pixels are still there when Clear() runs.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // Set for every picture, because the engine may have served a request with another mode
    // before.
    api->SetPageSegMode(segmentation(request));
    api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    const int failed = api->Recognize(nullptr);
    // The engine keeps a pointer to the picture until it is cleared.
    auto clear = qScopeGuard([api] { api->Clear(); });
    if (failed != 0)
        return std::nullopt;

    QList<TextLine> lines;
    // Declared after the guard, so the iterator is gone before Clear() drops the results it walks
    // over.
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (!it)
        return lines;
    do {
        const std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        // In a do-while loop, continue jumps to the condition, so Next() still moves on to the
        // following line.
        if (!utf8)
            continue;
        QString text = QString::fromUtf8(utf8.get());
        while (text.endsWith(u'\n'))
            text.chop(1);
        if (!hasVisibleCharacter(text))
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        TextLine line;
        // Tesseract's right and bottom lie one past the box, while QRect's corner belongs to it:
        // left 10 and right 50 give a width of 40.
        line.box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
        // Starts as the bottom edge of the box, which stays when the engine has no baseline to
        // give.
        int x1 = left, y1 = bottom, x2 = right, y2 = bottom;
        it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2);
        line.baselineStart = QPointF(x1, y1);
        line.baselineEnd = QPointF(x2, y2);
        // The engine reports percent, so 87 becomes 0.87, the scale on which the callers'
        // thresholds are set.
        line.confidence = std::clamp(double(it->Confidence(tesseract::RIL_TEXTLINE)) / 100.0, 0.0, 1.0);
        line.text = text;
        lines.append(line);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

}

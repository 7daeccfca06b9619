/*
 * Chooses the HTML text of the study page and tests template text for certain features. The html()
 * without arguments builds an ordered list of places, and the overload walks it until one can be
 * read, with the short built-in page as the last resort. The two predicates just search the text
 * they are given for literal fragments and don't depend on which template was chosen.
 */
#include "StudyProcessPage.h"

#include "Support/Files.h"
#include "Support/Places.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

// Outside any namespace, as the resource initialiser requires.
static void registerStudyResources()
{
    Q_INIT_RESOURCE(StudyProcessKit);
}

namespace {

const QString &title()
{
    static const QString t = QStringLiteral("学习过程");
    return t;
}

bool containsAll(const QString &text, std::initializer_list<const char *> needles)
{
    return std::all_of(needles.begin(), needles.end(), [&](const char *n) { return text.contains(QString::fromUtf8(n)); });
}

bool containsNone(const QString &text, std::initializer_list<const char *> needles)
{
    return std::none_of(needles.begin(), needles.end(), [&](const char *n) { return text.contains(QString::fromUtf8(n)); });
}

} // namespace

namespace StudyProcessPage {

QString builtInPage()
{
    return QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><title>学习过程</title><body><h1>学习过程</h1></body></html>");
}

QString packagedTemplatePath()
{
    // A static's initialiser runs once even with several threads, so the resources are registered
    // before a caller gets a path into them.
    static const bool once = [] {
        registerStudyResources();
        return true;
    }();
    Q_UNUSED(once);
    return QStringLiteral(":/StudyProcessKit/StudyProcessPage.html");
}

QString html(const QStringList &candidates)
{
    for (const QString &path : candidates) {
        // Paths beginning with ":" go straight to the read, whose failure also moves on to the
        // next place.
        if (!path.startsWith(u':') && !QFileInfo::exists(path))
            continue;
        const auto text = Files::readText(path, 4 * 1024 * 1024);
        if (!text)
            continue;
        // The first text read ends the search: without the title it is replaced by the built-in
        // page, and later places aren't tried.
        return text->contains(title()) ? *text : builtInPage();
    }
    return builtInPage();
}

QString html()
{
    const QString file = QStringLiteral("/StudyProcessPage.html");
    QStringList places;
    const QString home = Places::envValue(Places::processEnvironment(), QStringLiteral("RODAZA_HOME"));
    // An empty value would otherwise turn into "/StudyProcessPage.html", a file at the root of the
    // disk.
    if (!home.isEmpty())
        places << home + file;
    places << Places::installedDataFolder() + file << packagedTemplatePath();
    return html(places);
}

bool zoomReusesHeaderImage(const QString &templateText)
{
    const qsizetype from = templateText.indexOf(QLatin1String("function openQrZoom("));
    if (from < 0)
        return false;
    // The body runs up to the next "function" at the start of a line, so an indented inner
    // function doesn't end it. With none after it, a length of -1 takes the rest of the text.
    const qsizetype end = templateText.indexOf(QLatin1String("\nfunction "), from);
    const QString body = templateText.mid(from, end < 0 ? -1 : end - from);
    return containsNone(body, {"api(\"/qr.svg\")", "zoomImg.src = src", "zoomImg.src = api("})
        && containsAll(body, {"drawImage", "放大的局域网二维码", "放大的云端二维码"});
}

bool showsDualQRLabels(const QString &templateText)
{
    return containsAll(templateText, {">局域网</span>", ">云端</span>", "id=\"qrbox-lan\"", "id=\"qrbox-cloud\"",
                                      "/cloud-qr.svg", "paintCloudQr"});
}

} // namespace StudyProcessPage

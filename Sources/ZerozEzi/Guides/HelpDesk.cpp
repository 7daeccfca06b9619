/*
 * Turns a help folder into a HelpBundle and renders that bundle in several forms. load reads the
 * catalog first and then one article per page, replacing each unreadable one with a fixed notice,
 * so the later steps need no file access. payloadJSON, fallbackHTML and proof work on the finished
 * bundle alone and find an article by the key that load stored it under. Path checks happen twice:
 * when a catalog names an article file, and when a window asks to open a local address.
 */
#include "HelpDesk.h"

#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace HelpDesk {

namespace {

// Passed as the read limit for the catalog as well as for each article: 8388608 bytes.
constexpr qint64 articleCap = 8 * 1024 * 1024;

// A "<" that is not closed drops the rest of the text, and a stray ">" is dropped too.
QString stripTags(const QString &text)
{
    QString out;
    bool inTag = false;
    for (const QChar c : text) {
        if (c == u'<')
            inTag = true;
        else if (c == u'>')
            inTag = false;
        else if (!inTag)
            out += c;
    }
    return out;
}

// The ampersand must go first: replaced last, it would turn a fresh "&lt;" into "&amp;lt;".
QString escapeHTML(QString text)
{
    return text.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
}

// Compares text only, so both paths must already be clean. The slash added to root keeps
// "/help/articles2" out of "/help/articles"; a root of "/" already ends in one and gets no second.
bool isInside(const QString &path, const QString &root)
{
    if (path == root)
        return true;
    return path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// Keeps every article inside "<folder>/articles"; empty when the name tries to leave it.
QString articleFile(const QString &folder, const QString &relative)
{
    const QString root = QDir::cleanPath(QDir(folder).absoluteFilePath(QStringLiteral("articles")));
    QString rest = relative;
    rest.replace(u'\\', u'/');
    // Leading slashes go, so "/a.html" names the same article as "a.html".
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    // The slash put in front lets one search find ".." as a whole part anywhere before the last. A
    // lone ".." passes here, but cleaning then leads to the parent folder and isInside refuses it.
    // The colon rule keeps out drive names such as "C:".
    if (rest.isEmpty() || rest.startsWith(QStringLiteral("../")) || (u'/' + rest).contains(QStringLiteral("/../"))
        || rest.contains(u':'))
        return {};
    QString path = root;
    for (const QString &part : rest.split(u'/', Qt::SkipEmptyParts))
        path += u'/' + part;
    path = QDir::cleanPath(path);
    if (!isInside(path, root))
        return {};
    // A link inside the folder may still point outside it. A name that cannot be resolved
    // (missing, or holding a NUL that would cut the name the system sees) is no article.
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    // Both sides are resolved, because the help folder may itself be reached through a link;
    // comparing a resolved path with an unresolved root would then refuse good articles.
    const QString realPath = QFileInfo(path).canonicalFilePath();
    if (realPath.isEmpty() || realRoot.isEmpty() || !isInside(realPath, realRoot))
        return {};
    return path;
}

// Strict reading: one malformed sequence rejects the whole file instead of leaving replacement
// characters in the article.
std::optional<QString> readUtf8(const QString &path)
{
    const auto read = Files::readAll(path, articleCap);
    if (!read.ok)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result becomes a QString, so the type must be spelled out
    // here and hasError asked afterwards. Being stateless, it also counts a sequence cut off at
    // the end as an error.
    QString text = decoder(read.bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// load stores articles under this key, and fallbackHTML and proof look them up with it, so its
// form must stay the same for all three.
QString pageKey(const Section &s, const Page &p)
{
    return s.id + u'/' + p.id;
}

QString label(const QString &title, const QString &id)
{
    return title.isEmpty() ? id : title;
}

} // namespace

// Works in two passes: the catalog becomes sections and pages first, then each page that has both
// ids gets its article.
HelpBundle load(const QString &directory, const QString &topic)
{
    HelpBundle bundle;
    bundle.topic = topic;
    const QDir dir(directory);
    bundle.indexExists = QFileInfo::exists(dir.filePath(QStringLiteral("index.html")));

    const auto catalog = Files::readAll(dir.filePath(QStringLiteral("catalog.json")), articleCap);
    const auto root = catalog.ok ? Json::parseObject(catalog.bytes) : std::nullopt;
    const auto sections = root ? Json::array(*root, QStringLiteral("sections")) : std::nullopt;
    // Without a usable catalog the bundle still carries the topic and whether "index.html" exists.
    if (!sections)
        return bundle;
    for (const QJsonValue &sv : *sections) {
        if (!sv.isObject())
            continue;
        const QJsonObject so = sv.toObject();
        // A missing id or title becomes empty and the section stays in the list. Its title can
        // still be shown, but without an id its pages get no articles.
        Section section{Text::trimmed(Json::string(so, QStringLiteral("id")).value_or(QString())),
                        Json::string(so, QStringLiteral("title")).value_or(QString()), {}};
        for (const QJsonValue &pv : Json::array(so, QStringLiteral("pages")).value_or(QJsonArray())) {
            if (!pv.isObject())
                continue;
            const QJsonObject po = pv.toObject();
            section.pages.append({Text::trimmed(Json::string(po, QStringLiteral("id")).value_or(QString())),
                                  Json::string(po, QStringLiteral("title")).value_or(QString()),
                                  Json::string(po, QStringLiteral("file")).value_or(QString())});
        }
        bundle.sections.append(section);
    }
    for (const Section &s : std::as_const(bundle.sections)) {
        if (s.id.isEmpty())
            continue;
        for (const Page &p : s.pages) {
            if (p.id.isEmpty())
                continue;
            const QString file = articleFile(directory, p.file);
            const auto text = file.isEmpty() ? std::nullopt : readUtf8(file);
            // Each page with ids gets an entry, even when its file is refused or unreadable. If
            // two pages share a key, the later one replaces the earlier. An empty file stays an
            // empty article here, which is why the readers test for blank text as well.
            bundle.articles.insert(pageKey(s, p), text.value_or(missingArticle));
        }
    }
    return bundle;
}

// The catalog is built anew from the bundle, so fields that load did not keep are absent.
// QJsonObject holds its keys sorted, whatever the order of insertion.
QString payloadJSON(const HelpBundle &bundle)
{
    QJsonArray sections;
    for (const Section &s : bundle.sections) {
        QJsonArray pages;
        for (const Page &p : s.pages)
            pages.append(QJsonObject{{QStringLiteral("file"), p.file}, {QStringLiteral("id"), p.id}, {QStringLiteral("title"), p.title}});
        sections.append(QJsonObject{{QStringLiteral("id"), s.id}, {QStringLiteral("pages"), pages}, {QStringLiteral("title"), s.title}});
    }
    QJsonObject articles;
    for (auto it = bundle.articles.cbegin(); it != bundle.articles.cend(); ++it)
        articles.insert(it.key(), it.value());
    const QJsonObject payload{
        {QStringLiteral("articles"), articles},
        {QStringLiteral("catalog"), QJsonObject{{QStringLiteral("sections"), sections}}},
        {QStringLiteral("topic"), bundle.topic},
    };
    QString text = QString::fromUtf8(Json::write(payload));
    // Older JavaScript ends a line at these two characters, even inside a string literal. They are
    // replaced after writing, since a backslash put in earlier would itself be escaped by the JSON
    // writer.
    text.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return text;
}

// Builds a page that needs no script. Titles and notices are escaped, while article text is HTML
// already and goes in unchanged.
QString fallbackHTML(const HelpBundle &bundle)
{
    QString html = QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>") + windowTitle
        + QStringLiteral("</title><style>body{background:#0b0e14;color:#e8eef7;font-family:'PingFang SC','Microsoft YaHei',"
                         "sans-serif;margin:28px;line-height:1.6;} h1{font-size:28px;} h2{color:#7ee0ff;font-size:18px;}"
                         "</style></head><body>");
    html += QStringLiteral("<p>") + escapeHTML(windowTitle) + QStringLiteral("</p>");
    // The notice does not end the page: sections without articles still list their headings below
    // it.
    if (bundle.sections.isEmpty() || bundle.articles.isEmpty())
        html += QStringLiteral("<p>") + escapeHTML(missingCenter) + QStringLiteral("</p>");
    for (const Section &s : bundle.sections) {
        const QString sectionLabel = label(s.title, s.id);
        if (!sectionLabel.isEmpty())
            html += QStringLiteral("<h2>") + escapeHTML(sectionLabel) + QStringLiteral("</h2>");
        if (s.id.isEmpty())
            continue;
        for (const Page &p : s.pages) {
            if (p.id.isEmpty())
                continue;
            const QString article = bundle.articles.value(pageKey(s, p));
            // Covers three cases: no entry for the key, the notice stored by load, and a file
            // holding only blanks. The page's own title then stands in for the heading the article
            // would have brought.
            if (article.isEmpty() || article == missingArticle || Text::trimmed(article).isEmpty()) {
                html += QStringLiteral("<h1>") + escapeHTML(label(p.title, p.id)) + QStringLiteral("</h1><p>")
                    + escapeHTML(missingArticle) + QStringLiteral("</p>");
            } else {
                html += article;
            }
        }
    }
    html += QStringLiteral("</body></html>");
    return html;
}

QString heading(const QString &html)
{
    const qsizetype open = html.indexOf(QStringLiteral("<h1>"), 0, Qt::CaseInsensitive);
    if (open < 0)
        return {};
    // 4 is the length of "<h1>". For "<h1>A <b>B</b></h1>" start is 4 and close is 14, and
    // stripping the ten characters between them leaves "A B".
    const qsizetype start = open + 4;
    const qsizetype close = html.indexOf(QStringLiteral("</h1>"), start, Qt::CaseInsensitive);
    if (close < 0)
        return {};
    return Text::trimmed(stripTags(html.mid(start, close - start)));
}

// Sums up the bundle in one line. A bundle whose only article is "<h1>Hi</h1>", under section "s"
// and page "p" and without an index, gives "articles=1 nonempty=1 index=0 first=s/p chars=11
// h1=Hi". The first number counts map entries, including those that hold only the notice.
QString proof(const HelpBundle &bundle)
{
    int nonEmpty = 0;
    QString firstKey;
    QString firstArticle;
    for (const Section &s : bundle.sections) {
        if (s.id.isEmpty() || s.pages.isEmpty())
            continue;
        for (const Page &p : s.pages) {
            if (p.id.isEmpty())
                continue;
            const QString article = bundle.articles.value(pageKey(s, p));
            if (article == missingArticle || Text::trimmed(article).isEmpty())
                continue;
            // The old value is compared, so only the first real article in catalog order is
            // remembered.
            if (nonEmpty++ == 0) {
                firstKey = pageKey(s, p);
                firstArticle = article;
            }
        }
    }
    // Line feeds become spaces to keep the summary on one line, and the heading is cut to 80
    // graphemes so that no visible character is split.
    const QString h1 = Text::graphemePrefix(Text::trimmed(heading(firstArticle).replace(u'\n', u' ')), 80);
    // Built by concatenation: a key or heading may itself hold "%1".
    return QStringLiteral("articles=") + QString::number(bundle.articles.size()) + QStringLiteral(" nonempty=")
        + QString::number(nonEmpty) + QStringLiteral(" index=") + (bundle.indexExists ? u'1' : u'0')
        + QStringLiteral(" first=") + firstKey + QStringLiteral(" chars=") + QString::number(Text::graphemeCount(firstArticle))
        + QStringLiteral(" h1=") + h1;
}

bool allowsLocal(const QUrl &url, const QUrl &helpDirectory)
{
    if (!url.isLocalFile() || !helpDirectory.isLocalFile())
        return false;
    auto resolved = [](const QUrl &u) {
        const QString clean = QDir::cleanPath(u.toLocalFile());
        // canonicalFilePath is empty for a path that does not exist; the cleaned path is then
        // compared instead.
        const QString real = QFileInfo(clean).canonicalFilePath();
        return real.isEmpty() ? clean : real;
    };
    return isInside(resolved(url), resolved(helpDirectory));
}

} // namespace HelpDesk

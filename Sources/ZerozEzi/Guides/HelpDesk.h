#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

// A help centre kept as files in one folder: "catalog.json", an "articles" folder of HTML
// fragments and an optional "index.html".
namespace HelpDesk {
struct Page {
    QString id;
    QString title;
    QString file; // relative to "articles"
    bool operator==(const Page &) const = default;
};
struct Section {
    QString id;
    QString title;
    QList<Page> pages;
    bool operator==(const Section &) const = default;
};
struct HelpBundle {
    QList<Section> sections;
    QMap<QString, QString> articles; // "<section id>/<page id>" -> article
    QString topic;
    bool indexExists = false;
    bool operator==(const HelpBundle &) const = default;
};

inline const QString missingArticle = QStringLiteral("这篇还没有写。");
inline const QString missingCenter = QStringLiteral("这台电脑上没有找到帮助中心。");
inline const QString windowTitle = QStringLiteral("zu帮助");

// Never fails; what cannot be read yields empty parts. Articles never come from outside
// the "articles" folder, through ".." or through links.
[[nodiscard]] HelpBundle load(const QString &directory, const QString &topic);
// Sorted keys, "\/", and U+2028/U+2029 written as escapes so the text can stand in a script.
[[nodiscard]] QString payloadJSON(const HelpBundle &bundle);
[[nodiscard]] QString fallbackHTML(const HelpBundle &bundle);
// "articles=… nonempty=… index=… first=… chars=… h1=…"
[[nodiscard]] QString proof(const HelpBundle &bundle);
// Plain text of the first "<h1>…</h1>" (any case, no attributes), or empty.
[[nodiscard]] QString heading(const QString &html);
// Whether a help window may open url: a file inside the help folder, links resolved.
[[nodiscard]] bool allowsLocal(const QUrl &url, const QUrl &helpDirectory);
}

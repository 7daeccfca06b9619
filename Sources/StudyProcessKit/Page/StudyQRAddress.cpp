/*
 * Checks and joins the addresses of cloud snapshots and their QR images. Roots are trimmed and
 * lose their trailing slashes before anything is appended, so a join adds exactly one slash. A
 * full snapshot URL is built only from a path that passes the shape check, and the enlarged view
 * falls back to an image under the snapshot root when the header's own can't serve.
 */
#include "StudyQRAddress.h"

#include "Support/Regex.h"
#include "Support/Text.h"

#include <QUrl>

namespace {

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

}

namespace StudyQRAddress {

std::optional<QString> safeSnapshotPath(const QString &path)
{
    // \z matches only at the very end, whereas $ would also accept a newline after the digits.
    static const QRegularExpression shape = Regex::compiled(QStringLiteral("^/v1/study-process/[a-f0-9]{32}\\z"));
    if (!shape.match(path).hasMatch())
        return std::nullopt;
    if (path.contains(QLatin1String("..")) || path.contains(u'\\') || path.contains(QLatin1String("//")))
        return std::nullopt;
    return path;
}

std::optional<QString> snapshotURL(const QString &base, const QString &path)
{
    const auto safe = safeSnapshotPath(path);
    if (!safe)
        return std::nullopt;
    const QString root = withoutTrailingSlashes(Text::trimmed(base));
    if (!root.startsWith(QLatin1String("http://")) && !root.startsWith(QLatin1String("https://")))
        return std::nullopt;
    return root + *safe;
}

bool isSiteRootQR(const QString &address)
{
    const QString text = Text::trimmed(address);
    if (text == QLatin1String("/qr.svg"))
        return true;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.path() == QLatin1String("/qr.svg");
}

QString enlargedAlt(bool cloud)
{
    return cloud ? QStringLiteral("放大的云端二维码") : QStringLiteral("放大的局域网二维码");
}

QString enlargedSource(const QString &headerSrc, const QString &studyRoot, bool cloud)
{
    const QString header = Text::trimmed(headerSrc);
    if (!cloud)
        return header;
    if (!header.isEmpty() && !isSiteRootQR(header))
        return header;
    return snapshotQR(studyRoot);
}

QString snapshotQR(const QString &root)
{
    QString r = withoutTrailingSlashes(Text::trimmed(root));
    if (r.isEmpty())
        return {};
    // The leading slash makes a browser resolve the address from the site root and not from the
    // current page's folder.
    if (!r.startsWith(QLatin1String("http://")) && !r.startsWith(QLatin1String("https://")) && !r.startsWith(u'/'))
        r.prepend(u'/');
    return r + QStringLiteral("/qr.svg");
}

}

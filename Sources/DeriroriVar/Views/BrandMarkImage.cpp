/*
 * Finds the logo by walking a list of paths until one decodes, and keeps that first find for the
 * rest of the process. image() calls load() only while the store is empty; load() takes its
 * starting folders from running(), tries the named picture, then follows the order of
 * candidateURLs(). cached() reads the same store without starting a search.
 */
#include "Views/BrandMarkImage.h"

#include "Support/Places.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace BrandMarkImage {

namespace {

// A source tree holds the program at most this many folders below its root.
constexpr int treePasses = 8;

std::optional<QImage> &store()
{
    static std::optional<QImage> logo;
    return logo;
}

QString under(const QString &base, const QString &rest)
{
    // Works on the text alone: "/opt/app/bin" with "../Resources/BrandLogo.png" becomes
    // "/opt/app/Resources/BrandLogo.png".
    return QDir::cleanPath(base + u'/' + rest);
}

std::optional<QImage> picture(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QImageReader reader(path);
    const QImage image = reader.read();
    // A file that exists but does not decode counts as absent, so load() moves on to the next
    // candidate.
    if (image.isNull())
        return std::nullopt;
    return image;
}

}

Bases running()
{
    Bases bases;
    bases.resources = Places::installedDataFolder();
    if (QCoreApplication::instance()) {
        const QString program = QCoreApplication::applicationDirPath();
        // An empty base would turn every path under it into one at the file system's root.
        if (!program.isEmpty()) {
            bases.executable = program;
            bases.bundle = program;
        }
    }
    return bases;
}

QStringList candidateURLs(const Bases &bases)
{
    QStringList out;
    if (bases.resources)
        out << under(*bases.resources, fileName);
    if (bases.executable)
        out << under(*bases.executable, QStringLiteral("../Resources/") + fileName);
    if (bases.bundle)
        out << under(*bases.bundle, QStringLiteral("Contents/Resources/") + fileName);
    for (const auto &base : {bases.resources, bases.executable, bases.bundle}) {
        if (!base)
            continue;
        for (const QString &bundle : resourceBundles) {
            out << under(*base, bundle + u'/' + fileName);
            out << under(*base, bundle + QStringLiteral("/Resources/") + fileName);
        }
    }
    if (bases.executable) {
        // By name only: the folders need not exist.
        QString folder = QDir::cleanPath(*bases.executable);
        for (int pass = 0; pass < treePasses; ++pass) {
            out << under(folder, QStringLiteral("Sources/DeriroriVar/Resources/") + fileName);
            out << under(folder, QStringLiteral("mac/") + fileName);
            const QString parent = QFileInfo(folder).path();
            // The root is its own parent, so a shallow program ends early: "/a/b" gives the passes
            // "/a/b", "/a" and "/".
            if (parent == folder)
                break;
            folder = parent;
        }
    }
    return out;
}

std::optional<QImage> load(const Bases &bases, const QString &named)
{
    if (auto found = picture(named))
        return found;
    for (const QString &path : candidateURLs(bases)) {
        if (auto found = picture(path))
            return found;
    }
    return std::nullopt;
}

std::optional<QImage> load()
{
    return load(running());
}

std::optional<QImage> cached()
{
    return store();
}

std::optional<QImage> image()
{
    if (!store())
        store() = load();
    return store();
}

}

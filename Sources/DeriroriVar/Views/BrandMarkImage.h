#pragma once
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// The product's logo "BrandLogo.png", found once and shared by every brand mark of the process
// (the board's and the drawer's). A failed search is not remembered: until a logo turns up,
// every mark that is made searches again. Main thread.
namespace BrandMarkImage {
inline const QString fileName = QStringLiteral("BrandLogo.png");
// The logo built into the app, tried before any file.
inline const QString builtIn = QStringLiteral(":/DeriroriVar/BrandLogo.png");
// Resource folders a packaged build may carry next to the program, in the order tried.
inline const QStringList resourceBundles{QStringLiteral("Zizivizo_DeriroriVar.bundle"),
                                         QStringLiteral("DeriroriVar_DeriroriVar.bundle")};

// Where the search starts; an absent place is skipped.
struct Bases {
    std::optional<QString> resources;  // the app's installed data folder
    std::optional<QString> executable; // the folder of the running program
    std::optional<QString> bundle;     // the app's own location
    bool operator==(const Bases &) const = default;
};
// The running app's places: the installed data folder and the program's folder (which is also
// the app's own location: a Linux program has no bundle around it).
[[nodiscard]] Bases running();

// The files tried, in order: the resource folder's logo, "Resources/" in the program's parent
// folder, "Contents/Resources/" in the app's location, the two resource folders under each
// base, then a source tree up to seven folders above the program
// ("Sources/DeriroriVar/Resources/", "mac/").
[[nodiscard]] QStringList candidateURLs(const Bases &bases);
// The named logo when it reads as a picture, else the first candidate that does.
[[nodiscard]] std::optional<QImage> load(const Bases &bases, const QString &named = builtIn);
[[nodiscard]] std::optional<QImage> load();

// The logo once found; absent until then.
[[nodiscard]] std::optional<QImage> cached();
// The cached logo, else a new search whose find is cached for good.
[[nodiscard]] std::optional<QImage> image();
}

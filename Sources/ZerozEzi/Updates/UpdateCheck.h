#pragma once
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <optional>

// What a fetched "latest.json" means for the running desk: its version, how it compares,
// whether its package may be fetched at all, and every line the update card shows.
namespace UpdateCheck {

struct Release {
    QString version;
    QString downloadURL; // as written: absolute or a path on the service
    QString sha256;      // as written, may be empty
    QString notes;
    QString platform;
    bool operator==(const Release &) const = default;
    // The accepted package address, absent when not acceptable.
    [[nodiscard]] std::optional<QUrl> macArtifactURL() const;
};

struct Outcome {
    enum class Kind { Failed, NotNewer, Newer, Unpublished, NoVersion, Current };
    Kind kind = Kind::NoVersion;
    QString text;    // Failed: the reason; NotNewer: the manifest's version
    Release release; // Newer only
    bool operator==(const Outcome &) const = default;

    [[nodiscard]] static Outcome failed(const QString &reason) { return {Kind::Failed, reason, {}}; }
    [[nodiscard]] static Outcome notNewer(const QString &version) { return {Kind::NotNewer, version, {}}; }
    [[nodiscard]] static Outcome newer(const Release &release) { return {Kind::Newer, {}, release}; }
    [[nodiscard]] static Outcome unpublished() { return {Kind::Unpublished, {}, {}}; }
    [[nodiscard]] static Outcome noVersion() { return {Kind::NoVersion, {}, {}}; }
    [[nodiscard]] static Outcome current() { return {Kind::Current, {}, {}}; }
};

enum class Order { Ascending, Same, Descending };

// The version under "version", "latest", "marketing", "app_version" or "tag", looked up in
// the top level, then "version", "data" and "data"."version" when those are objects.
[[nodiscard]] std::optional<QString> version(const QJsonValue &manifest);
// Three-way: "1.9" vs "1.10" -> Ascending; "1.2" vs "1.2.0" -> Same; "1.2-beta" vs "1.2" -> Ascending.
[[nodiscard]] Order compare(const QString &a, const QString &b);
[[nodiscard]] Outcome classify(const QString &marketing, const QJsonValue &manifest);
// A Mac platform, an accepted package address and a usable digest to check it against.
[[nodiscard]] bool isInstallable(const Release &release);
// Only https on the service's own host, default port, no user info, a .dmg, .pkg or .zip
// path without "..". A path such as "/static/mac/a.dmg" resolves against the service.
[[nodiscard]] std::optional<QUrl> macDownloadURL(const QString &address);
[[nodiscard]] std::optional<QUrl> macDownloadURL(const QString &address, const QString &trustedBase);
[[nodiscard]] bool isMacPlatform(const QString &platform);

[[nodiscard]] QString note(const QString &marketing, const Outcome &outcome);
[[nodiscard]] QString openedNote(const QString &version, const QString &fileName, bool verified);
[[nodiscard]] QString upgradeFailed(const QString &version, const QString &reason);
[[nodiscard]] QString shaMismatch(const QString &version);
[[nodiscard]] QString shaUnreadable(const QString &version);
}

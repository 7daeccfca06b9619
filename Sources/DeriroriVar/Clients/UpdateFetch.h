#pragma once
#include "Support/HttpClient.h"
#include "Updates/UpdateCheck.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The result of one update check: the card's note and the package on offer, if any.
struct UpdateProbe {
    QString note;
    QString offerVersion; // empty: nothing to install
    QString offerURL;
    QString offerSHA256;  // as the manifest writes it
    bool preserveOffer = false; // no manifest was read: an earlier offer still stands
    bool operator==(const UpdateProbe &) const = default;
};

// Fetching "latest.json" from the service and turning it into an offer. Which packages this
// desk can install is the caller's rule; a newer release without one is described with its
// notes and never offered.
namespace UpdateFetch {
struct Limits {
    int requestMs = 6000;  // no bytes for this long
    int resourceMs = 8000; // the whole exchange
};
// The package address of a release this desk can install, else none.
using PackageRule = std::function<std::optional<QUrl>(const UpdateCheck::Release &release)>;

// The manifests are published for the Mac desk only; this desk installs none of its packages.
[[nodiscard]] std::optional<QUrl> noPackageHere(const UpdateCheck::Release &release);

// Tried in this order below the public base.
inline const QStringList manifestPaths{QStringLiteral("/static/mac/zizivizo/latest.json"),
                                       QStringLiteral("/static/mac/latest.json"),
                                       QStringLiteral("/static/zizivizo/latest.json")};

// The first readable manifest decides; 404, 204 and empty or non-JSON bodies count as not
// published; otherwise the last error. Never fails. http must outlive the task.
[[nodiscard]] QCoro::Task<UpdateProbe> probe(const HttpClient &http, QString base, QString marketing,
                                             PackageRule packages, Limits limits = {});
// A classified manifest as a probe.
[[nodiscard]] UpdateProbe make(const QString &marketing, const UpdateCheck::Outcome &outcome,
                               const PackageRule &packages);
// A failed exchange in a few words: "超时", "无法连接", or the error's own text.
[[nodiscard]] QString reason(const HttpClient::Outcome &outcome);
}

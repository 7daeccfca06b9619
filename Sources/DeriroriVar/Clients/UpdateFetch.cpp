/*
 * Turns a base address into an UpdateProbe. probe() walks the manifest paths, manifestOf() parses
 * a 200 body, UpdateCheck::classify() weighs it against the running version, and make() words the
 * note and fills in the offer. probe() returns through make() in each case, so the rules for what
 * is offered sit in one place. No state is kept between calls. The coroutine takes its strings by
 * value because it may still run after the caller's own are gone.
 */
#include "UpdateFetch.h"

#include "Support/Text.h"
#include "Updates/UpdateInstall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace UpdateFetch {
namespace {

const QString cannotConnect = QStringLiteral("无法连接");

// The release notes after a newer release's note, so the pupil learns what it brings even
// when it cannot be installed here.
QString withNotes(const QString &note, const UpdateCheck::Release &release)
{
    const QString notes = Text::trimmed(release.notes);
    if (notes.isEmpty())
        return note;
    return note + QStringLiteral(" 更新说明：") + Text::graphemePrefix(notes, 200);
}

QString offerNote(const UpdateCheck::Release &release)
{
    // Notes take the place of the standing hint about the download, cut to 40 characters here
    // against 200 in withNotes().
    const QString notes = Text::trimmed(release.notes);
    if (!notes.isEmpty())
        return QStringLiteral("升级到 ") + release.version + QStringLiteral("。") + Text::graphemePrefix(notes, 40);
    return QStringLiteral("升级到 ") + release.version
        + QStringLiteral("。点此下载并打开安装包。不会删除用户数据。");
}

std::optional<QJsonValue> manifestOf(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    // Text that is not JSON gives a null document, which is neither object nor array and so ends
    // as nullopt. An array passes; judging it is left to classify().
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject())
        return QJsonValue(doc.object());
    if (doc.isArray())
        return QJsonValue(doc.array());
    return std::nullopt;
}

} // namespace

std::optional<QUrl> noPackageHere(const UpdateCheck::Release &)
{
    return std::nullopt;
}

UpdateProbe make(const QString &marketing, const UpdateCheck::Outcome &outcome, const PackageRule &packages)
{
    using Kind = UpdateCheck::Outcome::Kind;
    UpdateProbe probe;
    probe.note = UpdateCheck::note(marketing, outcome);
    if (outcome.kind == Kind::Failed) {
        // Set for a failure only. An unpublished or not newer result returns with empty offer
        // fields and this flag false, so it does not keep an earlier offer.
        probe.preserveOffer = true;
        return probe;
    }
    if (outcome.kind != Kind::Newer)
        return probe;
    const UpdateCheck::Release &release = outcome.release;
    // An empty std::function throws when called, so a caller without a rule is treated as having
    // no package.
    const std::optional<QUrl> package = packages ? packages(release) : std::nullopt;
    // A package nobody can check is never fetched.
    if (package && package->isValid() && !UpdateInstall::normalizedSHA256(release.sha256).isEmpty()) {
        probe.note = offerNote(release);
        probe.offerVersion = release.version;
        probe.offerURL = package->toString();
        probe.offerSHA256 = release.sha256;
        return probe;
    }
    // Reached when no package passed the test above. For an installable release the general note
    // then gives way to one saying that nothing will be downloaded.
    if (UpdateCheck::isInstallable(release))
        probe.note = QStringLiteral("清单上有更新 ") + release.version + QStringLiteral("。当前本机 ") + marketing
            + QStringLiteral("。清单里没有这台电脑能装的安装包。不会下载。");
    probe.note = withNotes(probe.note, release);
    return probe;
}

QString reason(const HttpClient::Outcome &outcome)
{
    switch (outcome.error) {
    case HttpClient::Error::Timeout:
    case HttpClient::Error::IdleTimeout:
        return QStringLiteral("超时");
    case HttpClient::Error::TooLarge:
    case HttpClient::Error::Stopped:
    case HttpClient::Error::RefusedHeader: {
        // Only these three errors show their own text, cut to 80 UTF-16 units; a blank one falls
        // back to the general wording.
        const QString text = Text::trimmed(outcome.errorText).left(80);
        return text.isEmpty() ? cannotConnect : text;
    }
    default:
        break;
    }
    return cannotConnect;
}

QCoro::Task<UpdateProbe> probe(const HttpClient &http, QString base, QString marketing, PackageRule packages,
                               Limits limits)
{
    while (base.endsWith(u'/'))
        base.chop(1);
    int lastStatus = 0;
    QString lastReason = cannotConnect;
    bool unpublished = false;
    for (const QString &path : manifestPaths) {
        // A malformed base is refused here rather than repaired. It fails for each path alike, no
        // request is sent, and the result is the initial "无法连接".
        const QUrl url(base + path, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        HttpClient::Request request;
        request.url = url;
        request.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-cache"}};
        request.timeoutMs = limits.resourceMs;
        request.idleTimeoutMs = limits.requestMs;
        const HttpClient::Outcome got = co_await http.send(request);
        if (got.error != HttpClient::Error::None) {
            lastReason = reason(got);
            continue;
        }
        const int status = got.status.value_or(0);
        if (status == 200) {
            // The first manifest that parses ends the search, even if it turns out not to be
            // newer.
            if (const std::optional<QJsonValue> manifest = manifestOf(got.body))
                co_return make(marketing, UpdateCheck::classify(marketing, *manifest), packages);
            unpublished = true;
        } else if (status == 204 || status == 404) {
            unpublished = true;
        } else {
            lastStatus = status;
        }
    }
    // One "not published" answer outweighs errors from the other paths: 500, 404 and a timeout
    // together give unpublished, not failed.
    if (unpublished || lastStatus == 404)
        co_return make(marketing, UpdateCheck::Outcome::unpublished(), packages);
    // A status of 400 or more is named before an exchange error: 503 followed by two timeouts
    // gives "HTTP 503". A last status below that, such as 302, gives lastReason.
    const QString why = lastStatus >= 400 ? QStringLiteral("HTTP ") + QString::number(lastStatus) : lastReason;
    co_return make(marketing, UpdateCheck::Outcome::failed(why), packages);
}

}

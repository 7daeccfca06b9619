#include "UpdateInstall.h"

#include "Support/HttpClient.h"
#include "Support/Text.h"
#include "Updates/UpdateCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace UpdateInstall {
namespace {

// The idle limit a platform HTTP session applies when nobody sets one.
constexpr int idleTimeoutMs = 60 * 1000;
// An outer bound only: a package of a few hundred megabytes arrives well within it even on a
// slow line, while silence ends the download after the idle limit.
constexpr int wholeTimeoutMs = 2 * 60 * 60 * 1000;

Download failed(const QString &reason)
{
    const QString r = Text::graphemePrefix(Text::trimmed(reason), 80);
    return Download{Download::Kind::Failed, {}, r.isEmpty() ? QStringLiteral("无法下载") : r, {}};
}

// The folder usually sits in a shared /tmp: it must be ours alone, not a link someone planted,
// so that nobody can swap the package between its check and its opening.
bool ensurePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
            return false;
        if (::mkdir(path.constData(), 0700) != 0 || ::lstat(path.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return ::chmod(path.constData(), 0700) == 0;
}

bool isVersionSafe(const QString &version)
{
    if (version.isEmpty())
        return false;
    for (QChar c : version) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'_' || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

QString updateFolder()
{
    return QDir::tempPath() + QStringLiteral("/zizivizo-update");
}

std::optional<QString> fileName(const QString &version, const QUrl &remote)
{
    if (!isVersionSafe(version))
        return std::nullopt;
    QString suffix = QFileInfo(remote.path(QUrl::FullyDecoded)).suffix().toLower();
    if (suffix != u"pkg" && suffix != u"zip")
        suffix = QStringLiteral("dmg");
    return QStringLiteral("zizivizo-") + version + u'.' + suffix;
}

QCoro::Task<Download> download(const HttpClient &http, QUrl remote, QString version, QString folder, qint64 cap)
{
    const auto name = fileName(version, remote);
    if (!name)
        co_return failed(QStringLiteral("版本号含有不能用作文件名的字符"));
    if (!ensurePrivateFolder(folder))
        co_return failed(QStringLiteral("临时文件夹不能用"));
    // The earlier file of this version is replaced only when the new one is complete.
    QSaveFile out(folder + u'/' + *name);
    if (!out.open(QIODevice::WriteOnly))
        co_return failed(out.errorString());

    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    HttpClient::Request request;
    request.url = remote;
    request.timeoutMs = wholeTimeoutMs;
    request.idleTimeoutMs = idleTimeoutMs;
    request.bodyCap = cap;
    request.keepBody = false; // an error page is not read
    // The body goes to disk and into the digest as it arrives, never whole into memory.
    request.sink = [&](const QByteArray &piece) {
        total += piece.size();
        hash.addData(piece);
        return out.write(piece) == piece.size();
    };
    const HttpClient::Outcome got = co_await http.send(std::move(request));

    switch (got.error) {
    case HttpClient::Error::None:
        break;
    case HttpClient::Error::TooLarge:
        co_return failed(QStringLiteral("安装包超过 ") + QString::number(cap) + QStringLiteral(" 字节"));
    case HttpClient::Error::Stopped:
        co_return failed(out.errorString());
    default:
        co_return failed(got.errorText);
    }
    if (*got.status < 200 || *got.status > 299)
        co_return failed(QStringLiteral("HTTP ") + QString::number(*got.status));
    // An empty package can only be a server fault; it is never handed on.
    if (total == 0)
        co_return failed(QStringLiteral("下载的文件是空的"));
    if (!out.commit())
        co_return failed(out.errorString());
    co_return Download{Download::Kind::File, out.fileName(), {}, QString::fromLatin1(hash.result().toHex())};
}

QString normalizedSHA256(const QString &text)
{
    QString t = Text::trimmed(text).toLower();
    if (t.startsWith(u"sha256:"))
        t = t.mid(7);
    QString hex;
    for (QChar c : t) {
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))
            hex += c;
    }
    return hex.size() == 64 ? hex : QString();
}

std::optional<QString> sha256Hex(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

void discard(const QString &file)
{
    QFile::remove(file);
}

QCoro::Task<Prepared> prepare(const HttpClient &http, QUrl remote, QString version, QString manifestSha256,
                              QString folder, qint64 cap)
{
    // Without a digest to hold it against, no package is fetched at all.
    const QString expected = normalizedSHA256(manifestSha256);
    if (expected.isEmpty())
        co_return Prepared{false, {}, UpdateCheck::shaUnreadable(version), QStringLiteral("update sha256 bad")};
    const Download got = co_await download(http, remote, version, folder, cap);
    if (got.kind == Download::Kind::Failed)
        co_return Prepared{false, {}, UpdateCheck::upgradeFailed(version, got.reason),
                           QStringLiteral("update download fail")};
    if (got.sha256 != expected) {
        discard(got.file);
        co_return Prepared{false, {}, UpdateCheck::shaMismatch(version), QStringLiteral("update sha256 mismatch")};
    }
    co_return Prepared{true, got.file, {}, {}};
}

} // namespace UpdateInstall

#pragma once
#include <QString>
#include <optional>

// Cloud snapshot addresses and the source and caption of the enlarged QR view.
namespace StudyQRAddress {
// The path when it is "/v1/study-process/" and 32 lower-case hex digits, nothing else.
[[nodiscard]] std::optional<QString> safeSnapshotPath(const QString &path);
// base (trimmed, trailing "/" dropped, "http://" or "https://") + a safe path.
[[nodiscard]] std::optional<QString> snapshotURL(const QString &base, const QString &path);
// "/qr.svg", or an absolute address on any host whose path is exactly "/qr.svg".
[[nodiscard]] bool isSiteRootQR(const QString &address);
[[nodiscard]] QString enlargedAlt(bool cloud);
// Cloud: the header's own source unless it is the LAN QR, else the snapshot root's QR.
[[nodiscard]] QString enlargedSource(const QString &headerSrc, const QString &studyRoot, bool cloud);
// A snapshot root's QR image: "abc/" -> "/abc/qr.svg"; "" for an empty root.
[[nodiscard]] QString snapshotQR(const QString &root);
}

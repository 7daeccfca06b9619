#pragma once
#include <QString>

// The study page's token, kept beside the study log ("page_token", 0600) so that the page's
// address, and the QR code a parent printed or bookmarked, stay valid across desk starts until
// the pupil asks for a new one.
namespace StudyPageToken {
inline const QString fileName = QStringLiteral("page_token");
// The kept token of the study folder root; a missing or malformed one is replaced by a fresh
// random token, which is kept (and still used for this run when it cannot be).
[[nodiscard]] QString load(const QString &root);
// A fresh random token, kept in place of the old one; the old address stops working.
[[nodiscard]] QString renew(const QString &root);
}

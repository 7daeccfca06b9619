#pragma once
#include <QByteArray>
#include <QString>

// How a vendor's refusal of an ask is told: by what its body says as well as by its code, and
// with advice that does not send the pupil to a retry the vendor refuses the same way.
namespace ChatPlain {
// httpReason with the vendor's words in the refusal's body, read for the kind they name: 400
// with "image_url is only supported by certain models" -> "这个模型不能看图片（HTTP 400）。"; a 400
// naming nothing known -> "服务不接受这个请求（HTTP 400）。". A 404's "not found" says no more than
// its code; 401, 402, 403, 429 and 5xx keep their code's words.
[[nodiscard]] QString httpReason(int status, const QString &told);
// What a refusal's JSON body says: the message of its error object; empty for any other body
// (a server's own "404 page not found" is no word on the ask).
[[nodiscard]] QString refusalWords(const QByteArray &body);
// The model's address by its one name, as the key card's field is labelled.
inline const QString addressName = QStringLiteral("接口地址（Base URL）");
// versionHintLine for an address whose path has no version part ("/v1", "/api/v3"), else empty:
// a vendor that answers 404 there is most often asked one level too high.
[[nodiscard]] QString versionHint(const QString &base);
inline const QString versionHintLine = addressName + QStringLiteral("可能少了结尾的 /v1。");
inline const QString noPictureLine = QStringLiteral("这个模型不能看图片");
// What a failure line advises when the model takes no pictures: a model that does, or typing.
inline const QString pictureAdvice =
    QStringLiteral("框住的题是图片，重试也不会通过：请点「换模型」选一个能看图片的模型，或把题目打字发过来。");
// What a failure line advises when the vendor refused the ask itself (400, 404): the same ask is
// refused again, so the address, the model's name or the model change.
inline const QString refusedAdvice = QStringLiteral("重试也不会通过：请到「设置 → 语音和大模型」核对") + addressName
    + QStringLiteral("和模型名，或点「换模型」选一个别的。");
// The same where the pupil set neither the address nor the model's name (the first-run vendor's
// route, the system model): only the model can change.
inline const QString refusedVendorAdvice = QStringLiteral("重试也不会通过：请点「换模型」选一个别的。");
// How a line begins that says the pupil's saved key could not be read at start: asking again
// meets it again until the key is given where it is set.
inline const QString lostKeyHead = QStringLiteral("保存的密钥读不出来，已放在一边");
// unavailableLine for a route whose address and model name the pupil never typed: no hint and no
// advice names either (refusedVendorAdvice instead of refusedAdvice).
[[nodiscard]] QString unavailableLineUntyped(const QString &name, const QString &reason, int triedBackups,
                                             const QString &backupName = {}, const QString &backupReason = {});
}

#pragma once
#include "Services/SharedDefaults.h"
#include "Support/Places.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

class SecretStore;

// Account rules of the service side: where the account API and the web pages are, the H5
// pages with the saved base override, status words, the masked account label, the six-digit
// sign-in code and where the account token comes from and goes. Stateless apart from the
// saved-base file and the token's keyring entry. The optional root is the client defaults
// document (tests pass their own).
namespace AccountGate {

inline const QString answerQRMessage = QStringLiteral("请求答案，请求已发出，请让导师扫这个码授权。");
inline const QString adminSupportEmail = QStringLiteral("support@rodaza.com");
// A code typed on this desk becomes a "stub_" token; it never counts as signed in.
inline const QString stubPrefix = QStringLiteral("stub_");
// The account token lives in the keyring, never in a plain file.
inline const QString tokenService = QStringLiteral("com.tamrel.zizivizo.mac.account");
inline const QString tokenAccount = QStringLiteral("family_token");

[[nodiscard]] QString browserLogin();    // public base + "/app#login"
[[nodiscard]] QString browserRegister(); // public base + "/app#register"
[[nodiscard]] QString browserReview();   // public base + "/app"
[[nodiscard]] QString defaultAPIHost();
[[nodiscard]] QString defaultH5AuthBase();

// The first usable of primary, secondary, the default; a bare host becomes https:
// "api.example.com" -> "https://api.example.com".
[[nodiscard]] QString apiHost(const std::optional<QString> &primary, const std::optional<QString> &secondary,
                              const std::optional<QJsonObject> &root = SharedDefaults::cached().root);
// "login", "register", "review" (or their "/app…" forms) -> the page; other kinds nullopt.
[[nodiscard]] std::optional<QString> browserURL(const QString &kind, const std::optional<QJsonObject> &root = SharedDefaults::cached().root);
// "https://a.b/" -> "https://a.b/v1/health"; a base already ending so is kept.
[[nodiscard]] std::optional<QString> healthURL(const QString &raw);

[[nodiscard]] QString h5AuthStoreURL(const EnvMap &env);
[[nodiscard]] QString normalizeH5AuthBase(const QString &raw);
[[nodiscard]] bool isHTTPBase(const QString &text);
[[nodiscard]] std::optional<QString> loadSavedH5AuthBase(const EnvMap &env);
// False, writing nothing, for a text that is not an http(s) base; "" clears the choice.
[[nodiscard]] bool saveH5AuthBase(const QString &raw, const EnvMap &env);
// RODAZA_H5_AUTH_BASE, the saved base, the client defaults, the built-in base.
[[nodiscard]] QString h5AuthBase(const EnvMap &env, const std::optional<QJsonObject> &root = SharedDefaults::cached().root);

[[nodiscard]] QString h5AuthLoginURL(const EnvMap &env, const std::optional<QJsonObject> &root = SharedDefaults::cached().root);
[[nodiscard]] QString h5AuthMentorURL(const EnvMap &env, const std::optional<QJsonObject> &root = SharedDefaults::cached().root);
[[nodiscard]] QString personalCenterURL(const EnvMap &env, const std::optional<QJsonObject> &root = SharedDefaults::cached().root);
[[nodiscard]] QString usagePageURL(const EnvMap &env, const std::optional<QJsonObject> &root = SharedDefaults::cached().root);
[[nodiscard]] QString requestsSubmitURL(const EnvMap &env, const std::optional<QJsonObject> &root = SharedDefaults::cached().root);
[[nodiscard]] QString feedbackSendURL(const EnvMap &env, const std::optional<QJsonObject> &root = SharedDefaults::cached().root);
[[nodiscard]] QStringList feedbackPostURLs(const EnvMap &env, const std::optional<QJsonObject> &root = SharedDefaults::cached().root);
[[nodiscard]] QString h5AuthApproveURL(const QString &requestId, const EnvMap &env,
                                       const std::optional<QJsonObject> &root = SharedDefaults::cached().root);
[[nodiscard]] QString answerApproveURL(const QString &requestId, const EnvMap &env,
                                       const std::optional<QJsonObject> &root = SharedDefaults::cached().root);
[[nodiscard]] QString h5AuthStatusURL(const QString &requestId, const EnvMap &env,
                                      const std::optional<QJsonObject> &root = SharedDefaults::cached().root);

// Signed in means a non-empty trimmed token that is not a local "stub_" one.
[[nodiscard]] bool hasAccountSession(const QString &token);
[[nodiscard]] bool hasIdentifiableAccount(const QString &email, const QString &displayName, const QString &token);
[[nodiscard]] QString authStatus(const QString &token); // "signed_in" / "signed_out"
[[nodiscard]] QString authStatus(const QString &token, const QString &email, const QString &displayName);
[[nodiscard]] QString statusDisplayText(const QString &token); // "已登录" / "未登录"
[[nodiscard]] QString statusDisplayText(const QString &token, const QString &email, const QString &displayName);
// "alice@x.cn" -> "a***@x.cn"; "13812345678" -> "13***78".
[[nodiscard]] QString maskedLoginID(const QString &email, const QString &token, const QString &displayName);

// " 123456\n" -> "123456"; full-width digits are refused.
[[nodiscard]] std::optional<QString> parseSixDigitCode(const QString &text);
[[nodiscard]] std::optional<QString> stubToken(const QString &sixDigits);
// The first non-empty (trimmed) of the existing token, RODAZA_FAMILY_TOKEN, RODAZA_AUTH_TOKEN,
// DUZAVA_AUTH_TOKEN, RODAZA_TOKEN and the saved token.
[[nodiscard]] QString resolveSeedToken(const QString &existingToken, const EnvMap &env, const QString &fileToken);
// Saves the token in the secret store (the empty token removes it); false when the store did
// not take it. Completes on the awaiting thread.
[[nodiscard]] QCoro::Task<bool> persistTokenToDisk(SecretStore &secrets, QString token);
// The saved token; a token left in ~/.rodaza/family_token by an older release moves into the
// secret store and the file goes away. Empty when there is none. Completes on the awaiting
// thread.
[[nodiscard]] QCoro::Task<QString> persistedToken(SecretStore &secrets);
}

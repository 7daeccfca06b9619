#pragma once
#include <QList>
#include <QString>
#include <optional>

// The pupil's own model as the desk names and checks it: which vendor a base address is, how
// a route carried by the pupil's own key reads on screen, and which base a custom model may
// have.
namespace OwnModel {
struct Choice {
    QString id;    // a built-in preset's id, or "custom"
    QString label; // "DeepSeek", "自定义"
    bool operator==(const Choice &) const = default;
};
// The picker of the key card: the first-run vendor's preset, then "custom".
[[nodiscard]] QList<Choice> choices();
inline const QString customLabel = QStringLiteral("自定义");

// "https://api.deepseek.com" -> "DeepSeek"; a vendor the desk does not know by its host:
// "http://127.0.0.2:8080/v1" -> "127.0.0.2"; "" for no host.
[[nodiscard]] QString vendorName(const QString &base);
// "DeepSeek · deepseek-chat"; the model alone without a host.
[[nodiscard]] QString routeName(const QString &base, const QString &model);
// Said after the route's name wherever the pupil's own key answers.
inline const QString ownKeyNote = QStringLiteral("自己的 Key");

// Why a custom base cannot be used, or nothing: it is https, or http to this computer
// ("http://127.0.0.2:8080/v1", "http://localhost/v1").
[[nodiscard]] std::optional<QString> baseProblem(const QString &base);
inline const QString badBase = QStringLiteral("接口地址（Base URL）要以 https:// 开头（只有本机地址可以用 http://）");
inline const QString noBase = QStringLiteral("请填接口地址（Base URL）：OpenAI 兼容，https://…/v1");
inline const QString noModel = QStringLiteral("请填模型名");
}

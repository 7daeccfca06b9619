#pragma once
#include <QString>

// The charge-only hint for an Android phone, cut into headline and detail.
namespace AndroidLinkGuide {
struct Split {
    QString headline;
    QString detail;
    bool operator==(const Split &) const = default;
};
[[nodiscard]] QString chargeOnlyLine(const QString &model);
// Headline up to and including the first "。", the rest trimmed of blanks and tabs.
[[nodiscard]] Split split(const QString &text);
[[nodiscard]] Split chargeOnly(const QString &model);
}

#pragma once
#include <QString>

// Title and one-paragraph advice of each checkup help topic, so any host can show the advice
// without a network. Keys match exactly; "" is the page overview.
namespace CheckupHelp {
// "帮助" for an unknown key.
[[nodiscard]] QString title(const QString &topic);
// "帮助页还没放好" for an unknown key.
[[nodiscard]] QString body(const QString &topic);
}

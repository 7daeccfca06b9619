#pragma once
#include <QString>

namespace TraceText {
// A value from outside (a phone, a parent's page, the network) made safe for one trace line:
// line breaks and other control or separator characters become a blank, so a peer cannot
// start a line of its own. "ok\r\nstatus x" -> "ok  status x".
[[nodiscard]] QString clean(const QString &value);
}

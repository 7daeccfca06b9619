#pragma once
#include <QString>

class SessionStore;

// What a question asked without a key is told, on the status line and in its bubble: while the
// pupil's own saved key is gone with a secrets file that could not be read, that it was lost and
// where it is given again ("保存的密钥读不出来，已放在一边：请在「设置 → 语音和大模型」重新填入
// 「<route>」的 Key 后再问。"); else ChatPlain::noKeyLine. Main thread.
namespace NoKeyLine {
[[nodiscard]] QString now(SessionStore &session);
}

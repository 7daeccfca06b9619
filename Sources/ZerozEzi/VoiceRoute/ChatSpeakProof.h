#pragma once
#include <QString>

// One-line reports of the read-aloud route and state, and fixed utterances for checking
// read-aloud end to end.
namespace ChatSpeakProof {
inline const QString computerStub = QStringLiteral("这是问答电脑播放。一二三四五。");
inline const QString phoneStub = QStringLiteral("这是问答手机播放。一二三四五。");
inline const QString computerLongStub = QStringLiteral(
    "这是一段较长的问答电脑播放。先听完第一句不要停。再听第二句继续往下。第三句也要完整播完。最后确认整段都听到才算通过。");
inline const QString computerCommaStub = QStringLiteral(
    "好的，这道题可以这样想：首先把已知条件列出来，然后用勾股定理求出斜边，接着检验数量级是否合理，最后得到答案是十三，"
    "请确认整段都听到才算通过。");
// 100 characters without punctuation.
inline const QString computerPlainStub = QStringLiteral(
    "这是一段完全没有句号也没有逗号的超长问答电脑播放用来模拟模型有时候输出一整段流畅中文讲解从开头一直说到结尾中间不切开"
    "请确认从第一句听到最后一句整段都听到才算通过一共要念很多字才会停不要只听前面十几个字");

// "muted"; "phone", "computer", "cloud" as they are; else the trimmed route or "unset".
[[nodiscard]] QString observedRoute(bool muted, const QString &ttsRoute);
// 1 while the route's own speaker is busy: the Mac reader for "computer", the session for "phone".
[[nodiscard]] int speakingBit(const QString &route, bool sessionSpeaking, bool readerSpeaking);
// "chat speak route=computer speaking=1 engine=say status=…", line feeds in status as blanks.
[[nodiscard]] QString line(const QString &route, bool sessionSpeaking, bool readerSpeaking, const QString &engine,
                           const QString &status);
}

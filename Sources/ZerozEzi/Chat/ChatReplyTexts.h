#pragma once
#include <QString>
#include <chrono>
#include <optional>

// Texts the transcript shows in place of a model answer, and the rules that pick them.
namespace ChatPlain {
inline const QString continueVisible = QStringLiteral("下一步是什么？");
inline const QString continueModel = QStringLiteral(
    "下一步是什么？请基于当前上下文，接着这一步继续协商和问答。只往前走一步，已经讲过的不要从头再讲。"
    "按系统提示词里的字数回复，可以是好几句，不要只说一句，也不要给出最终答案。");
inline const QString emptyHint = QStringLiteral("切出题框后，对着一题快捏，就会出现解答。也可以在下面继续问。");
inline const QString diagramFailed = QStringLiteral("脑图没有生成出来。请再试一次。");
inline const QString animateFailed = QStringLiteral("动画没有生成出来。请再试一次。");
inline const QString animatePageFailed = QStringLiteral("动画网页没有开起来，请再试一次。");
inline const QString animateReady = QStringLiteral("动画已生成。点播放动画，在书桌里看。");
inline const QString noKeyLine = QStringLiteral("还没有可用的密钥。打开设置填入后再问。");
inline const QString timedOutLine = QStringLiteral("请求超时。请再试一次。");
inline const QString networkFailedLine = QStringLiteral("网络请求失败。请再试一次。");
inline const QString emptyModelLine = QStringLiteral("模型没有返回");
inline const QString modelBusyLine = QStringLiteral("模型一直没有开始回答，可能正忙。");
inline const QString mutedReadTitle = QStringLiteral("已静音 [R]");
// What a bubble keeps when the pupil stops an answer; never offered for retry.
inline const QString stoppedLine = QStringLiteral("已停止生成。");

inline constexpr std::chrono::milliseconds firstTokenLimit{25'000}; // first streamed piece, else modelBusyLine
inline constexpr std::chrono::milliseconds stallLimit{45'000};      // pause once text has arrived
inline constexpr std::chrono::milliseconds copiedHold{1'200};       // "copied" shown on the copy button

// URL error codes as the chat client reports them.
inline constexpr int urlTimedOut = -1001;
inline constexpr int urlCancelled = -999;

// What the transcript knows about a bubble's text. New bubbles carry it; bubbles read from
// older history do not, and are judged by their text alone.
enum class ReplyKind { Unknown, Answer, Failure };

// 401 -> "密钥无效或没有权限（HTTP 401）。", 418 -> "HTTP 418".
[[nodiscard]] QString httpReason(int status);
// "「模型甲」现在不能用：<reason>[备用模型也没有接通。]请稍后点「重试」，或点「换模型」选一个别的。"
[[nodiscard]] QString unavailableLine(const QString &name, const QString &reason, int triedBackups);
[[nodiscard]] QString transportLine(std::optional<int> urlCode);
// Whether the drawer offers a retry. A flagged failure always is, a flagged answer only when it
// is one of the fixed failure lines; unflagged text falls back to the marker words.
[[nodiscard]] bool retryable(const QString &text, ReplyKind kind = ReplyKind::Unknown);
// kind is "diagram", "animate" or anything else (an ordinary answer).
[[nodiscard]] QString visualErrorLine(const QString &kind, const QString &error, bool pageFailed);
[[nodiscard]] QString settleVisualText(const QString &kind, const QString &text, bool hasSVG, bool hasPage,
                                       bool pageFailed);
[[nodiscard]] QString continueRequest(const QString &supplement);
// "  补充  " -> "学生补充：补充"; at most 800 characters of the pupil's text; blank -> "".
[[nodiscard]] QString studentSupplement(const QString &text);
[[nodiscard]] QString bubbleReadTitle(bool reading, bool muted, const QString &stopTitle, const QString &readTitle);
}

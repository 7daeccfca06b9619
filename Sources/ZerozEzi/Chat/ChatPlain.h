#pragma once
#include <QJsonValue>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// Turns model replies (Chinese prose, LaTeX, Markdown) into plain text for the chat drawer,
// reading aloud and copying; the texts shown in place of an answer; the grading of a
// photographed homework page. Pure functions; safe on any thread. The last two parts are
// built from ChatPlainReplyTexts.cpp and ChatPlainGrade.cpp.
namespace ChatPlain {
inline const QString writing = QStringLiteral("正在写…");  // streaming bubble before any character shows
inline const QString cursor = QStringLiteral("\u258D");    // drawn after revealed text while revealing
inline constexpr std::chrono::milliseconds revealInterval{32}; // period of the reveal timer

// "$$\frac{1}{2}$$" -> "1/2", "x^{2}" -> "x²", "**重点**" -> "重点", then laid out in paragraphs.
[[nodiscard]] QString sanitize(const QString &raw);
// Heading and bold marks go, step markers after a sentence end start a line, lines of three or
// more sentences become two-sentence paragraphs.
[[nodiscard]] QString formatReplyParagraphs(const QString &text);
// Drawing only: "3/4" never breaks across lines; "=", "，" and the like allow a break after them.
[[nodiscard]] QString glueFractions(const QString &text);
[[nodiscard]] QString display(const QString &raw);
// The text to read aloud, or nullopt while nothing is shown yet or for a drawing/page.
[[nodiscard]] std::optional<QString> speakableReply(const QString &text, bool streaming, const QString &revealed);
// True for raw HTML or SVG ("<html", "<!doctype", "<svg", any case).
[[nodiscard]] bool containsMarkupDump(const QString &text);
// Characters uncovered per reveal tick: 1 below 61 hidden, 2 below 181, else 3.
[[nodiscard]] int revealStep(qsizetype pending);
// Deletes code-fence lines ("```json" and its line feed), then any other run of three backquotes.
[[nodiscard]] QString stripCodeFences(const QString &text);

// Texts the transcript shows in place of a model answer, and the rules that pick them.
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
// The vendor's certificate was refused before anything went out, the key included.
inline const QString untrustedCertificateLine = QStringLiteral("服务商的 HTTPS 证书不受信任，没有连上，Key 没有发出。");
inline const QString emptyModelLine = QStringLiteral("模型没有返回");
inline const QString modelBusyLine = QStringLiteral("模型一直没有开始回答，可能正忙。");
// A stream that stopped before its end: the text so far stays, this line follows it.
inline const QString cutOffLine = QStringLiteral("回答中断了，没有说完。请点「重试」再问一次。");
// A reply the provider cut at its token limit.
inline const QString lengthCutLine = QStringLiteral("回答太长，到这里被截断了。点「继续」接着讲。");
inline const QString mutedReadTitle = QStringLiteral("已静音 [R]");
// What a bubble keeps when the pupil stops an answer; never offered for retry.
inline const QString stoppedLine = QStringLiteral("已停止生成。");
// The model's own words of a bubble: the desk's line under a cut, stopped or limited answer
// goes, with the blank lines before it. "答案\n\n已停止生成。" -> "答案"; "已停止生成。" -> "".
[[nodiscard]] QString modelWords(const QString &text);

inline constexpr std::chrono::milliseconds firstTokenLimit{25'000}; // first streamed piece, else modelBusyLine
inline constexpr std::chrono::milliseconds stallLimit{45'000};      // pause once text has arrived
inline constexpr std::chrono::milliseconds copiedHold{1'200};       // "copied" shown on the copy button

// URL error codes as the chat client reports them.
inline constexpr int urlTimedOut = -1001;
inline constexpr int urlCancelled = -999;
inline constexpr int urlUntrustedCertificate = -1202;

// What the transcript knows about a bubble's text. New bubbles carry it; bubbles read from
// older history do not, and are judged by their text alone.
enum class ReplyKind { Unknown, Answer, Failure };

// 401 -> "密钥无效或没有权限（HTTP 401）。", 418 -> "HTTP 418".
[[nodiscard]] QString httpReason(int status);
// A vendor's own error text (an error event or object in a 200 reply) in the pupil's words: the
// kinds a pupil can act on by name ("Rate limit reached" -> "请求太频繁，被限流了。"), any
// other vendorFailedLine. A text already in Chinese alone is kept; blank stays blank.
[[nodiscard]] QString vendorReason(const QString &told);
inline const QString vendorFailedLine = QStringLiteral("模型服务出错了，没有给出回答。");
// What a failure line advises after a refused key: no retry, the key changed where it is kept.
inline const QString keyRefusedAdvice =
    QStringLiteral("这把 Key 被拒绝了，重试也不会通过：请到「设置 → 语音和大模型」，在「我的大模型 Key」换一把 Key "
                   "并点「测试并保存」，或点「换模型」选一个别的。");
// What a failure line advises when the vendor's certificate is not trusted: another model.
inline const QString untrustedAdvice = QStringLiteral("请点「换模型」选一个别的。");
// "「模型甲」现在不能用：<reason>[备用模型也没有接通。]请稍后点「重试」，或点「换模型」选一个别的。"
// A reason that a retry cannot mend gives one direction instead, and no retry: a refused key
// (401, 403) ends in keyRefusedAdvice, an untrusted certificate in untrustedAdvice, the gateway
// without a key in that line's own direction. A reason's own closing "请再试一次。" is
// dropped, the line's advice says it.
// With the last backup's name and failure the backup sentence names them, the reason as one
// clause: "备用模型也没有接通（「乙」：<its reason, sentences joined by "；">）。"; a backup
// without a key says only that, the direction being the line's own.
[[nodiscard]] QString unavailableLine(const QString &name, const QString &reason, int triedBackups,
                                      const QString &backupName = {}, const QString &backupReason = {});
[[nodiscard]] QString transportLine(std::optional<int> urlCode);
// Whether the text is a failure the drawer offers help for. A flagged failure always is, a
// flagged answer only when it is one of the fixed failure lines; unflagged text falls back to
// the marker words.
[[nodiscard]] bool retryable(const QString &text, ReplyKind kind = ReplyKind::Unknown);
// False for a failure that asking again cannot mend (no key, a refused key, an untrusted
// certificate): the drawer offers the model settings instead of a retry.
[[nodiscard]] bool retryHelps(const QString &text);
// kind is "diagram", "animate" or anything else (an ordinary answer).
[[nodiscard]] QString visualErrorLine(const QString &kind, const QString &error, bool pageFailed);
[[nodiscard]] QString settleVisualText(const QString &kind, const QString &text, bool hasSVG, bool hasPage,
                                       bool pageFailed);
[[nodiscard]] QString continueRequest(const QString &supplement);
// "  补充  " -> "学生补充：补充"; at most 800 characters of the pupil's text; blank -> "".
[[nodiscard]] QString studentSupplement(const QString &text);
[[nodiscard]] QString bubbleReadTitle(bool reading, bool muted, const QString &stopTitle, const QString &readTitle);

// Grading a photographed homework page: the request text, a tolerant reader of the model's JSON
// answer that re-checks short answers itself, and the texts built from the result.
struct GradeItem {
    QString id;      // the question's label as the model gave it, may be empty
    QString verdict; // "correct", "wrong", "blank" or "unclear"
    QString note;    // one line, at most 160 characters
    bool operator==(const GradeItem &) const = default;
};

struct GradeParsed {
    std::optional<int> score; // 0...100
    QString summary;
    QList<GradeItem> items;
    bool operator==(const GradeParsed &) const = default;
};

[[nodiscard]] QString gradeUser(const QString &note);
// nullopt when the reply holds no readable grading object (then it is an ordinary answer).
[[nodiscard]] std::optional<GradeParsed> parseGrade(const QString &reply);
// Any JSON value (Undefined for none) -> one of the four verdict words: "不对" -> "wrong".
[[nodiscard]] QString normalizeVerdict(const QJsonValue &value);
// Short answers (options, up to four digits, numbers, √ × T F 对 错) are compared here, whatever
// the model said: "选B" against "b" is correct, "3.5" against "3.50" too.
[[nodiscard]] QString checkedVerdict(const QString &said, const QString &student, const QString &answer);
// "选 (B)" -> "B"; nullopt when the text is not a short answer.
[[nodiscard]] std::optional<QString> shortAnswer(const QString &text);
[[nodiscard]] QString verdictLabel(const QString &verdict); // "对", "错", "未作答", "看不清"
[[nodiscard]] QString formatGradeBubble(int page, std::optional<int> score, const QString &summary,
                                        const QList<GradeItem> &items, bool hasPageLink);
// The id when it is one or two digits, else the position counted from 1.
[[nodiscard]] QString gradeNumber(const GradeItem &item, qsizetype index);
[[nodiscard]] QString gradeFollowAsk(const GradeItem &item, qsizetype index);
}

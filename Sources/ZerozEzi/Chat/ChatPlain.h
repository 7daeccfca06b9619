#pragma once
#include <QString>
#include <chrono>
#include <optional>

// Turns model replies (Chinese prose, LaTeX, Markdown) into plain text for the chat drawer,
// reading aloud and copying. Pure functions; safe on any thread.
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
}

// The rest of ChatPlain: fixed reply texts and retry, grading.
#include "ChatGrade.h"
#include "ChatReplyTexts.h"

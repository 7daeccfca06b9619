#pragma once
#include "Lessons/ChatShotIO.h"

#include <QString>

// Lesson (animation) pages as the desk shows them: every model-made page is held at start,
// paged, pausable and fitted to the window by one injected style and script, and driven by
// the short scripts below. The injected script posts only "close" to the "zizivizo" handler.
namespace VisualPage {
inline const QString playTitle = QStringLiteral("播放");
inline const QString pauseTitle = QStringLiteral("暂停");
inline const QString prevTitle = QStringLiteral("上一步");
inline const QString nextTitle = QStringLiteral("下一步");
inline const QString replayTitle = QStringLiteral("重播");
inline const QString closeTitle = QStringLiteral("关闭");
inline const QString openTitle = QStringLiteral("播放动画");
inline const QString &pageDeckHint = ChatShotIO::pageDeckHint; // the viewer's hint for paged content
inline constexpr int barLeftPercent = 50;
inline constexpr int barBottomPx = 16;
inline const QString lessonTitle = QStringLiteral("分数加法");
inline const QString mark = QStringLiteral("id=\"rodaza-anim-style\"");
inline const QString holdClass = QStringLiteral("rodaza-hold");
inline const QString togglePlayJS = QStringLiteral("if (window.togglePlay) window.togglePlay();");
inline const QString prevJS = QStringLiteral("if (window.prevStep) window.prevStep();");
inline const QString nextJS = QStringLiteral("if (window.nextStep) window.nextStep();");
inline const QString replayJS = QStringLiteral("if (window.replayAnim) window.replayAnim();");
// {"playing","hold","cursor","step","page","pageCount","label","stepLabel","dismissed","times","modes"}
// after injection; "{}" before.
inline const QString stateJS =
    QStringLiteral("window.rodazaAnimState ? JSON.stringify(window.rodazaAnimState()) : '{}'");
// The style block (id "rodaza-anim-style") and the control script, injected once per page.
[[nodiscard]] QString controlsSnippet();

// Trimmed, controls injected, and the narration script appended to a page with
// "data-speech"; empty text for a blank page. Preparing twice injects once.
[[nodiscard]] QString prepareAnimation(const QString &html);
// Unchanged when the controls are already there; otherwise held and the snippet put at the
// top of the head (a new head after "<html>", or in front of a fragment).
[[nodiscard]] QString injectControls(const QString &html);
// <HTML lang="zh"> -> <HTML lang="zh" class="rodaza-hold">; <html class='a'> -> <html class='rodaza-hold a'>.
[[nodiscard]] QString markHold(const QString &html);
[[nodiscard]] bool hasControls(const QString &html);
[[nodiscard]] bool startsHeld(const QString &html);
// Escape never closes a lesson page by itself: the flag is passed through as given.
[[nodiscard]] bool escapeClosesPage(bool flag);
// A three-page sample lesson, "分数加法".
[[nodiscard]] QString lessonFixture();
}

#pragma once
#include <QString>

class QRegularExpression;

// Whether a typed or spoken question that names a question on the paper ("第3题怎么做")
// takes the current desk photo along, judged from its wording alone.
namespace PaperAsk {
// A photo attached this recently still stands for the next question.
inline constexpr double freshSeconds = 180.0;
// Appended to the question when the photo goes along; begins with a line break.
inline const QString note = QStringLiteral(
    "\n（附图是摄像头刚拍到的桌面 / 作业页。请先在图里找到我说的那道题，再按苏格拉底方式回答；图里找不到就告诉我需要把哪一页放进画面。）");
// 第, a number in digits or Chinese numerals, then 题, 道, 大题, 小题 or 问; blanks allowed between.
[[nodiscard]] const QRegularExpression &qNumPattern();
// recentPicture: a photo went along with a question less than freshSeconds ago.
[[nodiscard]] bool wants(const QString &question, bool recentPicture);
// "paper_ask attached bytes=2048"
[[nodiscard]] QString attachedTrace(qint64 bytes);
}

#pragma once
#include <QString>

// The fixed texts of asking about a question picture and of turning a tutor explanation
// into an SVG mind map ("diagram") or a paged HTML lesson ("animate").
namespace VisualPrompt {
inline const QString solveUser =
    QStringLiteral("请看这道题。不要给答案，先问我下一个该想的问题。回复长度按系统提示词，可以是好几句，不要只说一句。");
// Asks for exactly one more Socratic step.
inline const QString continueStep =
    QStringLiteral("只往前走一步。不要给出最终答案。问一个学生现在就能想的问题。问完就停。");
inline const QString diagramSystem = QStringLiteral(
    "你是知识图解专家。只输出纯正的、可解析的 SVG，包含 g.rodaza-node 层级节点结构，适配类 PPT 分页阅读。不要写最终答案。");
inline const QString animateSystem = QStringLiteral(
    "你是互动教学动画专家。把讲解做成类 PPT 分页演示的完整 HTML 页面，每页使用 <section class=\"rodaza-slide\" "
    "data-title=\"...\">，不要给最终答案。");
// Six head lines, the explanation, a line break, then the extra text (which may be empty).
[[nodiscard]] QString diagram(const QString &explanation, const QString &extra);
[[nodiscard]] QString animate(const QString &explanation, const QString &extra);
}

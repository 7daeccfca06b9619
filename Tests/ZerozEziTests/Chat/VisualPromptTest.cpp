/*
 * Pins the exact prompts for drawing a diagram and building an animated page from an explanation,
 * along with four fixed texts, so a change of one character fails here.
 */
#include "Chat/VisualPrompt.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(VisualPrompt, DiagramRequestIsByteExact)
{
    // The class name rodaza-node also stands in diagramSystem, and rodaza-slide in both the
    // animate request and animateSystem. Rename them in both places, or the two prompts of a pair
    // contradict each other.
    const QString head = QStringLiteral(
        "把下面的讲解画成一张思维导图。只输出一个 SVG，从 <svg 写到 </svg>。深色背景，带 viewBox。节点用中文。图里不要写最终答案。\n"
        "必须严格输出以下 3 层 g.rodaza-node 节点结构（供类 PPT 按分支分页展示）：\n"
        "1. 根节点：<g class=\"rodaza-node\" data-id=\"root\" data-parent=\"\" data-label=\"本题核心主题\"></g>\n"
        "2. 一级分支（3~5个）：<g class=\"rodaza-node\" data-id=\"b1\" data-parent=\"root\" data-label=\"第一步思路\"></g>\n"
        "3. 二级细节（每个分支下2~3个）：<g class=\"rodaza-node\" data-id=\"b1_1\" data-parent=\"b1\" data-label=\"关键条件与推导\"></g>\n"
        "所有节点的 data-label 用简明中文，严禁包含最终答案。\n");
    // The explanation is followed by a newline even when the extra wish is empty, so the request
    // then ends in that newline.
    EXPECT_EQ(VisualPrompt::diagram(QStringLiteral("先看直角。"), QString()), head + QStringLiteral("先看直角。\n"));
    EXPECT_EQ(VisualPrompt::diagram(QStringLiteral("讲解\n两行"), QStringLiteral("画大一点")),
              head + QStringLiteral("讲解\n两行\n画大一点"));
}

TEST(VisualPrompt, AnimateRequestIsByteExact)
{
    const QString head = QStringLiteral(
        "把下面的讲解做成一个完整 HTML 页面。只用内嵌 CSS，用 @keyframes 把步骤演出来。不要外链脚本或样式。不要写最终答案。不要在 HTML 之外写解释。\n"
        "必须采用类 PPT 分页结构，禁止输出整页长滚动画布：\n"
        "1. 将讲解拆分为 3 到 5 页，每页用 <section class=\"rodaza-slide\" data-title=\"第X步：标题\">...</section> 包裹。\n"
        "2. 每页只聚焦一个核心推导步骤（标题 + 图形/公式/动画演示 + 1~2句引导提问），字号清晰易读。\n"
        "3. 页面基础样式：html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; background: #0D1117; color: #F8FAFC; }，底部预留 72px 翻页栏空间。\n"
        "4. 每页内部使用 @keyframes 动画展示关键几何或代数变化，严禁直接写出最终答案。\n");
    EXPECT_EQ(VisualPrompt::animate(QStringLiteral("讲解"), QString()), head + QStringLiteral("讲解\n"));
    // With no explanation its newline stays, which leaves a blank line between the rules and the
    // wish.
    EXPECT_EQ(VisualPrompt::animate(QString(), QStringLiteral("慢一点")), head + QStringLiteral("\n慢一点"));
}

TEST(VisualPrompt, FixedTexts)
{
    // These texts take no arguments, and each one keeps the ban on giving the answer.
    EXPECT_EQ(VisualPrompt::solveUser,
              QStringLiteral("请看这道题。不要给答案，先问我下一个该想的问题。回复长度按系统提示词，可以是好几句，不要只说一句。"));
    EXPECT_EQ(VisualPrompt::continueStep,
              QStringLiteral("只往前走一步。不要给出最终答案。问一个学生现在就能想的问题。问完就停。"));
    EXPECT_EQ(VisualPrompt::diagramSystem,
              QStringLiteral("你是知识图解专家。只输出纯正的、可解析的 SVG，包含 g.rodaza-node 层级节点结构，适配类 PPT 分页阅读。不要写最终答案。"));
    EXPECT_EQ(VisualPrompt::animateSystem,
              QStringLiteral("你是互动教学动画专家。把讲解做成类 PPT 分页演示的完整 HTML 页面，每页使用 "
                             "<section class=\"rodaza-slide\" data-title=\"...\">，不要给最终答案。"));
}

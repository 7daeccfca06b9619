/*
 * Holds the fixed texts for the stages of grading a sheet, from placing it to failure, as inline
 * constants shared by the files that include them.
 */
#pragma once
#include <QString>

// Status lines of paper grading.
namespace GradeNotices {
inline const QString wait = QStringLiteral("把试卷放进画面，放稳后自动批改");
inline const QString grading = QStringLiteral("正在批改这一张");
inline const QString next = QStringLiteral("放下一张");
inline const QString noPaper = QStringLiteral("没有认出纸张，把整张纸放进画面，四边留一点桌面");
inline const QString noFrame = QStringLiteral("还没有画面");
inline const QString failed = QStringLiteral("这一张没有批改完");
inline const QString noQuestionText = QStringLiteral("这张图没有题目文字，已跳过");
}

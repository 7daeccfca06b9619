#pragma once
#include "Records/QuestionBox.h"
#include "Session/SessionController.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// What a follow-up action captured when the pupil pressed it: the composer's words, the tutor
// system text, the current box, the last real explanation and the prompt made from it.
struct FollowUp {
    QString extra;  // the composer text, trimmed; may be empty
    QString system; // the tutor system text, for the Socratic ask and the next step
    std::optional<QuestionBox> box;
    QString base;   // drawings and lessons: the last assistant bubble with real content
    QString prompt; // what the model is asked: the drawing, lesson or next-step request
    QString label;  // drawings and lessons: the short text the bubble shows
    bool answerOpen = false; // lessons: the parent gate grants answers without asking
    bool keepFollow = false; // next step
    std::optional<QUuid> anchor;
};

// The asking part of the drawer's follow-ups: a Socratic walk through the same question, a
// mind-map drawing or a lesson animation of the last explanation, a grading of the page, or the
// next step. Each fetches what it still needs (a fresh question crop, the account's lesson
// settings) and hands the ask its split between what the transcript shows and what the model
// is sent. Main thread.
class FollowUpAsks : public SessionController {
    Q_OBJECT
public:
    // A fresh crop of the box that still shows question text, or none.
    using QuestionJPEG = std::function<QCoro::Task<std::optional<QByteArray>>(std::optional<QuestionBox> box)>;
    // Grades the whole page with the pupil's note.
    using GradeSheet = std::function<QCoro::Task<>(QString note)>;

    explicit FollowUpAsks(SessionStore &store);
    void setQuestionJPEG(QuestionJPEG crop) { m_questionJPEG = std::move(crop); }
    void setGradeSheet(GradeSheet grade) { m_gradeSheet = std::move(grade); }
    // Where the account's lesson settings are asked; the desk's public base unless given.
    void setLessonBase(const QString &base) { m_lessonBase = base; }

    [[nodiscard]] QCoro::Task<> grading(FollowUp followUp);
    [[nodiscard]] QCoro::Task<> socratic(FollowUp followUp);
    // kind: "diagram" or "animate".
    [[nodiscard]] QCoro::Task<> visual(QString kind, FollowUp followUp);
    [[nodiscard]] QCoro::Task<> nextStep(FollowUp followUp);

    inline static const QString socraticDefault =
        QStringLiteral("请用苏格拉底的方式带我看这道题。一次只问一个问题，不要给出最终答案。");

private:
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> questionJPEG(std::optional<QuestionBox> box);

    QuestionJPEG m_questionJPEG;
    GradeSheet m_gradeSheet;
    QString m_lessonBase;
};

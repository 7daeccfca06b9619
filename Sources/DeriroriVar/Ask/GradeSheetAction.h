#pragma once
#include "Session/SessionController.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Grades the sheet of paper under the camera: the current picture goes to the ask road as a
// grading request once a whole sheet is recognised in it; the pupil's note rides along in the
// model's prompt and comes back to an empty composer when the page is refused. Main thread.
class GradeSheetAction : public SessionController {
    Q_OBJECT
public:
    using SessionController::SessionController;

    // Ends when the answer has ended or the page was refused.
    [[nodiscard]] QCoro::Task<> gradeSheet(QString note);

    inline static const QString shownQuestion = QStringLiteral("请批改这一张。");
    static constexpr double pageQuality = 0.8;

private:
    void refuse(const QString &notice, const QString &note);
};

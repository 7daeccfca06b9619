#pragma once
#include "Records/QuestionBox.h"
#include "Session/SessionController.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUuid>

#include <optional>

#include <qcoro/qcorotask.h>

// The current question box becomes a question for the model: a fresh crop (the phone's still,
// or the imported or sample picture), the check that the crop holds question text, then the
// ask. A crop without question text is skipped with a notice instead. A newer solve, a new
// gesture draft or the pupil closing the drawer retire a running solve (imageSolveToken), and
// its late crop or check then changes nothing. Main thread.
class BoxSolving : public SessionController {
    Q_OBJECT
public:
    explicit BoxSolving(SessionStore &store);

    // Starts the solve of the current box and returns at once.
    void solveSelected(const QString &userPrompt);
    // The skip of a crop without question text: notice, no staged crop, and a box the pupil
    // drew removed (boxes cut from the page stay).
    void showNoQuestionTextSkip();

private:
    QCoro::Task<> solve(QUuid token, QString prompt, std::optional<QuestionBox> box, QString system,
                        std::optional<QImage> frozen);
    [[nodiscard]] bool current(const QUuid &token) const;
    void clearSkipNotice();
};

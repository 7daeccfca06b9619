#pragma once
#include <QString>

// Whether a crop without question text still goes to the model, and what happens to its box.
namespace QuestionSkip {
[[nodiscard]] bool refuseModelImage(bool jpegPresent, bool hasQuestionText);
// Boxes the pupil made by hand go; boxes cut from a page stay.
[[nodiscard]] bool shouldClearBox(const QString &source, const QString &label);
}

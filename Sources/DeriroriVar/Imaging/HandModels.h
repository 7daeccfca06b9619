#pragma once
#include <QString>

#include <functional>

class QObject;

// Whether hand tracking has usable models, for what the desk says about it: the lab page's
// badges, the hardware card's gesture row and the tips say what the tracker finds when it
// loads them, not whether files of their names lie in the folder.
namespace HandModels {
enum class State {
    Checking, // the files are there, the tracker has not tried them yet
    Ready,    // the tracker loads them
    Missing,  // no model files in the folder
    Unusable, // files in their place that the tracker cannot load (a folder, a cut file, …)
};
inline const QString missingLine = QStringLiteral("没有手部模型");
inline const QString unusableLine = QStringLiteral("手部模型不能用");
inline const QString checkingLine = QStringLiteral("检查中");

// The line for a state where the models are not ready; empty for Ready.
[[nodiscard]] QString notReadyLine(State state);
// The same as the opening clause of a sentence on why hands are not seen ("手部模型还在检查"
// while checking).
[[nodiscard]] QString notReadyReason(State state);

// What is known of the models in folder without loading them: Missing without their files,
// what an earlier check found of these very files, else Checking. Any thread.
[[nodiscard]] State known(const QString &folder);
// The same, loading them as the tracker does when that is not known yet; the finding is kept
// for the files as they are. Any thread; it takes as long as loading the models.
[[nodiscard]] State check(const QString &folder);
// known() now; while that is Checking, check() runs in the background and done gets its
// finding on context's thread, unless context is gone by then.
State follow(const QString &folder, QObject *context, std::function<void(State)> done);
}

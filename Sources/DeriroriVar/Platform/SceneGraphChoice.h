#pragma once
#include <QProcessEnvironment>
#include <QString>

// Which scene graph draws the desk's windows. Where the machine's OpenGL is itself drawn by the
// processor (a software rasterizer, as on a machine without a graphics driver or under a
// virtual display), Qt Quick's own software renderer draws instead: it repaints only what
// changed, where OpenGL redraws the whole window for every reveal step of a reply and every
// phone frame, on every core. A choice the user made in the environment is left as it is.
namespace SceneGraphChoice {

enum class Choice {
    Keep,     // Qt's default, or what the environment asks for
    Software, // Qt Quick's software renderer
};

// From the OpenGL renderer's name (empty when no OpenGL context could be made).
[[nodiscard]] Choice decide(const QProcessEnvironment &env, const QString &renderer);
// True for the names of OpenGL drivers that draw on the processor.
[[nodiscard]] bool drawsOnTheProcessor(const QString &renderer);
// The name the machine's OpenGL gives of its renderer; empty when no context can be made.
// Needs the application object.
[[nodiscard]] QString openGLRenderer();

// Decides and sets the scene graph; before the first Qt Quick window, after the application
// object. Returns what it chose, and the renderer's name it read into `renderer` when given
// (left empty where the environment chose without asking OpenGL).
Choice apply(QString *renderer = nullptr);

} // namespace SceneGraphChoice

#pragma once
#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QString>

class QWindow;

// What the window system lets the desk do with its top-level windows. X11 places and raises
// them as asked; Wayland keeps position and stacking to the compositor, so there the desk only
// sizes and shows them. Tests put a stage of their own in.
class WindowStage : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The windowing system in use ("xcb", "wayland", "offscreen" ...).
    [[nodiscard]] virtual QString platform() const = 0;
    // Whether positions and raising reach the screen.
    [[nodiscard]] virtual bool placesWindows() const = 0;
    // Frames of the screens in desktop coordinates, the main screen first.
    [[nodiscard]] virtual QList<QRectF> screenFrames() const = 0;
    // Gives the window this outer frame; where placing is refused only its size.
    virtual void place(QWindow &window, const QRect &frame) = 0;
    // Shows the window, in front of the others and with the keyboard where allowed.
    virtual void bringFront(QWindow &window) = 0;

Q_SIGNALS:
    // A screen came, went or changed its size.
    void screensChanged();
};

// The stage of the running Qt application.
class QtWindowStage final : public WindowStage
{
    Q_OBJECT
public:
    explicit QtWindowStage(QObject *parent = nullptr);
    [[nodiscard]] QString platform() const override;
    [[nodiscard]] bool placesWindows() const override;
    [[nodiscard]] QList<QRectF> screenFrames() const override;
    void place(QWindow &window, const QRect &frame) override;
    void bringFront(QWindow &window) override;

private:
    void watch(class QScreen *screen);
};

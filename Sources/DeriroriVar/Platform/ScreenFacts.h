#pragma once
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// One screen as the desktop describes it.
struct ScreenFacts {
    QString name;
    QRectF frame;
    std::optional<quint32> displayNumber; // none when the desktop gives the screen no number
    bool builtin = false;         // the machine's own panel
    bool mirrored = false;        // shows the same picture as another screen, however it is done
    bool hardwareMirror = false;  // shares one scan-out with another screen
    quint32 vendor = 0;           // panel identity from the screen's EDID; 0 when unknown
    quint32 model = 0;
    bool operator==(const ScreenFacts &) const = default;
};

// The current screens, the main one first; a small interface so tests can give their own.
class ScreenSource
{
public:
    virtual ~ScreenSource() = default;
    // nullopt when the desktop cannot list its displays.
    [[nodiscard]] virtual std::optional<QList<ScreenFacts>> screens() = 0;
    // The same list where no frame waits for it: answer runs on the main thread, in the order
    // asked, and not at all once context is gone. Here and now unless the source asks a server.
    using Answer = std::function<void(std::optional<QList<ScreenFacts>>)>;
    virtual void screensLater(QObject *context, Answer answer);

    // RandR on X11; elsewhere Qt's screen list, which knows no mirroring or panel numbers.
    [[nodiscard]] static std::unique_ptr<ScreenSource> forThisDesktop();
};

#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QDBusConnection;

// The desktop's file panels: one panel per call, answered once on the main thread with the
// chosen file, or nothing when the pupil cancelled or no panel could be shown.
class FilePanels {
public:
    struct Request {
        QString title;
        QString button;
        QString suggestedName; // save panels only
        QString filterName;
        QStringList patterns; // "*.png"; the only files offered
    };
    using Done = std::function<void(const std::optional<QString> &path)>;

    virtual ~FilePanels() = default;
    // One existing file, no folders.
    virtual void open(const Request &request, Done done) = 0;
    // A file to write; folders may be made in the panel.
    virtual void save(const Request &request, Done done) = 0;

    // The desktop's panels through the XDG desktop portal on the session bus.
    [[nodiscard]] static std::shared_ptr<FilePanels> desktop();
    // The same through the portal on the given bus.
    [[nodiscard]] static std::shared_ptr<FilePanels> portal(const QDBusConnection &bus);
};

#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class QDBusConnection;

// The desktop's file panels: one panel per call, answered once on the main thread with the
// chosen file, the pupil's cancel, or word that no panel could be shown.
class FilePanels {
public:
    struct Request {
        QString title;
        QString button;
        QString suggestedName; // save panels only
        QString filterName;
        QStringList patterns; // "*.png"; the only files offered
    };
    // How a panel ended. A panel that never came is not a cancel: the pupil must hear of it.
    struct Answer {
        enum class Kind { Chosen, Cancelled, NotShown };
        Kind kind = Kind::Cancelled;
        QString path; // the chosen local file

        [[nodiscard]] static Answer chosen(QString path) { return {Kind::Chosen, std::move(path)}; }
        [[nodiscard]] static Answer cancelled() { return {Kind::Cancelled, {}}; }
        [[nodiscard]] static Answer notShown() { return {Kind::NotShown, {}}; }
        bool operator==(const Answer &) const = default;
    };
    using Done = std::function<void(const Answer &answer)>;

    virtual ~FilePanels() = default;
    // One existing file, no folders.
    virtual void open(const Request &request, Done done) = 0;
    // A file to write; folders may be made in the panel.
    virtual void save(const Request &request, Done done) = 0;

    // The desktop portal's panels when the session bus has the portal, Qt's own otherwise.
    [[nodiscard]] static std::shared_ptr<FilePanels> desktop();
    // The panels of the XDG desktop portal on the given bus.
    [[nodiscard]] static std::shared_ptr<FilePanels> portal(const QDBusConnection &bus);
    // Qt's own file dialog; it needs the widget application.
    [[nodiscard]] static std::shared_ptr<FilePanels> own();
    // The portal when the bus has one (running or startable), else the fallback; the fallback
    // also steps in when the portal could not show its panel.
    [[nodiscard]] static std::shared_ptr<FilePanels> portalOr(const QDBusConnection &bus,
                                                              std::shared_ptr<FilePanels> fallback);
};

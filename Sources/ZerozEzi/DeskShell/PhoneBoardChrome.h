#pragma once
#include <QList>
#include <QRectF>
#include <QString>

// Titles, identifier and placement of the phone board window (the phone's own board picture
// while the phone is the controller), and which desk chrome stays available while it is up.
namespace PhoneBoardChrome {
// "voze v0.8.75 - 电脑只当大屏" with this build's marketing version; built once.
[[nodiscard]] const QString &title();
// "voze v0.8.75"; built once.
[[nodiscard]] const QString &deskTitle();
inline const QString identifier = QStringLiteral("phone-board");

struct Placement {
    QRectF frame;
    bool coversScreen = false; // the window fills a whole second screen
    bool operator==(const Placement &) const = default;
};

// A distinct second screen is covered whole; otherwise a 16:9 window at most 90 % of the main
// screen (at least 640 × 360 when it fits) is centred on it. Frames list the main screen first.
[[nodiscard]] Placement placement(const QList<QRectF> &screenFrames);
[[nodiscard]] bool showsExtended(const QString &display, int screens, bool phoneBoardActive);
// Escape ends the controller mode unless a sheet is up.
[[nodiscard]] bool escapeEndsMaster(bool active, bool sheetUp);
[[nodiscard]] bool allowsDeskChrome(bool phoneBoardActive);
[[nodiscard]] bool allowsChatDrawer(bool phoneBoardActive);
// Whether a window with this title is the main desk window.
[[nodiscard]] bool isMainDeskTitle(const QString &title, const QString &marketing);
}

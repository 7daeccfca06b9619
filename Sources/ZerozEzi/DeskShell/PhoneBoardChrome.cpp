/*
 * Names and places the phone board window, and decides which desk features stay available beside
 * it. It also tells main desk titles from others for both windows and menu items, through the
 * shared isMainDesk. Placement leans on ExternalDesk to find a second screen and otherwise centres
 * a window on the first.
 */
#include "PhoneBoardChrome.h"

#include "DeskWindowPick.h"
#include "ExternalDesk.h"
#include "Support/DeskVersion.h"
#include "Support/Text.h"

#include <algorithm>

namespace {

bool isMainDesk(const QString &rawTitle, const QString &marketing, bool aboutCounts)
{
    const QString title = Text::trimmed(rawTitle);
    if (title.isEmpty() || title == PhoneBoardChrome::title())
        return false;
    // These refusals must come before the matches below: the phone board's title contains
    // deskTitle() and would otherwise pass as the main desk.
    for (const char16_t *other : {u"手机主控", u"电脑只当大屏", u"扩展"}) {
        if (title.contains(QStringView(other)))
            return false;
    }
    if (aboutCounts && title.contains(u"关于"))
        return false;
    if (title.contains(u"电脑主控"))
        return true;
    if (title.contains(PhoneBoardChrome::deskTitle()))
        return true;
    // Every string contains the empty string, so an empty version would match any title.
    if (marketing.isEmpty())
        return false;
    return title.contains(marketing);
}

} // namespace

namespace PhoneBoardChrome {

const QString &title()
{
    static const QString text = deskTitle() + QStringLiteral(" - 电脑只当大屏");
    return text;
}

const QString &deskTitle()
{
    static const QString text = QStringLiteral("voze v") + DeskVersion::marketing();
    return text;
}

Placement placement(const QList<QRectF> &screenFrames)
{
    if (const auto second = ExternalDesk::extendFrame(screenFrames))
        return {*second, true};
    // Without any screen, 1280 × 720 is assumed, which gives a 1152 × 648 window at (64, 36).
    const QRectF base = screenFrames.isEmpty() ? QRectF(0, 0, 1280, 720) : screenFrames.first();
    const double largestHeight = std::max(0.9 * base.height(), 360.0);
    const double largestWidth = std::max(0.9 * base.width(), 640.0);
    double w = std::min(base.width(), largestWidth);
    double h = w * 9 / 16;
    // On a wide screen the height decides. For 2560 × 1080, w is 2304 and h 1296, above the limit
    // of 972, so h becomes 972 and w 1728.
    if (h > largestHeight) {
        h = std::min(base.height(), largestHeight);
        w = h * 16 / 9;
    }
    // The minimums can exceed a small screen, so each side is cut to fit, even at the cost of
    // 16:9: 600 × 300 yields 600 × 300.
    w = std::min(base.width(), w);
    h = std::min(base.height(), h);
    const QPointF centre = base.center();
    return {QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h), false};
}

bool showsExtended(const QString &display, int screens, bool phoneBoardActive)
{
    return !phoneBoardActive && ExternalDesk::showsSecondWindow(display, screens);
}

bool escapeEndsMaster(bool active, bool sheetUp)
{
    return active && !sheetUp;
}

bool allowsDeskChrome(bool phoneBoardActive)
{
    return !phoneBoardActive;
}

bool allowsChatDrawer(bool phoneBoardActive)
{
    return !phoneBoardActive;
}

bool isMainDeskTitle(const QString &title, const QString &marketing)
{
    return isMainDesk(title, marketing, false);
}

} // namespace PhoneBoardChrome

namespace DeskWindowPick {

// Unlike the window test, this one also refuses titles containing "关于".
bool isMainMenuItem(const QString &title, const QString &marketing)
{
    return isMainDesk(title, marketing, true);
}

} // namespace DeskWindowPick

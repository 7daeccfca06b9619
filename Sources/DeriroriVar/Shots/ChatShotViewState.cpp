/*
 * Turns the session's open shot, the desk size and the screen scale into the values QML binds to.
 * refresh() works them all out in one pass and announces them with a single signal, so a binding
 * never sees half of an update; the static functions hold the size arithmetic it combines. The
 * actions leave these fields alone: they change the shot in the session or call its controllers,
 * and followSession() names the session signals the values depend on.
 */
#include "Shots/ChatShotViewState.h"

#include "Lessons/ChatShotIO.h"
#include "Session/SessionStore.h"
#include "Shots/ChatShotLayout.h"
#include "Shots/ShotActions.h"
#include "Shots/ShotSaving.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// The viewer's inset for the listening microphone; it does not narrow the span.
constexpr double micLeadingInset = 16;

// Needed before the lower limits in stageSize: std::max with a NaN as its first argument returns
// the NaN, so the limit alone would not catch it.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}
}

ChatShotViewState::ChatShotViewState(QObject *parent)
    : BoardPart(parent)
{
    // Gives the scale a real value before the first refresh. The application object must already
    // exist, since the connection below is made to it.
    m_screenScale = currentScreenScale();
    // The 100 % size follows the screen of the window the pupil works in.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &ChatShotViewState::refresh);
}

void ChatShotViewState::setDeskSize(const QSizeF &size)
{
    if (size == m_deskSize)
        return;
    m_deskSize = size;
    refresh();
}

QString ChatShotViewState::toggleTitle() const
{
    return m_actualSize ? ChatShotIO::fitTitle : ChatShotIO::actualTitle;
}

QString ChatShotViewState::menuToggleTitle() const
{
    return m_actualSize ? ChatShotIO::menuFit : ChatShotIO::menuActual;
}

QUrl ChatShotViewState::svgCard() const
{
    // Empty for a raster shot and while there is no board to resolve the file name.
    return m_svg && board() ? board()->layer(cardFile) : QUrl();
}

QString ChatShotViewState::toggleHelp()
{
    return ChatShotIO::actualHelp;
}

QString ChatShotViewState::saveTitle()
{
    return ChatShotIO::saveTitle;
}

QString ChatShotViewState::saveHelp()
{
    return ChatShotIO::saveHelp;
}

QSizeF ChatShotViewState::stageSize(QSizeF viewer, double lift)
{
    // A 1000 x 700 viewer without lift gives 944 x 612. A 60 x 60 viewer would give 4 x -28 and
    // gets 40 x 40 instead.
    const double side = 2 * ChatShotLayout::stageSide();
    const double rise = ChatShotLayout::stageTop() + ChatShotLayout::stageBottom() + lift;
    return {std::max(finiteOrZero(viewer.width()) - side, ChatShotLayout::stageMin()),
            std::max(finiteOrZero(viewer.height()) - rise, ChatShotLayout::stageMin())};
}

QSize ChatShotViewState::pixelSize(const QImage &picture)
{
    return picture.isNull() ? QSize(0, 0) : picture.size();
}

QSizeF ChatShotViewState::fitSize(QSize pixels, QSizeF stage)
{
    // Counting an empty side as 1 keeps the two divisions below defined.
    const double pw = std::max(pixels.width(), 1);
    const double ph = std::max(pixels.height(), 1);
    const double s = std::min(stage.width() / pw, stage.height() / ph);
    return {std::max(pw * s, 1.0), std::max(ph * s, 1.0)};
}

QSizeF ChatShotViewState::logicalSize(QSize pixels, double scale)
{
    // 301 pixels at scale 2 are 150.5 points and round up to 151.
    const double s = scale > 0.1 ? scale : 2;
    return {std::max(std::round(pixels.width() / s), 1.0), std::max(std::round(pixels.height() / s), 1.0)};
}

double ChatShotViewState::screenScaleOf(std::optional<double> keyWindow, std::optional<double> mainScreen)
{
    // The main screen is asked only when there is no key window at all: a key scale of 0 beside a
    // main scale of 1.5 gives 2, not 1.5.
    const std::optional<double> scale = keyWindow ? keyWindow : mainScreen;
    return scale && *scale > 0.1 ? *scale : 2;
}

double ChatShotViewState::currentScreenScale() const
{
    std::optional<double> key;
    if (const QWindow *window = QGuiApplication::focusWindow(); window && window->screen())
        key = window->devicePixelRatio();
    std::optional<double> main;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        main = screen->devicePixelRatio();
    return screenScaleOf(key, main);
}

void ChatShotViewState::close()
{
    if (SessionStore *s = session())
        if (auto *shots = s->controller<ShotActions>())
            shots->closeChatShot();
}

void ChatShotViewState::toggleActual()
{
    if (SessionStore *s = session())
        if (auto *shots = s->controller<ShotActions>())
            shots->toggleChatShotActual();
}

void ChatShotViewState::save()
{
    SessionStore *s = session();
    if (!s)
        return;
    const std::optional<ChatShotPreview> &shot = s->chat()->chatShot();
    if (!shot || shot->isSVG())
        return;
    auto *saving = s->controller<ShotSaving>();
    if (!saving)
        return;
    // Missing and empty bytes are treated alike. Only their presence is checked, so bytes that do
    // not decode to a picture are still offered for saving.
    if (shot->image && !shot->image->isEmpty())
        saving->presentShotSave(*shot->image);
    else
        saving->flashShotStatus(ChatShotIO::emptyLine);
}

void ChatShotViewState::menuToggle()
{
    SessionStore *s = session();
    if (!s)
        return;
    // A copy, changed and then set as a whole, so the switch goes through the chat's setter.
    std::optional<ChatShotPreview> shot = s->chat()->chatShot();
    if (!shot || shot->isSVG())
        return;
    shot->actualSize = !shot->actualSize;
    s->chat()->setChatShot(shot);
}

// Each signal stands for something refresh() reads: the shot, the drawer's open flag and offset
// for the viewer's width, and the phone board for the hint's room. Another session value read
// there needs its signal here too.
void ChatShotViewState::followSession(SessionStore &s)
{
    on(s.chat(), &ChatState::chatShotChanged);
    on(s.chat(), &ChatState::chatOpenChanged);
    on(s.chat(), &ChatState::chatOffsetXChanged);
    on(s.link(), &LinkState::phoneBoardActiveChanged);
}

// The steps build on each other: the picture and the viewer's width come first, then the stage,
// then the picture's place in it. Without a session the shot counts as absent, the drawer as
// closed and the lift as 0.
void ChatShotViewState::refresh()
{
    SessionStore *s = session();
    const std::optional<ChatShotPreview> shot = s ? s->chat()->chatShot() : std::nullopt;
    m_present = shot.has_value();
    m_svg = shot && shot->isSVG();
    m_actualSize = shot && shot->actualSize;
    m_screenScale = currentScreenScale();

    const std::optional<QByteArray> bytes = shot && !m_svg ? shot->image : std::nullopt;
    // Decoding is the costly step, so it runs only when the bytes differ; a resize or a moving
    // drawer reuses the picture. Bytes that fail to decode are remembered as well and not tried
    // again on each refresh.
    if (bytes != m_decodedFrom) {
        m_decodedFrom = bytes;
        m_picture = bytes ? QImage::fromData(*bytes) : QImage();
    }

    const bool chatOpen = s && s->chat()->chatOpen();
    const double offset = s ? s->chat()->chatOffsetX() : 0;
    m_viewerWidth = ChatShotIO::shotSpanWidth(m_deskSize.width(), chatOpen, offset, micLeadingInset);
    const QSizeF viewer(m_viewerWidth, finiteOrZero(m_deskSize.height()));

    // The board shows its hint line at the bottom unless the phone board is up; the viewer's
    // buttons would stand on it.
    const double lift = s && !s->link()->phoneBoardActive() ? ChatShotLayout::hintRoom() : 0;
    m_chromeBottom = ChatShotLayout::chromeBottom() + lift;

    // The padded stage is centred in the viewer; it overflows evenly when the viewer is smaller.
    const QSizeF stage = stageSize(viewer, lift);
    const double paddedWidth = stage.width() + 2 * ChatShotLayout::stageSide();
    const double paddedHeight = stage.height() + ChatShotLayout::stageTop() + ChatShotLayout::stageBottom() + lift;
    // With the stage at its 40-point minimum in a viewer 60 wide, the padded width is 96, the
    // offset (60 - 96) / 2 = -18 and the stage's left edge -18 + 28 = 10, which is still the
    // middle.
    m_stage = QRectF(std::round((viewer.width() - paddedWidth) / 2) + ChatShotLayout::stageSide(),
                     std::round((viewer.height() - paddedHeight) / 2) + ChatShotLayout::stageTop(), stage.width(),
                     stage.height());

    const QSize pixels = pixelSize(m_picture);
    // Covers no shot, a drawing, and bytes that did not decode.
    if (m_picture.isNull()) {
        m_content = stage;
        m_pictureRect = QRectF();
    } else {
        const QSizeF drawn = m_actualSize ? logicalSize(pixels, m_screenScale) : fitSize(pixels, stage);
        // At 100 % the content grows per axis to hold the picture. 3000 x 1000 pixels at scale 2
        // on a 944 x 612 stage are drawn 1500 x 500, the content is 1500 x 612 and the picture
        // sits at (0, 56).
        m_content = m_actualSize ? QSizeF(std::max(drawn.width(), stage.width()), std::max(drawn.height(), stage.height()))
                                 : stage;
        // Whole points, so that at 100 % each picture pixel lands on one screen pixel.
        m_pictureRect = QRectF(std::round((m_content.width() - drawn.width()) / 2),
                               std::round((m_content.height() - drawn.height()) / 2), drawn.width(), drawn.height());
    }
    // A raster shot that did not decode still gets a line, made for 0 x 0 pixels.
    m_metaLine = m_present && !m_svg ? ChatShotIO::meta(pixels.width(), pixels.height(), m_actualSize) : QString();
    Q_EMIT changed();
}

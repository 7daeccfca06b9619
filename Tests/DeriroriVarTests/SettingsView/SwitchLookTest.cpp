#include "DeriroriVarTests/SettingsView/SettingsViewKit.h"

#include <QImage>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Relative luminance and contrast ratio as the accessibility guidelines reckon them.
double luminance(const QColor &c)
{
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor pixel(const QImage &shot, const QPointF &scene)
{
    return shot.pixelColor((scene * shot.devicePixelRatio()).toPoint());
}

// The strongest contrast any pixel of the rectangle makes with the background colour.
double strongest(const QImage &shot, const QRectF &scene, const QColor &background)
{
    double best = 1;
    const QRect area = QRectF(scene.topLeft() * shot.devicePixelRatio(), scene.size() * shot.devicePixelRatio())
                           .toAlignedRect()
                           .intersected(shot.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(shot.pixelColor(x, y), background));
    return best;
}

} // namespace

// Every switch of the settings window wears the desk's one look: off and on each stand out
// from the card at 3:1 or more, and the knob's place tells which is which.
TEST_F(SettingsViewTest, EverySwitchReadsOffAndOnAtAGlance)
{
    struct Case {
        int tab;
        const char *name;
    };
    const Case cases[] = {
        {0, "PictureAutoCut"},   {0, "PictureSharpen"}, {0, "PictureFlipV"},      {0, "PictureFlipH"},
        {0, "PicturePhoneFlip"}, {0, "PictureGravity"}, {0, "AutoWakePhone"},     {1, "TranslateZhToEn"},
        {1, "VoiceMicSwitch"},   {1, "VoiceSpeakerSwitch"}, {7, "cropq-help-switch"},
    };
    int shown = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tab != shown) {
            session->sheets()->setSettingsTab(c.tab);
            ASSERT_NO_FATAL_FAILURE(show());
            state->setVoiceDevicesExpanded(true); // the devices' switches fold away otherwise
            shown = c.tab;
        }
        QQuickItem *toggle = item(QString::fromLatin1(c.name));
        ASSERT_NE(toggle, nullptr);
        ASSERT_NO_FATAL_FAILURE(scrollIntoView(toggle));
        auto *indicator = toggle->property("indicator").value<QQuickItem *>();
        ASSERT_NE(indicator, nullptr);
        QImage shots[2];
        for (const bool on : {false, true}) {
            toggle->setProperty("checked", on);
            shots[on] = view->grabWindow();
        }
        shot(QStringLiteral("switch-") + QString::fromLatin1(c.name));
        const QRectF track = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()));
        // The card shows between the switch and its label.
        const QPointF gap(track.right() + toggle->property("spacing").toReal() / 2, track.center().y());
        for (const bool on : {false, true}) {
            SCOPED_TRACE(on ? "on" : "off");
            const QColor card = pixel(shots[on], gap);
            EXPECT_GE(strongest(shots[on], track, card), 3.0) << "against " << card.name().toStdString();
        }
        // Where the knob sits when on, the two states differ at a glance.
        const QPointF onKnob(track.right() - track.height() / 2, track.center().y());
        EXPECT_GE(contrast(pixel(shots[0], onKnob), pixel(shots[1], onKnob)), 3.0)
            << pixel(shots[0], onKnob).name().toStdString() << " / " << pixel(shots[1], onKnob).name().toStdString();
    }
}

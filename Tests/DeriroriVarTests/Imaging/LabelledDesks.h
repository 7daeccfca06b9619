#pragma once
#include "DeskPictures.h"
#include "DrawnHands.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRandomGenerator>
#include <QString>

#include <functional>

// A labelled set of 1280x720 desk frames, drawn when asked, for judging the hand detector:
// hands from the colour emoji font in several skin tones, sizes, angles and places, on
// desk-like grounds, one at a time and in pairs; and pictures without a hand (faces of animals
// and people, printed sheets, bare desks). Every hand glyph of the font shows a right hand
// (the palm with the thumb on the right, or the back with the thumb on the left), so a
// mirrored glyph is a left hand. Each scene is a short still clip: the same picture with a
// little camera noise on every frame. The same seed always draws the same set.
namespace LabelledDesks {

enum class Side { Left, Right };

struct PlacedHand {
    Side side = Side::Right;
    QPointF centre; // frame pixels
    double size = 0; // the glyph's pixel size; the hand fills most of it
    bool palm = false; // the palm faces the camera rather than the back
};

struct Scene {
    QString name;
    QString style; // the kind of hand drawing, for figures per style
    QList<PlacedHand> hands; // none: nothing in the picture is a hand
    int frames = 1;
    std::function<QImage()> draw;
};

inline const QList<QString> &handGlyphs()
{
    static const QList<QString> glyphs{
        QString::fromUtf8("\xF0\x9F\x96\x90"), // hand with fingers splayed
        QString::fromUtf8("\xE2\x9C\x8B"),     // raised hand
        QString::fromUtf8("\xF0\x9F\xA4\x9A"), // raised back of hand
        QString::fromUtf8("\xF0\x9F\x91\x8B"), // waving hand
    };
    return glyphs;
}

// No modifier (the font's yellow) and the five skin tones.
inline QString skinTone(int index)
{
    if (index <= 0 || index > 5)
        return {};
    const char32_t tone = char32_t(0x1F3FA + index);
    return QString::fromUcs4(&tone, 1);
}

inline QImage glyphImage(const QString &text, int size, const QString &family = QStringLiteral("Noto Color Emoji"))
{
    QImage image(2 * size, 2 * size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(family);
    font.setPixelSize(size);
    painter.setFont(font);
    painter.setPen(QColor(25, 22, 20));
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// The glyph centred at centre, turned by degrees (clockwise), mirrored left to right first.
inline void drawGlyph(QPainter &painter, const QString &text, int size, QPointF centre, double degrees, bool mirrored,
                      const QString &family = QStringLiteral("Noto Color Emoji"))
{
    const QImage image = glyphImage(text, size, family);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(centre);
    painter.rotate(degrees);
    if (mirrored)
        painter.scale(-1, 1);
    painter.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
    painter.restore();
}

enum class Ground { Plain, Grain, Paper, Dark, Light };
inline constexpr int groundCount = 5;

inline void drawSheet(QPainter &painter, const QRect &sheet)
{
    painter.fillRect(sheet, QColor(245, 244, 238));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(QColor(35, 35, 35));
    painter.drawText(sheet.adjusted(30, 30, -30, -30), Qt::TextWordWrap,
                     QStringLiteral("三、应用题\n1. 一根绳子长 12 米，用去 1/3，还剩多少米？\n"
                                    "2. 一个长方形长 8 厘米，宽 5 厘米，面积是多少？\n"
                                    "3. 小明有 24 本书，送给小红 1/4，还剩几本？\n"
                                    "4. 计算：125 × 8 − 36 ÷ 4 = ____"));
}

inline QImage desk(Ground ground, quint32 seed)
{
    QImage frame(1280, 720, QImage::Format_RGB888);
    // Filled before the painter starts: filling paints too.
    const QColor base[] = {DeskPictures::desk, QColor(160, 112, 70), DeskPictures::desk, QColor(58, 62, 70),
                           QColor(232, 230, 226)};
    frame.fill(base[int(ground)]);
    QPainter painter(&frame);
    QRandomGenerator random(seed);
    switch (ground) {
    case Ground::Plain: {
        QLinearGradient shade(0, 0, 0, 720);
        shade.setColorAt(0, DeskPictures::desk.lighter(108));
        shade.setColorAt(1, DeskPictures::desk.darker(112));
        painter.fillRect(frame.rect(), shade);
        break;
    }
    case Ground::Grain:
        painter.setRenderHint(QPainter::Antialiasing);
        for (int line = 0; line < 90; ++line) {
            const double y = random.bounded(720.0);
            const double wave = 3 + random.bounded(9.0);
            QPainterPath path(QPointF(0, y));
            for (int x = 0; x <= 1280; x += 40)
                path.lineTo(x, y + wave * std::sin(x / (60.0 + line)));
            painter.setPen(QPen(QColor(120 + random.bounded(50), 80 + random.bounded(30), 45), 1 + random.bounded(4)));
            painter.drawPath(path);
        }
        break;
    case Ground::Paper:
        drawSheet(painter, QRect(180 + random.bounded(200), 40, 720, 640));
        break;
    case Ground::Dark:
        painter.fillRect(QRect(100, 600, 900, 40), QColor(210, 200, 150)); // a ruler
        painter.setPen(QPen(QColor(40, 40, 40), 2));
        for (int x = 110; x < 1000; x += 20)
            painter.drawLine(x, 600, x, x % 100 == 10 ? 625 : 612);
        painter.fillRect(QRect(1050, 120, 24, 420), QColor(230, 180, 40)); // a pencil
        break;
    case Ground::Light:
        painter.fillRect(QRect(60, 60, 300, 200), QColor(90, 140, 200)); // an exercise book
        break;
    }
    return frame;
}

// The picture as a camera might deliver it again and again: a little noise on every pixel,
// the same noise for the same index.
inline QImage cameraFrame(const QImage &picture, int index)
{
    QImage frame = picture.convertToFormat(QImage::Format_RGB888);
    QRandomGenerator random(quint32(0x5eed + index));
    QByteArray noise(frame.width() * 3 + 64, Qt::Uninitialized);
    for (int y = 0; y < frame.height(); ++y) {
        // A fresh row of noise every few rows, shifted on the rows between.
        if (y % 8 == 0)
            random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        const int shift = (y % 8) * 7;
        uchar *row = frame.scanLine(y);
        for (int x = 0; x < frame.width() * 3; ++x)
            row[x] = uchar(std::clamp(int(row[x]) + int(uchar(noise[x + shift]) % 7) - 3, 0, 255));
    }
    return frame;
}

struct HandPlan {
    int glyph = 0;
    int tone = 0;
    bool mirrored = false; // a left hand
    int size = 260;
    double degrees = 0;
    QPointF centre;
};

inline Scene handScene(const QString &name, Ground ground, quint32 seed, const QList<HandPlan> &plans, int frames)
{
    Scene scene;
    scene.name = name;
    scene.frames = frames;
    for (const HandPlan &p : plans)
        scene.hands.append({p.mirrored ? Side::Left : Side::Right, p.centre, double(p.size)});
    scene.draw = [ground, seed, plans] {
        QImage frame = desk(ground, seed);
        QPainter painter(&frame);
        for (const HandPlan &p : plans)
            drawGlyph(painter, handGlyphs().at(p.glyph) + skinTone(p.tone), p.size, p.centre, p.degrees, p.mirrored);
        return frame;
    };
    return scene;
}

// One hand per picture: every glyph, left and right, in turns of tone, size, angle, place and ground.
inline QList<Scene> singleHands(int perKind = 3, int frames = 4)
{
    QList<Scene> scenes;
    int n = 0;
    for (int glyph = 0; glyph < handGlyphs().size(); ++glyph) {
        for (const bool mirrored : {false, true}) {
            for (int k = 0; k < perKind; ++k, ++n) {
                QRandomGenerator random(quint32(1000 + n));
                HandPlan plan;
                plan.glyph = glyph;
                plan.mirrored = mirrored;
                plan.tone = 1 + (n * 7 + k) % 5;
                plan.size = 170 + random.bounded(170);
                plan.degrees = -55 + random.bounded(110.0);
                plan.centre = QPointF(250 + random.bounded(780.0), 220 + random.bounded(280.0));
                const auto ground = Ground((n + k) % groundCount);
                scenes.append(handScene(QStringLiteral("glyph %1 %2 tone %3 size %4 at %5 degrees on ground %6")
                                            .arg(glyph)
                                            .arg(mirrored ? u"left" : u"right")
                                            .arg(plan.tone)
                                            .arg(plan.size)
                                            .arg(int(plan.degrees))
                                            .arg(int(ground)),
                                        ground, quint32(n), {plan}, frames));
            }
        }
    }
    return scenes;
}

// A left and a right hand side by side, now and then crossed over (the right hand on the left).
inline QList<Scene> handPairs(int count = 10, int frames = 4)
{
    QList<Scene> scenes;
    for (int n = 0; n < count; ++n) {
        QRandomGenerator random(quint32(2000 + n));
        const bool crossed = n % 4 == 3;
        const int glyph = n % handGlyphs().size();
        const int tone = 1 + (n * 3) % 5;
        const int size = 180 + random.bounded(110);
        HandPlan left{glyph, tone, true, size, -25 + random.bounded(35.0),
                      QPointF(300 + random.bounded(120.0), 300 + random.bounded(140.0))};
        HandPlan right{glyph, tone, false, size, -10 + random.bounded(35.0),
                       QPointF(860 + random.bounded(120.0), 300 + random.bounded(140.0))};
        if (crossed)
            std::swap(left.centre, right.centre);
        const auto ground = Ground(n % groundCount);
        scenes.append(handScene(QStringLiteral("pair %1 glyph %2 tone %3 size %4%5 on ground %6")
                                    .arg(n)
                                    .arg(glyph)
                                    .arg(tone)
                                    .arg(size)
                                    .arg(crossed ? QStringLiteral(" crossed") : QString())
                                    .arg(int(ground)),
                                ground, quint32(100 + n), {left, right}, frames));
    }
    return scenes;
}

// A face drawn with shapes: head, hair, eyes, nose and mouth.
inline void drawFace(QPainter &painter, QPointF centre, double size, QColor skin, bool ears)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(skin.darker(140), 3));
    if (ears) {
        painter.setBrush(skin.darker(120));
        painter.drawEllipse(centre + QPointF(-0.45 * size, -0.3 * size), 0.18 * size, 0.3 * size);
        painter.drawEllipse(centre + QPointF(0.45 * size, -0.3 * size), 0.18 * size, 0.3 * size);
    }
    painter.setBrush(skin);
    painter.drawEllipse(centre, 0.4 * size, 0.5 * size);
    painter.setBrush(QColor(40, 30, 25));
    if (!ears)
        painter.drawChord(QRectF(centre.x() - 0.42 * size, centre.y() - 0.55 * size, 0.84 * size, 0.5 * size), 0, 180 * 16);
    painter.drawEllipse(centre + QPointF(-0.15 * size, -0.05 * size), 0.05 * size, 0.04 * size);
    painter.drawEllipse(centre + QPointF(0.15 * size, -0.05 * size), 0.05 * size, 0.04 * size);
    painter.drawEllipse(centre + QPointF(0, 0.12 * size), 0.05 * size, 0.035 * size);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(150, 50, 50), 5));
    painter.drawArc(QRectF(centre.x() - 0.15 * size, centre.y() + 0.1 * size, 0.3 * size, 0.2 * size), 200 * 16, 140 * 16);
    painter.restore();
}

inline Scene pictureScene(const QString &name, Ground ground, quint32 seed, int frames,
                          std::function<void(QPainter &)> draw)
{
    Scene scene;
    scene.name = name;
    scene.frames = frames;
    scene.draw = [ground, seed, draw] {
        QImage frame = desk(ground, seed);
        QPainter painter(&frame);
        draw(painter);
        return frame;
    };
    return scene;
}

// Pictures without a hand: animal and people faces from the emoji font, large; drawn faces;
// printed sheets; and every bare ground.
inline QList<Scene> withoutHands(int frames = 2)
{
    const QList<QString> faces{
        QString::fromUtf8("\xF0\x9F\x90\xB6"), // dog
        QString::fromUtf8("\xF0\x9F\x90\xB1"), // cat
        QString::fromUtf8("\xF0\x9F\x90\xB5"), // monkey
        QString::fromUtf8("\xF0\x9F\x90\xBB"), // bear
        QString::fromUtf8("\xF0\x9F\xA6\x8A"), // fox
        QString::fromUtf8("\xF0\x9F\x90\xAF"), // tiger
        QString::fromUtf8("\xF0\x9F\x90\xBC"), // panda
        QString::fromUtf8("\xF0\x9F\x90\xB8"), // frog
        QString::fromUtf8("\xF0\x9F\x98\x80"), // grinning face
        QString::fromUtf8("\xF0\x9F\x99\x82"), // slightly smiling face
        QString::fromUtf8("\xF0\x9F\xA7\x92"), // child
        QString::fromUtf8("\xF0\x9F\x91\xA7"), // girl
        QString::fromUtf8("\xF0\x9F\x91\xA8"), // man
        QString::fromUtf8("\xF0\x9F\x91\xA9"), // woman
    };
    QList<Scene> scenes;
    for (qsizetype i = 0; i < faces.size(); ++i) {
        QRandomGenerator random(quint32(3000 + i));
        const int size = 260 + random.bounded(220);
        const double degrees = -20 + random.bounded(40.0);
        const QPointF centre(300 + random.bounded(680.0), 260 + random.bounded(200.0));
        const QString face = faces.at(i) + (i >= 10 ? skinTone(int(i % 6)) : QString());
        const auto ground = Ground(i % groundCount);
        scenes.append(pictureScene(QStringLiteral("face %1 size %2").arg(i).arg(size), ground, quint32(200 + i), frames,
                                   [=](QPainter &painter) { drawGlyph(painter, face, size, centre, degrees, false); }));
    }
    scenes.append(pictureScene(QStringLiteral("two animal faces"), Ground::Plain, 300, frames, [faces](QPainter &p) {
        drawGlyph(p, faces.at(0), 380, QPointF(350, 360), 0, false);
        drawGlyph(p, faces.at(1), 380, QPointF(930, 360), 0, true);
    }));
    scenes.append(pictureScene(QStringLiteral("drawn faces"), Ground::Light, 301, frames, [](QPainter &p) {
        drawFace(p, QPointF(330, 380), 420, QColor(236, 196, 160), false);
        drawFace(p, QPointF(930, 360), 380, QColor(150, 105, 70), false);
    }));
    scenes.append(pictureScene(QStringLiteral("drawn dog"), Ground::Grain, 302, frames, [](QPainter &p) {
        drawFace(p, QPointF(640, 380), 440, QColor(200, 150, 90), true);
    }));
    scenes.append(pictureScene(QStringLiteral("printed sheet"), Ground::Plain, 303, frames,
                               [](QPainter &p) { drawSheet(p, QRect(260, 40, 760, 640)); }));
    for (int g = 0; g < groundCount; ++g)
        scenes.append(pictureScene(QStringLiteral("bare ground %1").arg(g), Ground(g), quint32(400 + g), frames,
                                   [](QPainter &) {}));
    return scenes;
}

// The broader set: hands drawn in several ways, each way a style of its own so that a style
// that fails shows in the figures. "noto": the colour emoji font's hands in its skin tones;
// "symbola": the outline emoji font's hands; "outline", "skin" and "skeleton": hands drawn
// from a jointed shape (DrawnHands), the first two with backs and palms and, in skin, sleeves.
// Of the fonts' hands the ones with a thumb to tell the side by are taken: the colour font's
// raised back of hand shows a back, the others a palm, all of a right hand. Symbola's raised
// back of hand has no thumb, so its back and palm are one drawing, and it is left out.
namespace Styled {

inline const QList<QString> &styles()
{
    static const QList<QString> names{QStringLiteral("noto"), QStringLiteral("symbola"), QStringLiteral("outline"),
                                      QStringLiteral("skin"), QStringLiteral("skeleton")};
    return names;
}

struct Hand {
    QString style;
    int variant = 0; // the glyph, for the fonts
    bool left = false;
    bool palm = false;
    int tone = 0;
    bool sleeve = false;
    int size = 200;
    double degrees = 0;
    QPointF centre;
};

inline QColor skinColour(int tone)
{
    static const QColor tones[] = {QColor(255, 214, 160), QColor(241, 194, 150), QColor(224, 172, 105),
                                   QColor(198, 134, 66), QColor(141, 85, 36), QColor(92, 58, 38)};
    return tones[std::clamp(tone, 0, 5)];
}

inline void draw(QPainter &painter, const Hand &hand)
{
    if (hand.style == u"noto") {
        drawGlyph(painter, handGlyphs().at(hand.variant) + skinTone(hand.tone), hand.size, hand.centre, hand.degrees,
                  hand.left);
        return;
    }
    if (hand.style == u"symbola") {
        drawGlyph(painter, handGlyphs().at(hand.variant), hand.size, hand.centre, hand.degrees, hand.left,
                  QStringLiteral("Symbola"));
        return;
    }
    static const QColor sleeves[] = {QColor(40, 60, 120), QColor(170, 40, 45), QColor(120, 120, 125),
                                     QColor(50, 110, 70), QColor(235, 235, 230)};
    static const QColor bones[] = {QColor(40, 200, 90), QColor(230, 60, 60), QColor(40, 120, 230), QColor(250, 250, 250)};
    DrawnHands::Look look;
    look.style = hand.style == u"outline" ? DrawnHands::Style::Outline
        : hand.style == u"skeleton"       ? DrawnHands::Style::Skeleton
                                          : DrawnHands::Style::Skin;
    look.left = hand.left;
    look.palm = hand.palm && look.style != DrawnHands::Style::Skeleton;
    look.skin = look.style == DrawnHands::Style::Skeleton ? bones[hand.tone % 4] : skinColour(hand.tone);
    look.filledPaper = hand.tone % 2 == 1;
    if (hand.sleeve)
        look.sleeve = sleeves[hand.tone % 5];
    DrawnHands::draw(painter, look, hand.centre, hand.size, hand.degrees);
}

inline Scene scene(const QString &name, const QString &style, Ground ground, quint32 seed, const QList<Hand> &hands,
                   int frames)
{
    Scene out;
    out.name = name;
    out.style = style;
    out.frames = frames;
    for (const Hand &h : hands)
        out.hands.append({h.left ? Side::Left : Side::Right, h.centre, double(h.size), h.palm});
    out.draw = [ground, seed, hands] {
        QImage frame = desk(ground, seed);
        QPainter painter(&frame);
        for (const Hand &h : hands)
            draw(painter, h);
        return frame;
    };
    return out;
}

// The style's n-th hand: the side taking turns, backs and palms taking turns two by two.
inline Hand kind(const QString &style, int n)
{
    Hand hand;
    hand.style = style;
    hand.left = n % 2 == 1;
    if (style == u"noto") {
        hand.variant = (n / 2) % 4;
        hand.palm = hand.variant != 2;
        hand.tone = n % 6;
    } else if (style == u"symbola") {
        hand.variant = QList<int>{0, 1, 3}.at((n / 2) % 3);
        hand.palm = true;
    } else {
        hand.palm = style != u"skeleton" && (n / 2) % 2 == 1;
        hand.tone = (n * 5 + n / 4) % 6;
        hand.sleeve = style == u"skin" && (n / 4) % 2 == 1;
    }
    return hand;
}

inline QString describe(const Hand &h)
{
    return QStringLiteral("%1 %2 %3%4 %5 px at %6 degrees")
        .arg(h.style, h.left ? QStringLiteral("left") : QStringLiteral("right"),
             h.palm ? QStringLiteral("palm") : QStringLiteral("back"),
             h.style == u"noto" || h.style == u"symbola" ? QStringLiteral(" glyph %1").arg(h.variant)
                                                          : QStringLiteral(" tone %1%2").arg(h.tone).arg(h.sleeve ? " sleeve" : ""))
        .arg(h.size)
        .arg(int(h.degrees));
}

// One hand per picture, 80 to 400 pixels, turned up to 60 degrees either way.
inline QList<Scene> singles(int frames = 3)
{
    QList<Scene> scenes;
    for (qsizetype s = 0; s < styles().size(); ++s) {
        const QString &style = styles().at(s);
        const int count = style == u"symbola" ? 12 : style == u"skeleton" ? 8 : 16;
        for (int n = 0; n < count; ++n) {
            QRandomGenerator random(quint32(5000 + 100 * s + n));
            Hand hand = kind(style, n);
            hand.size = 80 + random.bounded(321);
            hand.degrees = -60 + random.bounded(120.0);
            const double rx = 0.6 * hand.size + 10, ry = 0.55 * hand.size + 10;
            hand.centre = QPointF(rx + random.bounded(1280 - 2 * rx), ry + random.bounded(720 - 2 * ry));
            const auto ground = Ground((n + int(s)) % groundCount);
            scenes.append(scene(describe(hand) + QStringLiteral(" on ground %1").arg(int(ground)), style, ground,
                                quint32(600 + 100 * s + n), {hand}, frames));
        }
    }
    return scenes;
}

// A left and a right hand of one style side by side, every other pair crossed over (the
// right hand on the picture's left).
inline QList<Scene> pairs(int frames = 6)
{
    QList<Scene> scenes;
    for (int n = 0; n < 2 * int(styles().size()); ++n) {
        const QString &style = styles().at(n / 2);
        QRandomGenerator random(quint32(7000 + n));
        const bool crossed = n % 2 == 1;
        Hand right = kind(style, 2 * (n % 4));
        right.left = false;
        Hand left = right;
        left.left = true;
        right.size = left.size = 140 + random.bounded(180);
        left.degrees = -30 + random.bounded(45.0);
        right.degrees = -15 + random.bounded(45.0);
        left.centre = QPointF(320 + random.bounded(100.0), 330 + random.bounded(80.0));
        right.centre = QPointF(900 + random.bounded(100.0), 330 + random.bounded(80.0));
        if (crossed)
            std::swap(left.centre, right.centre);
        const auto ground = Ground(n % groundCount);
        scenes.append(scene(QStringLiteral("pair of %1 %2 %3 px%4 on ground %5")
                                .arg(style, right.palm ? QStringLiteral("palms") : QStringLiteral("backs"))
                                .arg(right.size)
                                .arg(crossed ? QStringLiteral(" crossed") : QString())
                                .arg(int(ground)),
                            style, ground, quint32(800 + n), {left, right}, frames));
    }
    return scenes;
}

}

}

/*
 * Shows ModeMenuCard through its QML view and checks what a user would see and click. A test sets
 * a face on the card, the view follows it, and items are looked up by name under the root to read
 * their text, size and visibility. A click travels the other way, through the card's callback into
 * the picked list. Colours are read from grabbed images.
 */
#include "TransportKit.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Transport/ModeMenuCard.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// False both for an item that is hidden and for one that does not exist; tests that need a button
// to be absent compare item() with nullptr instead.
bool shown(QQuickItem *root, const QString &name)
{
    QQuickItem *found = item(root, name);
    return found && found->isVisible();
}

// The card in an offscreen window, a face at a time; each shot is kept beside the test's
// folder (or in VOZE_KEEP_GRABS) to be looked at.
class ModeMenuCardView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before setSource(), which creates the root object and gives it these
        // properties.
        view.setInitialProperties({{"card", QVariant::fromValue(&card)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Start/ModeMenuCardView.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.resize(600, 300);
        // Against white, the darkness measured in a grab can come only from the card itself.
        view.setColor(Qt::white);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        root = view.rootObject();
    }

    QImage shot(const QString &name)
    {
        QImage image = view.grabWindow();
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        image.save((keep.isEmpty() ? env.root() : keep) + u'/' + name + QStringLiteral(".png"));
        return image;
    }

    TestEnvironment env;
    QStringList picked;
    // Declared before the view so that it outlives the QML that uses it.
    ModeMenuCard card{[this](const QString &id) { picked.append(id); }};
    QQuickView view;
    QQuickItem *root = nullptr;
};

} // namespace

TEST_F(ModeMenuCardView, AToastShowsItsTextAlone)
{
    card.setFace(ModeMenuFace::toastFace(QStringLiteral("已取消。可以在设置里再选模式。")));
    shot("mode-card-toast");
    ASSERT_TRUE(shown(root, "ModeMenuToast"));
    EXPECT_EQ(item(root, "ModeMenuToast")->property("text").toString(), "已取消。可以在设置里再选模式。");
    EXPECT_FALSE(shown(root, "ModeMenuCaption"));
    EXPECT_FALSE(shown(root, "ModeMenuTitle"));
    EXPECT_EQ(item(root, "ModeMenu-retry"), nullptr);
    const QImage image = shot("mode-card-toast");
    EXPECT_LT(image.pixelColor(QPoint(6, int(root->height()) / 2)).lightness(), 60) << "the card is dark";
}

TEST_F(ModeMenuCardView, ALongToastWrapsWithin420)
{
    card.setFace(ModeMenuFace::toastFace(QString(60, QChar(0x6A21)) + QStringLiteral(" mode")));
    // The new face is laid out by the view, so sizes are read only once the root has a width.
    ASSERT_TRUE(runUntil([&] { return root->width() > 0; }));
    shot("mode-card-long-toast");
    QQuickItem *toast = item(root, "ModeMenuToast");
    ASSERT_NE(toast, nullptr);
    EXPECT_LE(root->width(), 420);
    // 388 leaves 32 of the card's 420 for margins, the same 32 that the height check below adds to
    // the text.
    EXPECT_LE(toast->width(), 388);
    // A text taller than twice its font size cannot be a single line.
    EXPECT_GT(toast->height(), 2 * toast->property("font").value<QFont>().pixelSize()) << "more than one line";
    EXPECT_GE(root->height(), toast->height() + 32) << "nothing is cut off";
}

TEST_F(ModeMenuCardView, TheNoPhoneFaceOffersRetry)
{
    card.setFace(ModeMenuFace::noPeer(true));
    // The button is created in answer to the new face, so it has to be waited for before the grab.
    ASSERT_TRUE(runUntil([&] { return item(root, "ModeMenu-retry") != nullptr; }));
    const QImage image = shot("mode-card-no-phone");
    EXPECT_EQ(item(root, "ModeMenuTitle")->property("text").toString(), "连接");
    EXPECT_EQ(item(root, "ModeMenuCaption")->property("text").toString(), "没有找到手机。正在重试…");
    QQuickItem *retry = item(root, "ModeMenu-retry");
    EXPECT_EQ(retry->property("text").toString(), "重试");
    EXPECT_FALSE(shown(root, "ModeMenuToast"));
    // Four pixels in from the left edge lies beside the centred title, so the sample meets the
    // fill and not a letter.
    const QPointF inside = retry->mapToScene(QPointF(4, retry->height() / 2));
    // Item positions are in logical units and the grab is in device pixels, hence the scaling by
    // the pixel ratio.
    EXPECT_GT(image.pixelColor((inside * image.devicePixelRatio()).toPoint()).blue(), 180)
        << "the button is filled, so its white title reads";
    const QPointF centre = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
    // The click uses unscaled scene coordinates, which are also the window's; the id that arrives
    // is the last part of the button's name.
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    EXPECT_EQ(picked, QStringList{"retry"});
}

TEST_F(ModeMenuCardView, AFaceWithoutButtonsHasTitleAndCaptionOnly)
{
    ModeMenuFace face = ModeMenuFace::noPeer(false);
    // The same face with its buttons removed shows that the retry button comes from this list and
    // not from the phase.
    face.buttons.clear();
    card.setFace(face);
    shot("mode-card-no-buttons");
    EXPECT_TRUE(shown(root, "ModeMenuTitle"));
    EXPECT_TRUE(shown(root, "ModeMenuCaption"));
    EXPECT_EQ(item(root, "ModeMenu-retry"), nullptr);
    EXPECT_EQ(ModeMenuCard([](const QString &) {}).title(), "选择模式") << "any other face";
}

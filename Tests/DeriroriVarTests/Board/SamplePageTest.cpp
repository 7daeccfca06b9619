/*
 * Checks when the built-in sample page takes the place of a missing picture, and when it must stay
 * away. The first test runs a table of starting states, each on a freshly opened session, through
 * showSamplePage() and reads back the frame, the paper outline and the picture source. The second
 * boots a session, swaps in an imported picture and ends the import, which has to bring the page
 * back.
 */
#include "Capture/SamplePage.h"

#include "Capture/PaperQuad.h"
#include "Capture/PictureIntake.h"

#include "Support/Printers.h"
#include "Support/SessionKit.h"

#include <gtest/gtest.h>

TEST(SamplePage, StandsInOnlyWhileNoPictureIsOnTheBoard)
{
    struct Case {
        const char *name;
        bool usingSample;
        std::optional<QSize> frameBefore;
        QSize frameAfter; // 0 x 0: no picture
        bool paper;
    };
    const Case cases[] = {
        {"nothing yet", true, std::nullopt, {1280, 720}, true},
        {"a picture is up already", true, QSize(64, 48), {64, 48}, false},
        {"a live picture ended the sample", false, std::nullopt, {0, 0}, false},
    };
    SessionKit kit;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new session per row keeps the frame and paper outline of one case from leaking into
        // the next.
        const auto session = kit.open();
        session->link()->setUsingSample(c.usingSample);
        if (c.frameBefore) {
            QImage picture(*c.frameBefore, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            session->link()->setFrame(picture);
        }
        // Starts from a non-zero latency, so the 0 expected below shows that putting up the sample
        // page resets it.
        session->link()->setLatencyMs(80);
        session->controller<SamplePage>()->showSamplePage();
        // A null QImage reports 0 x 0, which is how the last case expresses that there is still no
        // picture.
        EXPECT_EQ(session->link()->frame().value_or(QImage()).size(), c.frameAfter);
        EXPECT_EQ(session->hands()->paperQuad().has_value(), c.paper);
        if (c.paper) {
            EXPECT_EQ(session->hands()->paperQuad(), PaperQuad::axisAligned(0.04));
            EXPECT_EQ(session->link()->frameWidth(), 1280);
            EXPECT_EQ(session->link()->frameHeight(), 720);
            EXPECT_EQ(session->link()->latencyMs(), 0);
            EXPECT_EQ(session->picture().pictureSource.value_or(QImage()).size(), QSize(1280, 720));
        }
    }
}

TEST(SamplePage, ComesBackWhenAnImportEndsWithTheSampleRestored)
{
    SessionKit kit;
    const auto session = kit.open();
    session->boot(QStringLiteral("launch"));
    ASSERT_TRUE(session->link()->frame().has_value()) << "boot shows it";
    // A live picture ends it; the session forgets the picture when an import ends with the
    // sample page restored, and the page comes back.
    QImage imported(40, 30, QImage::Format_RGB32);
    imported.fill(Qt::white);
    session->link()->setUsingSample(false);
    session->link()->setStaticImportActive(true);
    session->picture().staticImportFrame = imported;
    session->link()->setFrame(imported);
    session->controller<PictureIntake>()->clearStaticImport(true);
    ASSERT_TRUE(session->link()->frame().has_value());
    // The import was 40 x 30, so this size can't be the imported picture left in place.
    EXPECT_EQ(session->link()->frame()->size(), QSize(1280, 720));
}

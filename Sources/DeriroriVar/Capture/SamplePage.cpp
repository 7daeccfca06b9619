/*
 * Puts the sample page on the board, at its boot step or when picture intake asks. Both ways end
 * in showSamplePage, which leaves a board that already has a frame as it is.
 */
#include "Capture/SamplePage.h"

#include "Capture/PaperQuad.h"
#include "Capture/PictureIntake.h"
#include "Imaging/ImageWorkPictures.h"
#include "Session/SessionStore.h"

SamplePage::SamplePage(SessionStore &store)
    : SessionController(store)
{
    // Picture intake is made before this feature.
    if (auto *intake = store.controller<PictureIntake>())
        connect(intake, &PictureIntake::samplePageWanted, this, &SamplePage::showSamplePage);
}

void SamplePage::bootStep(BootStep step)
{
    if (step == BootStep::SamplePage)
        showSamplePage();
}

void SamplePage::showSamplePage()
{
    SessionStore &s = store();
    LinkState &link = *s.link();
    if (!link.usingSample() || link.frame())
        return;
    const QImage page = ImageWork::samplePage();
    // The page is kept unturned as the source; only the shown copy is oriented. Frame sizes come
    // from that copy, since a quarter turn swaps width and height.
    s.picture().pictureSource = page;
    auto *intake = s.controller<PictureIntake>();
    const QImage shown = intake ? intake->orientedForPreview(page, true) : page;
    link.setFrame(shown);
    link.setFrameWidth(shown.width());
    link.setFrameHeight(shown.height());
    s.hands()->setPaperQuad(PaperQuad::axisAligned(0.04));
    link.setLatencyMs(0);
}

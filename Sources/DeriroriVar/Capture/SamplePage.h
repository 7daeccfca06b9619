#pragma once
#include "Session/SessionController.h"

// The built-in sample page on the board while no camera picture exists, so the board is never
// empty: shown at the end of boot and again when an imported picture goes with the sample
// restored. A live picture ends it (picture intake).
class SamplePage : public SessionController {
    Q_OBJECT
public:
    explicit SamplePage(SessionStore &store);

    void bootStep(BootStep step) override;
    // Only while the sample stands in and no picture is on the board.
    void showSamplePage();
};

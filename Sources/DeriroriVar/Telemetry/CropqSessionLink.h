#pragma once
#include "Bridge/CropqMac.h"
#include "Session/SessionController.h"

// What the crop-quality record reads of this session for each event: the sample page, who
// is master, the picture's size and rotation, and the gesture engine's tuning. The record
// reads fixed values again once the session is gone. Main thread.
class CropqSessionLink : public SessionController, public CropqSessionView
{
    Q_OBJECT
public:
    explicit CropqSessionLink(SessionStore &store);
    ~CropqSessionLink() override;

    [[nodiscard]] bool usingSample() const override;
    [[nodiscard]] bool phoneIsMaster() const override;
    [[nodiscard]] int frameWidth() const override;
    [[nodiscard]] int frameHeight() const override;
    [[nodiscard]] int rotation() const override;
    [[nodiscard]] GestureTuning tuning() const override;
};

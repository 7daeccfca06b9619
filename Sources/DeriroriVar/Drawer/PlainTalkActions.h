#pragma once
#include "Session/SessionController.h"

// The two one-tap requests about the last explanation: again in plain words ("大白话"), and
// with an example ("举个例子"). Plain talk asks the model itself with a short bubble and a
// long instruction; the example goes out as a typed follow-up through the composer. Both hold
// while an answer runs and only note a mis-touch in the mis-touch watch. Main thread.
class PlainTalkActions : public SessionController {
    Q_OBJECT
public:
    using SessionController::SessionController;

    // Returns at once; the question goes out from a task.
    Q_INVOKABLE void plainTalk();
    Q_INVOKABLE void exampleTalk();

private:
    // Notes a mis-touch instead when the watch is on; whether it did.
    bool watching();
    void stopReadingForAsk();
};

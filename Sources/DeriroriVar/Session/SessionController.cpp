/*
 * Gives a controller its defaults: boot steps do nothing and keys are left unconsumed.
 */
#include "SessionController.h"

#include "Session/SessionStore.h"

SessionController::SessionController(SessionStore &store) : m_store(store) {}

SessionController::~SessionController() = default;

void SessionController::bootStep(BootStep) {}

bool SessionController::handleKey(const QKeyEvent &)
{
    return false;
}

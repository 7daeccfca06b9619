#pragma once
#include "Session/BootStep.h"

#include <QObject>

class QKeyEvent;
class SessionStore;

// One feature of the session (picture intake, phone control, the ask road …). The store makes
// its controllers once, before boot, and owns them; a controller reads and writes the store's
// state objects, listens to its events and acts on the boot steps that name it. Controllers
// share state only through the store, never through each other's members. Main thread.
class SessionController : public QObject {
    Q_OBJECT
public:
    explicit SessionController(SessionStore &store);
    ~SessionController() override;

    // Runs once per step, in boot order, after the store's own work of that step.
    virtual void bootStep(BootStep step);
    // A key event the desk's window saw; true consumes it. Asked in the order the controllers
    // were made, until one consumes.
    virtual bool handleKey(const QKeyEvent &event);

protected:
    [[nodiscard]] SessionStore &store() const { return m_store; }

private:
    SessionStore &m_store;
};

#include "Shell/ZizivizoAppDelegate.h"

#include "Session/SessionStore.h"
#include "Shell/DeskWindowGate.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
QPointer<SessionStore> &sharedSession()
{
    static QPointer<SessionStore> session;
    return session;
}
}

void ZizivizoAppDelegate::quitAction()
{
    DeskWindowGate::shared().setQuitRequested();
    QCoreApplication::quit();
}

SessionStore *ZizivizoAppDelegate::session()
{
    return sharedSession().data();
}

void ZizivizoAppDelegate::setSession(SessionStore *session)
{
    sharedSession() = session;
}

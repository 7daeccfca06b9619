#pragma once
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"

#include <QPointer>

#include <memory>

// A session on a throwaway home, not booted, and the feature of type T it made. A weekly key
// fetch that a loaded key started ends before the desk's services go.
template <typename T>
struct SessionWith {
    ~SessionWith()
    {
        runUntil([this] { return !kit.services->weeklyPrefetch().isRunning(); });
    }
    SessionKit kit;
    std::unique_ptr<SessionStore> store = kit.open();
    T &feature = *store->controller<T>();
    ChatState &chat = *store->chat();
};

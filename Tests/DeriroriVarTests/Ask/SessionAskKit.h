#pragma once
#include "Session/SessionStore.h"
#include "Support/SessionKit.h"

#include <QPointer>

#include <memory>

// A session on a throwaway home, not booted, and the feature of type T it made.
template <typename T>
struct SessionWith {
    SessionKit kit;
    std::unique_ptr<SessionStore> store = kit.open();
    T &feature = *store->controller<T>();
    ChatState &chat = *store->chat();
};

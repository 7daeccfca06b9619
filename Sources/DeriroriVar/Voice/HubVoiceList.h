#pragma once
#include "Services/CapabilityItem.h"

#include <QList>
#include <functional>
#include <mutex>
#include <optional>

// A list that is slow to make, made once in the background: the first call starts the load
// and answers an empty list; later calls answer the loaded list, kept for good even when empty.
// Any thread may ask; the lock is never held while loading.
class HubVoiceList {
public:
    using Load = std::function<QList<CapabilityItem>()>;
    // run starts work on another thread; unset: the global thread pool.
    explicit HubVoiceList(Load load, std::function<void(std::function<void()>)> run = {});
    [[nodiscard]] QList<CapabilityItem> items();

private:
    Load m_load;
    std::function<void(std::function<void()>)> m_run;
    std::mutex m_lock;
    std::optional<QList<CapabilityItem>> m_cache;
    bool m_loading = false;
};

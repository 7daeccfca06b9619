/*
 * Makes a slow list once through m_run and answers from the copy afterwards; the lock covers
 * m_loading and m_cache, so callers that come together start one load.
 */
#include "HubVoiceList.h"

#include "Support/WaitingPool.h"

HubVoiceList::HubVoiceList(Load load, std::function<void(std::function<void()>)> run)
    : m_load(std::move(load)), m_run(std::move(run))
{
    if (!m_run)
        // The listing asks the speech service, which may keep it waiting.
        m_run = [](std::function<void()> work) { WaitingPool::shared().start(std::move(work)); };
}

QList<CapabilityItem> HubVoiceList::items()
{
    {
        std::lock_guard guard(m_lock);
        if (m_cache)
            return *m_cache;
        if (m_loading)
            return {};
        m_loading = true;
    }
    // The work captures this, so the object must outlive the load.
    m_run([this] {
        QList<CapabilityItem> loaded = m_load();
        std::lock_guard guard(m_lock);
        m_cache = std::move(loaded);
    });
    return {};
}

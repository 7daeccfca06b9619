#include "HubVoiceList.h"

#include <QThreadPool>

HubVoiceList::HubVoiceList(Load load, std::function<void(std::function<void()>)> run)
    : m_load(std::move(load)), m_run(std::move(run))
{
    if (!m_run)
        m_run = [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); };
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
    m_run([this] {
        QList<CapabilityItem> loaded = m_load();
        std::lock_guard guard(m_lock);
        m_cache = std::move(loaded);
    });
    return {};
}

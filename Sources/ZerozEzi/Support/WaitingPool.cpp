/*
 * Builds the pool on first use; when threads race there, one builds and the rest wait.
 */
#include "Support/WaitingPool.h"

namespace WaitingPool {

QThreadPool &shared()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(maxThreads);
        p->setObjectName(QStringLiteral("desk-waits"));
        return p;
    }();
    return *pool;
}

} // namespace WaitingPool

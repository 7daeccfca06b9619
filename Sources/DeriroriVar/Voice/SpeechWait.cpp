#include "SpeechWait.h"

namespace SpeechWork {

QThreadPool &pool()
{
    // Made once and never destroyed, so that nothing waits for its threads at exit.
    static QThreadPool *const shared = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setObjectName(QStringLiteral("speech-work"));
        return p;
    }();
    return *shared;
}

} // namespace SpeechWork

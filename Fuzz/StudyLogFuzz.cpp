#include "FuzzInput.h"

#include "Log/StudyProcessLogStore.h"

// The study record's "events.json" as found at start: its public projection holds only public
// keys, and written back and read again it is the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString root = FuzzInput::freshFolder(QStringLiteral("study"));
    FuzzInput::writeScratch(QStringLiteral("study/events.json"), FuzzInput::bytes(data, size));
    const QList<QJsonObject> seen = [&] {
        StudyProcessLogStore store(root);
        const QList<QJsonObject> events = store.snapshot();
        FUZZ_CHECK(events.size() == store.storedEventCount());
        for (const QJsonObject &event : events)
            for (const QString &key : event.keys())
                FUZZ_CHECK(StudyProcessLogStore::publicKeys().contains(key));
        store.flush();
        return events;
    }();
    StudyProcessLogStore again(root);
    FUZZ_CHECK(again.snapshot() == seen);
    return 0;
}

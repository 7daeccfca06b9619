#include "FuzzInput.h"

#include "Records/ParentRecord.h"

// "parent.json" as found at start: an unreadable one gives the locked record, written in its
// place; what loads is saved and loaded again unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString root = FuzzInput::freshFolder(QStringLiteral("parent"));
    FuzzInput::writeScratch(QStringLiteral("parent/") + ParentRecord::fileName, FuzzInput::bytes(data, size));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'772'352'000, Qt::UTC);
    const ParentRecord::Loaded loaded = ParentRecord::load(root, now);
    if (loaded.keptAside)
        FUZZ_CHECK(loaded.record == ParentRecord::locked());
    FUZZ_CHECK(loaded.record.save(root));
    const ParentRecord::Loaded again = ParentRecord::load(root, now);
    FUZZ_CHECK(again.record == loaded.record);
    FUZZ_CHECK(!again.keptAside);
    return 0;
}

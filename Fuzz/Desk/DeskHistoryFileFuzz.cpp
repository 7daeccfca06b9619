#include "FuzzInput.h"

#include "Records/HistoryItem.h"

// "history.json" as found at start: at most the kept number of items, and what loads is
// saved and loaded again unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString root = FuzzInput::freshFolder(QStringLiteral("history"));
    FuzzInput::writeScratch(QStringLiteral("history/") + HistoryItem::fileName, FuzzInput::bytes(data, size));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'772'352'000, Qt::UTC);
    const HistoryItem::Loaded loaded = HistoryItem::loadAll(root, now);
    FUZZ_CHECK(loaded.items.size() <= HistoryItem::maxKept);
    FUZZ_CHECK(HistoryItem::saveAll(root, loaded.items));
    const HistoryItem::Loaded again = HistoryItem::loadAll(root, now);
    FUZZ_CHECK(again.items == loaded.items);
    FUZZ_CHECK(!again.keptAside);
    return 0;
}

#include "FuzzInput.h"

#include "DeskShell/StartList.h"

#include <QSet>

// The remembered phones as stored in the settings ("startKnownPhones"), then the start list
// built on them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<StartList::Known> known = StartList::decode(FuzzInput::bytes(data, size));
    // What is read is written back the same.
    FUZZ_CHECK(StartList::decode(StartList::encode(known)) == known);
    const double now = 1'772'352'000;
    const QTimeZone zone = QTimeZone::utc();
    const QList<StartList::Known> kept = StartList::remember(known, {}, now);
    FUZZ_CHECK(kept.size() <= StartList::keep);
    QSet<QString> keys;
    for (const StartList::Known &k : kept)
        keys.insert(k.key);
    FUZZ_CHECK(keys.size() == kept.size());
    const QString saved = known.isEmpty() ? QString() : known.first().key;
    const QList<StartList::DeviceRow> rows = StartList::deviceRows(kept, {}, saved, {}, now, zone);
    (void)StartList::firstPaint(kept, saved, now, zone);
    (void)StartList::hint(rows, StartList::methodRows({}));
    if (!kept.isEmpty())
        FUZZ_CHECK(StartList::forget(kept, kept.first().key).size() == kept.size() - 1);
    return 0;
}

#include "FuzzInput.h"

#include "Store/CropqStore.h"
#include "Upload/CropqUploader.h"

#include <QFileInfo>

// The crop-quality record as found at start: "cropq.json" (the input up to its first NUL
// byte) and "cropq.jsonl" (the rest). Its lines are whole text lines; a new event is kept and
// the file stays within its cap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString root = FuzzInput::freshFolder(QStringLiteral("cropq"));
    const QByteArray input = FuzzInput::bytes(data, size);
    const qsizetype cut = input.indexOf('\0');
    FuzzInput::writeScratch(QStringLiteral("cropq/cropq.json"), input.left(cut < 0 ? input.size() : cut));
    FuzzInput::writeScratch(QStringLiteral("cropq/cropq.jsonl"), cut < 0 ? QByteArray() : input.mid(cut + 1));
    CropqStore store(root);
    for (const QString &line : store.lines()) {
        FUZZ_CHECK(!line.isEmpty() && !line.contains(u'\n'));
        (void)CropqStore::eventId(line);
    }
    (void)CropqUploader::batch(store.lines());
    store.setEnabled(true);
    const QString event = QStringLiteral(R"({"event_id":"fuzz-1","kind":"box_sent"})");
    store.append(event);
    const QStringList lines = store.lines();
    FUZZ_CHECK(!lines.isEmpty() && lines.last() == event);
    FUZZ_CHECK(QFileInfo(root + QStringLiteral("/cropq.jsonl")).size() <= CropqStore::capBytes);
    return 0;
}

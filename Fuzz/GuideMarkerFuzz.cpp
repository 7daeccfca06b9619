#include "FuzzInput.h"

#include "Guides/GuideMarker.h"
#include "Guides/OpeningGuideStore.h"
#include "Guides/SetupGuide.h"

// The guides' done-markers, read from bytes and from the file each guide keeps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    const bool done = GuideMarker::saysDone(bytes);
    FUZZ_CHECK(SetupGuide::isDone(bytes) == done);
    FUZZ_CHECK(SetupGuide::needed(std::optional(bytes)) == !done);
    const QString path = FuzzInput::writeScratch(OpeningGuideStore::fileName, bytes);
    FUZZ_CHECK(OpeningGuideStore::needed(path, EnvMap{}) == !done);
    FUZZ_CHECK(SetupGuide::needed(path) == !done);
    return 0;
}

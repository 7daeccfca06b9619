#include "FuzzInput.h"

#include "PhoneLink/LinkStateFile.h"

// "link-state.json", shared with the launcher: what reads comes back equal through encode.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const LinkStateFile state = LinkStateFile::decode(FuzzInput::bytes(data, size));
    FUZZ_CHECK(LinkStateFile::decode(state.encode()) == state);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'772'352'000, Qt::UTC);
    (void)state.userQuitRecently(now, 60);
    (void)state.phoneWakeWasAutoRecently(now, 60);
    return 0;
}

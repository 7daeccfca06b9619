#include "FuzzInput.h"

#include "Records/KeyStore.h"
#include "Services/MemorySecrets.h"
#include "Support/Text.h"

#include <QFile>

// "model.key", left while no keyring answered: its key, trimmed, moves into the keyring and
// the file goes; bytes that are no text count as no key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString root = FuzzInput::freshFolder(QStringLiteral("key"));
    const QByteArray bytes = FuzzInput::bytes(data, size);
    FuzzInput::writeScratch(QStringLiteral("key/") + KeyStore::fileName, bytes);
    MemorySecrets secrets;
    KeyStore store(root, secrets, [] { return false; });
    const QString key = FuzzInput::settled(store.load());
    FUZZ_CHECK(key == Text::trimmed(key));
    if (!key.isEmpty()) {
        FUZZ_CHECK(secrets.peek(KeyStore::service, KeyStore::account) == key);
        FUZZ_CHECK(!QFile::exists(store.filePath()));
    }
    FUZZ_CHECK(FuzzInput::settled(store.load()) == key);
    return 0;
}

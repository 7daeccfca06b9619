/*
 * Keeps the guide's done marker on disk; markDone writes it and needed reads it back.
 */
#include "Guides/OpeningGuideStore.h"

#include "Guides/GuideMarker.h"
#include "Support/Files.h"
#include "Support/Text.h"

#include <QDir>
#include <QFileInfo>

namespace OpeningGuideStore {

bool skipRequested(const EnvMap &env)
{
    const QString v = Text::trimmed(env.value(skipEnv)).toLower();
    return v == QStringLiteral("1") || v == QStringLiteral("true") || v == QStringLiteral("yes");
}

bool needed(const QString &path, const std::optional<EnvMap> &env)
{
    // The skip switch wins before the file is touched.
    if (skipRequested(env ? *env : Places::processEnvironment()))
        return false;
    const auto read = Files::readAll(path, 1024 * 1024);
    // A missing or unreadable marker counts as needed, so the guide plays again.
    return !(read.ok && GuideMarker::saysDone(read.bytes));
}

void markDone(const QString &path)
{
    // The folder may not exist yet on first use.
    QDir().mkpath(QFileInfo(path).absolutePath());
    (void)Files::writeAtomically(path, QByteArrayLiteral("{\"done\":true}"));
}

} // namespace OpeningGuideStore

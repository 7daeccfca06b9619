/*
 * Carries a text from an old settings key to its current one and drops the old key, once for the
 * token and once for the e-mail.
 */
#include "AccountKeyMigration.h"

namespace AccountKeyMigration {

namespace {
bool adopt(const QString &legacy, const QString &key, QJsonObject &object)
{
    bool changed = false;
    const QJsonValue current = object.value(key);
    const QJsonValue old = object.value(legacy);
    if (current.isString()) {
        // the current value wins, even an empty one
    } else if (old.isString()) {
        object.insert(key, old);
        changed = true;
    } else if (current.isUndefined() || current.isNull()) {
        object.insert(key, QString());
    }
    if (object.contains(legacy)) {
        object.remove(legacy);
        changed = true;
    }
    return changed;
}
}

bool migrate(QJsonObject &object)
{
    // Two separate statements, because a call placed inside the || would skip the e-mail whenever
    // the token had already changed.
    const bool token = adopt(legacyTokenKey, tokenKey, object);
    const bool email = adopt(legacyEmailKey, emailKey, object);
    return token || email;
}
}

#include "FuzzInput.h"

#include "Mentor/ParentGate.h"

// The parent's page on the local network: the query's token and key, the pupil's question and
// a notice (one per line) never reach the page as markup, and only the desk's own secrets open it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList parts = FuzzInput::text(data, size).split(u'\n');
    while (parts.size() < 5)
        parts.append(QString());
    const QString &token = parts[0];
    const QString &secret = parts[1];
    const QString question = QStringLiteral("<u7>") + parts[2];
    const QString notice = QStringLiteral("<u7>") + parts[3];

    FUZZ_CHECK(ParentGate::sameSecret(token, secret) == (!secret.isEmpty() && token.toUtf8() == secret.toUtf8()));
    const QString escaped = ParentGate::htmlEscape(parts[4]);
    FUZZ_CHECK(!escaped.contains(u'<') && !escaped.contains(u'>') && !escaped.contains(u'"'));

    const ParentGate::Desk desk{QStringLiteral("0123456789abcdef"), QStringLiteral("13800138000"), QStringLiteral("fedcba9876543210")};
    for (const ParentGate::Desk &d : {desk, ParentGate::Desk{desk.token, {}, {}}, ParentGate::Desk{token, parts[4], secret}}) {
        const ParentGate::Access who = ParentGate::access(d, token, secret);
        if (who != ParentGate::Access::Expired)
            FUZZ_CHECK(token.toUtf8() == d.token.toUtf8());
        const QString page = ParentGate::pageHTML(d, token, secret, question, notice);
        FUZZ_CHECK(!page.contains(QStringLiteral("<u7>")));
    }
    (void)ParentGate::normalizePhone(parts[4]);
    (void)ParentGate::maskPhone(parts[4]);
    (void)ParentGate::lanRank(parts[4]);
    return 0;
}

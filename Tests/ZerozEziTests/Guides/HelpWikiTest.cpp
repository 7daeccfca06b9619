/*
 * Checks that a help address comes out the same however untidy its parts are: the base loses
 * trailing blanks and slashes, the topic loses outer blanks and leading hashes, and the rest goes
 * behind /wiki/# as a percent-encoded fragment.
 */
#include "Guides/HelpWiki.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(HelpWiki, Addresses)
{
    const QString base = QStringLiteral("https://rodaza.example/h5-auth");
    struct Case { const char *name; QString topic, base, expected; };
    // Slashes part the topic levels and stay as they are, while a blank becomes %20 and a question
    // mark %3F; a topic that trims to nothing drops the hash as well.
    const Case cases[] = {
        {"phone guide", HelpWiki::phoneGuideTopic, base, base + QStringLiteral("/wiki/#phone/intro")},
        {"base with blanks and slashes", HelpWiki::phoneGuideTopic, base + QStringLiteral("/// \n"),
         base + QStringLiteral("/wiki/#phone/intro")},
        {"leading hashes and blanks", QStringLiteral("  ##keyboard/shortcuts "), base,
         base + QStringLiteral("/wiki/#keyboard/shortcuts")},
        {"empty topic is the root", QString(), base, base + QStringLiteral("/wiki/")},
        {"only hashes", QStringLiteral(" ### "), base, base + QStringLiteral("/wiki/")},
        {"blank and question mark encoded", QStringLiteral("a b?c/d-e.f_g"), base,
         base + QStringLiteral("/wiki/#a%20b%3Fc/d-e.f_g")},
        {"Chinese letters kept", QStringLiteral("硬件/网络"), base, base + QStringLiteral("/wiki/#硬件/网络")},
        {"no validation of the base", QStringLiteral("x"), QStringLiteral("not a base"), QStringLiteral("not a base/wiki/#x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HelpWiki::url(c.topic, c.base), c.expected);
    }
}

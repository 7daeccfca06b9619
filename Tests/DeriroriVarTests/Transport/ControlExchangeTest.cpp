/*
 * Checks how a reply made by the link itself is told apart from one the phone sent, using complete
 * HTTP responses built by SessionLinkWire.
 */
#include "Transport/ControlExchange.h"
#include "Transport/SessionLinkWire.h"

#include <gtest/gtest.h>

TEST(ControlExchangeTest, OnlyTheLinksOwnTimeoutAndDropRepliesAreMisses)
{
    const QString json = QStringLiteral("application/json");
    struct Case {
        const char *name;
        QByteArray reply;
        bool linkMade;
    };
    // The first and third replies share status 504 and differ only in the error text, so the
    // status alone cannot decide.
    const Case cases[] = {
        {"link timeout", SessionLinkWire::httpResponse(504, json, R"({"ok":false,"error":"link timeout"})"), true},
        {"link dropped", SessionLinkWire::httpResponse(502, json, R"({"ok":false,"error":"link dropped"})"), true},
        {"the phone's own 504", SessionLinkWire::httpResponse(504, json, R"({"ok":false,"error":"busy"})"), false},
        {"the phone's 200", SessionLinkWire::httpResponse(200, json, R"({"ok":true})"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ControlExchange::isLinkMade(c.reply), c.linkMade);
    }
}

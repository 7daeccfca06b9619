/*
 * Checks how a user's own model endpoint is labelled and whether its base address is acceptable.
 * The two are independent: an address without a scheme still gets a label but is refused as a
 * base.
 */
#include "Dialog/OwnModel.h"

#include "Chat/LLMDefaults.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

TEST(OwnModel, NamesTheVendorByItsAddress)
{
    struct Case {
        const char *name;
        QString base;
        QString model;
        QString route;
    };
    // Base and model are trimmed. A known host becomes the vendor's name, another host is shown
    // without scheme, port or path, and a missing half takes the separator with it.
    const Case cases[] = {
        {"the first-run vendor", QStringLiteral("https://") + LLMDefaults::deepSeekHost, "deepseek-chat",
         "DeepSeek · deepseek-chat"},
        {"a known vendor with a path", " https://api.moonshot.cn/v1/ ", "kimi-latest", "Kimi · kimi-latest"},
        {"an unknown vendor by its host", "http://127.0.0.2:8080/v1", " loop-model ", "127.0.0.2 · loop-model"},
        {"no scheme", "llm.example.org/v1", "m", "llm.example.org · m"},
        {"no model", "https://api.openai.com/v1", "", "OpenAI"},
        {"no base", " ", "m", "m"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OwnModel::routeName(c.base, c.model), c.route);
    }
}

TEST(OwnModel, ACustomBaseIsHttpsOrStaysOnThisComputer)
{
    struct Case {
        const char *name;
        QString base;
        // An empty optional means the base is accepted.
        std::optional<QString> problem = std::nullopt;
    };
    const Case cases[] = {
        {"https", "https://llm.example.org/v1"},
        {"http to a second loopback address", "http://127.0.0.2:8080/v1"},
        {"http to localhost", "http://LOCALHOST:1234/v1"},
        {"http to the IPv6 loopback", "http://[::1]:80/v1"},
        {"http elsewhere", "http://llm.example.org/v1", OwnModel::badBase},
        {"http to a LAN address", "http://192.168.1.5/v1", OwnModel::badBase},
        {"another scheme", "ftp://127.0.0.1/v1", OwnModel::badBase},
        {"no scheme", "llm.example.org/v1", OwnModel::badBase},
        {"blank", " \n", OwnModel::noBase},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OwnModel::baseProblem(c.base), c.problem);
    }
}

}

/*
 * Checks how a failure becomes a coded error with a Chinese message for the user. A table of
 * inputs goes through mapHTTP, which weighs a network error, a service's detail text, the HTTP
 * status and the source of the capability. The tests on make show where the message comes from
 * when none is given. Two smaller rules follow: which codes allow one reissue of the key, and when
 * a picture must be held back. All calls are static, so the tests share no state and can run in
 * any order.
 */
#include "Services/CapError.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(CapError, MapHTTP)
{
    using S = CapabilitySource;
    struct Case {
        const char *name;
        std::optional<int> http;
        std::optional<QString> detail;
        std::optional<QString> networkError;
        S source = S::System;
        QString code;
        std::optional<int> expectedHttp;
        std::optional<QString> expectedDetail;
    };
    // A network error hides the status: 200 with "The request Timeout fired" gives timeout, no
    // status, and the text in lower case. A known detail beats the status, so 401 with "
    // rate_limit_exceeded \n" is trimmed and gives rate_limit. Details match by case, so
    // "Daily_Budget_Exceeded" falls through to vendor_http_500 and is dropped.
    const Case cases[] = {
        {"network error wins over status", 200, {}, "The request Timeout fired", S::System, "timeout", {},
         "the request timeout fired"},
        {"other network error", {}, {}, "Connection refused", S::System, "network", {}, "connection refused"},
        {"detail before status", 401, "  rate_limit_exceeded \n", {}, S::Personal, "rate_limit", 401,
         "rate_limit_exceeded"},
        {"detail keeps an absent status", {}, "daily_token_limit_exceeded", {}, S::System, "quota", {},
         "daily_token_limit_exceeded"},
        {"detail case counts", 500, "Daily_Budget_Exceeded", {}, S::System, "vendor_http_500", 500, {}},
        {"429 is no rate_limit", 429, {}, {}, S::System, "vendor_http_429", 429, {}},
        {"nothing at all", {}, {}, {}, S::System, "network", {}, {}},
        {"status 0 keeps the raw detail", 0, " boom", {}, S::System, "network", {}, " boom"},
        {"401 personal", 401, {}, {}, S::Personal, "invalid_api_key", 401, {}},
        {"401 gateway", 401, {}, {}, S::System, "vendor_http_401", 401, {}},
        {"402", 402, {}, {}, S::Local, "quota", 402, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CapError e = CapError::mapHTTP(c.http, c.detail, c.source, QStringLiteral("llm"), QStringLiteral("x:y"),
                                             c.networkError);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.http, c.expectedHttp);
        EXPECT_EQ(e.detail, c.expectedDetail);
        EXPECT_EQ(e.cap, QStringLiteral("llm"));
        EXPECT_EQ(e.itemId, QStringLiteral("x:y"));
        // Vendor codes carry the status in their message, so there is no fixed text to compare;
        // VendorMessage checks one.
        if (!c.code.startsWith(QStringLiteral("vendor_http_"))) {
            EXPECT_EQ(e.messageZh, CapError::messages().value(c.code));
        }
    }
}

TEST(CapError, VendorMessage)
{
    const CapError e = CapError::mapHTTP(429, {}, CapabilitySource::System, {}, {}, {});
    EXPECT_EQ(e.messageZh, QStringLiteral("服务返回错误（HTTP 429），请稍后重试"));
}

TEST(CapError, MessageFallsBackToTableThenCode)
{
    EXPECT_EQ(CapError::make(QStringLiteral("quota"), {}, {}, {}).messageZh, QStringLiteral("今日额度已用完，请充值"));
    // A code without a table entry becomes its own message, so the message is not left empty.
    EXPECT_EQ(CapError::make(QStringLiteral("odd_code"), {}, {}, {}).messageZh, QStringLiteral("odd_code"));
    // A message passed in wins over the table's text for the same code.
    EXPECT_EQ(CapError::make(QStringLiteral("quota"), QStringLiteral("自定"), {}, {}).messageZh, QStringLiteral("自定"));
    // Adding or removing a table entry means changing this count.
    EXPECT_EQ(CapError::messages().size(), 11);
}

// A missing key sends the pupil to the page where keys are typed in, by the name its tab has.
TEST(CapError, AMissingKeyNamesThePageThatTakesIt)
{
    EXPECT_EQ(CapError::make(QStringLiteral("missing_api_key"), {}, {}, {}).messageZh,
              QStringLiteral("缺少接口密钥，请到「语音和大模型」页填写"));
}

TEST(CapError, ReissueOnce)
{
    for (const char *code : {"key_expired", "key_disabled", "no_week_key"})
        EXPECT_TRUE(CapError::make(QString::fromLatin1(code), {}, {}, {}).reissueOnce()) << code;
    // The match is exact: Key_Expired fails where key_expired passes.
    for (const char *code : {"invalid_api_key", "vendor_http_401", "Key_Expired"})
        EXPECT_FALSE(CapError::make(QString::fromLatin1(code), {}, {}, {}).reissueOnce()) << code;
}

TEST(CapError, ShouldSendImage)
{
    EXPECT_EQ(CapError::shouldSendImage(false, false), (ImageDecision{true, std::nullopt}));
    EXPECT_EQ(CapError::shouldSendImage(true, true), (ImageDecision{true, std::nullopt}));
    // Of the three pairs tried, only false then true is refused.
    const ImageDecision refused = CapError::shouldSendImage(false, true);
    EXPECT_FALSE(refused.send);
    // The lines below dereference the optional, so the test has to stop here if it is empty.
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, QStringLiteral("no_vision"));
    EXPECT_EQ(refused.error->messageZh, QStringLiteral("当前模型不能看图，下面按题目文字讲"));
    EXPECT_TRUE(refused.error->cap.isEmpty());
    EXPECT_EQ(refused.error->http, std::nullopt);
}

/*
 * Checks the Chinese lines the chat shows when a model call fails, and whether a retry is offered
 * with them. A status, a transport code or a vendor's words become a reason; unavailableLine joins
 * it with the model's name, the backups' failure and the advice; retryHelps and retryable then
 * read the finished text. The wording carries the decision from step to step, so changing a
 * sentence can change what is offered. The last tests cover visual replies, the student's
 * additions and the title of the read button.
 */
#include "Chat/ChatPlain.h"
#include "Chat/ChatRefusal.h"
#include "Chat/LLMDefaults.h"
#include "Support/Printers.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

using ChatPlain::ReplyKind;

TEST(ChatReplyTexts, HttpReason)
{
    struct Case { int status; QString reason; };
    // The rows sit on the edges of the server range: 500 and 599 share the busy wording, while 499
    // and 600 fall to the bare status. A 4xx code without an entry of its own, like 499, shows the
    // number alone.
    const Case cases[] = {
        {401, QStringLiteral("密钥无效或没有权限（HTTP 401）。")},
        {403, QStringLiteral("密钥无效或没有权限（HTTP 403）。")},
        {402, QStringLiteral("账户余额不足（HTTP 402）。")},
        {404, QStringLiteral("找不到这个模型或地址（HTTP 404）。")},
        {429, QStringLiteral("请求太频繁，被限流了（HTTP 429）。")},
        {400, QStringLiteral("服务不接受这个请求（HTTP 400）。")},
        {499, QStringLiteral("HTTP 499")},
        {500, QStringLiteral("服务暂时不可用，可能正忙（HTTP 500）。")},
        {599, QStringLiteral("服务暂时不可用，可能正忙（HTTP 599）。")},
        {600, QStringLiteral("HTTP 600")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(ChatPlain::httpReason(c.status), c.reason);
    }
}

// A refusal's body says why more often than its code: the kind it names is told with the code,
// and a reason that a retry cannot mend directs to what can.
TEST(ChatReplyTexts, ARefusalIsToldByWhatItsBodySays)
{
    struct Case {
        const char *name;
        int status;
        QString told;
        QString reason;
        QString advice;
    };
    // With a 400 the body decides the words and the status stays in parentheses: Model Not Exist
    // turns into 找不到这个模型（HTTP 400）. A body that names nothing known falls back to the code's
    // words. A 503 keeps its busy wording even when the body speaks of pictures, so its line still
    // advises a retry.
    const Case cases[] = {
        {"a model that takes no pictures", 400, QStringLiteral("image_url is only supported by certain models"),
         QStringLiteral("这个模型不能看图片（HTTP 400）。"), ChatPlain::pictureAdvice},
        {"a refusal naming nothing known", 400, QStringLiteral("Bad request"), QStringLiteral("服务不接受这个请求（HTTP 400）。"),
         ChatPlain::refusedAdvice},
        {"a model the vendor does not have", 400, QStringLiteral("Model Not Exist"),
         QStringLiteral("找不到这个模型（HTTP 400）。"), ChatPlain::refusedAdvice},
        {"a 404's not found says no more than its code", 404, QStringLiteral("The model `x` does not exist"),
         QStringLiteral("找不到这个模型或地址（HTTP 404）。"), ChatPlain::refusedAdvice},
        {"nothing at the address", 404, QString(), QStringLiteral("找不到这个模型或地址（HTTP 404）。"), ChatPlain::refusedAdvice},
        {"a key refused with a 400", 400, QStringLiteral("API key not valid. Please pass a valid API key."),
         QStringLiteral("密钥无效或没有权限（HTTP 400）。"), ChatPlain::keyRefusedAdvice},
        {"a busy vendor keeps its code's words", 503, QStringLiteral("image_url is only supported by certain models"),
         QStringLiteral("服务暂时不可用，可能正忙（HTTP 503）。"), QStringLiteral("请稍后点「重试」，或点「换模型」选一个别的。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString reason = ChatPlain::httpReason(c.status, c.told);
        EXPECT_EQ(reason, c.reason);
        // unavailableLine gets the reason as text and neither the status nor the body, so the
        // advice has to be picked from the reason's words. Rewording a reason can therefore change
        // the advice.
        const QString line = ChatPlain::unavailableLine(QStringLiteral("模型甲"), reason, 0);
        EXPECT_EQ(line, QStringLiteral("「模型甲」现在不能用：") + c.reason + c.advice);
        // The offer and the sentence must agree: retryHelps holds exactly when the line says
        // 点「重试」.
        EXPECT_EQ(ChatPlain::retryHelps(line), line.contains(QStringLiteral("点「重试」")));
    }
    EXPECT_EQ(ChatPlain::vendorReason(QStringLiteral("image_url is only supported by certain models")),
              QStringLiteral("这个模型不能看图片。"));

    struct Hint {
        const char *base;
        bool hinted;
    };
    // A version segment may stand anywhere in the path and need not be v1: /api/v3 and
    // /v1beta/openai give no hint. A path of /openai alone does, and a trailing slash changes
    // nothing.
    const Hint hints[] = {
        {"https://api.vendor.example", true},
        {"https://api.vendor.example/", true},
        {"http://127.0.0.1:8080/openai", true},
        {"https://api.vendor.example/v1", false},
        {"https://open.vendor.example/api/v3", false},
        {"https://vendor.example/compatible-mode/v1/", false},
        {"https://vendor.example/v1beta/openai", false},
    };
    for (const Hint &h : hints) {
        SCOPED_TRACE(h.base);
        EXPECT_EQ(ChatPlain::versionHint(QString::fromLatin1(h.base)),
                  h.hinted ? QStringLiteral("接口地址（Base URL）可能少了结尾的 /v1。") : QString());
    }
}

// A vendor's own words reach the pupil as the kind of failure they name, in Chinese.
TEST(ChatReplyTexts, VendorReason)
{
    struct Case {
        const char *name;
        QString told;
        QString reason;
    };
    // Letter case and separators vary, as in Rate limit and rate_limit_exceeded. A known kind wins
    // even in mixed text, so API 调用超出限制 rate limit becomes the rate-limit line. Chinese text that
    // names no known kind is kept and trimmed, while unknown English becomes vendorFailedLine and
    // does not reach the pupil as it came.
    const Case cases[] = {
        {"a rate limit", QStringLiteral("Rate limit reached for requests"), QStringLiteral("请求太频繁，被限流了。")},
        {"a rate limit by its code", QStringLiteral("rate_limit_exceeded"), QStringLiteral("请求太频繁，被限流了。")},
        {"a spent quota", QStringLiteral("You exceeded your current quota, please check your plan and billing details."),
         QStringLiteral("账户余额不足。")},
        {"a wrong key", QStringLiteral("Incorrect API key provided: sk-abc***"), QStringLiteral("密钥无效或没有权限。")},
        {"an unknown model", QStringLiteral("The model `gpt-x` does not exist"), QStringLiteral("找不到这个模型。")},
        {"a busy vendor", QStringLiteral("Overloaded"), QStringLiteral("服务暂时不可用，可能正忙。")},
        {"anything else", QStringLiteral("Something went wrong on our side"), ChatPlain::vendorFailedLine},
        {"Chinese words stay", QStringLiteral("  今日额度已用完  "), QStringLiteral("今日额度已用完")},
        {"Chinese with a Latin word is read as the vendor's", QStringLiteral("API 调用超出限制 rate limit"),
         QStringLiteral("请求太频繁，被限流了。")},
        {"blank stays blank", QStringLiteral("  "), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatPlain::vendorReason(c.told), c.reason);
    }
    // A refused key is refused on every retry: the line directs to the key, not to a retry.
    const QString line = ChatPlain::unavailableLine(QStringLiteral("甲"), ChatPlain::vendorReason(QStringLiteral("Invalid API key")), 0);
    EXPECT_TRUE(line.endsWith(ChatPlain::keyRefusedAdvice)) << line.toStdString();
    EXPECT_FALSE(ChatPlain::retryHelps(line));
}

TEST(ChatReplyTexts, UnavailableAndTransportLines)
{
    const QString advice = QStringLiteral("请稍后点「重试」，或点「换模型」选一个别的。");
    // The added line feed stands for a reason that ends in white space, which must not show up
    // before the advice.
    const QString reason = ChatPlain::httpReason(429) + u'\n';
    // The number counts the backups tried: 0 adds nothing, while 2 adds the sentence about
    // backups. Without a backup's name that sentence has no parentheses.
    EXPECT_EQ(ChatPlain::unavailableLine(QStringLiteral("模型甲"), reason, 0),
              QStringLiteral("「模型甲」现在不能用：请求太频繁，被限流了（HTTP 429）。") + advice);
    EXPECT_EQ(ChatPlain::unavailableLine(QStringLiteral("模型甲"), reason, 2),
              QStringLiteral("「模型甲」现在不能用：请求太频繁，被限流了（HTTP 429）。备用模型也没有接通。") + advice);
    // A backup's failure is named as the backup's, after the pupil's own model's.
    EXPECT_EQ(ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(500), 1, QStringLiteral("乙"),
                                         QStringLiteral("当前未获得 API Key。\n")),
              QStringLiteral("「模型甲」现在不能用：") + ChatPlain::httpReason(500)
                  + QStringLiteral("备用模型也没有接通（「乙」：当前未获得 API Key）。") + advice);

    // A transport reason's own "try again" is not said a second time before the retry advice.
    for (const int code : {-1001, -1009}) {
        SCOPED_TRACE(code);
        const QString told = ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::transportLine(code), 1);
        // 请再试一次 is taken out of the reason, so 再试 counts 0 and the advice's 重试 counts 1, which
        // makes 1.
        EXPECT_EQ(told.count(QStringLiteral("再试")) + told.count(QStringLiteral("重试")), 1) << told.toStdString();
        EXPECT_TRUE(told.endsWith(QStringLiteral("。备用模型也没有接通。") + advice)) << told.toStdString();
    }
    EXPECT_EQ(ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::timedOutLine, 0),
              QStringLiteral("「模型甲」现在不能用：请求超时。") + advice);

    // A refused key comes back refused however often it is retried: the line says where to change it.
    const QString refused = QStringLiteral("这把 Key 被拒绝了，重试也不会通过：请到「设置 → 语音和大模型」，在「我的大模型 Key」换一把 Key "
                                           "并点「测试并保存」，或点「换模型」选一个别的。");
    for (const int status : {401, 403}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(status), 0),
                  QStringLiteral("「模型甲」现在不能用：") + ChatPlain::httpReason(status) + refused);
        // The backup failed with a 500, but the advice follows the pupil's own model and still
        // points to the key. The backup's closing 。 is dropped, so its own parenthesis and the
        // outer one meet as ））.
        EXPECT_EQ(ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(status), 1, QStringLiteral("乙"),
                                             ChatPlain::httpReason(500)),
                  QStringLiteral("「模型甲」现在不能用：") + ChatPlain::httpReason(status)
                      + QStringLiteral("备用模型也没有接通（「乙」：服务暂时不可用，可能正忙（HTTP 500））。") + refused);
    }

    // However many sentences and lines the backup's reason has, the bubble shows it on one line
    // inside its parentheses.
    const QString told = ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(500), 1, QStringLiteral("乙"),
                                                    QStringLiteral("没有周密钥。请到「设置」！\n\n其它功能可继续使用。"));
    // Sentence marks inside the backup's reason become ；, the line feeds after 请到「设置」！ vanish with
    // its mark, and the last mark is dropped before the closing parenthesis.
    EXPECT_TRUE(told.contains(QStringLiteral("备用模型也没有接通（「乙」：没有周密钥；请到「设置」；其它功能可继续使用）。")))
        << told.toStdString();
    // sanitize can move a line's last sentence to a paragraph of its own, so the test cleans the
    // text as well and expects the backup's reason to end on the same line as 「乙」.
    const QStringList shown = ChatPlain::sanitize(told).split(u'\n').filter(QStringLiteral("「乙」"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(QStringLiteral("其它功能可继续使用）"))) << shown.first().toStdString();

    EXPECT_EQ(ChatPlain::transportLine(std::nullopt), QStringLiteral("模型没有返回"));
    // A code with no entry is worded like a missing code, with no closing mark.
    EXPECT_EQ(ChatPlain::transportLine(-999), QStringLiteral("模型没有返回"));
    EXPECT_EQ(ChatPlain::transportLine(-1001), QStringLiteral("请求超时。请再试一次。"));
    EXPECT_EQ(ChatPlain::transportLine(-1009), QStringLiteral("网络请求失败。请再试一次。"));
    // An untrusted certificate ends the call before anything, the key too, is sent.
    EXPECT_EQ(ChatPlain::transportLine(-1202), QStringLiteral("服务商的 HTTPS 证书不受信任，没有连上，Key 没有发出。"));
}

// New bubbles say whether they hold a failure; only bubbles from older history are judged by
// the words they happen to contain.
// A failure that asking again cannot mend gives one direction, once, and never the retry:
// a refused key (with the gateway as a backup that has no key either), the gateway without a
// key, an untrusted certificate.
TEST(ChatReplyTexts, AFailureARetryCannotMendGivesOneDirection)
{
    const QString settings = QStringLiteral("「设置 → 语音和大模型」");
    struct Case {
        const char *name;
        QString line;
        QString direction; // the one place the line sends the pupil
    };
    const Case cases[] = {
        {"a refused key, the gateway's backup without a key",
         ChatPlain::unavailableLine(QStringLiteral("DeepSeek · deepseek-chat"), ChatPlain::httpReason(401), 1,
                                    QStringLiteral("系统大模型"), LLMDefaults::chatMissing),
         settings},
        {"the gateway without a key", ChatPlain::unavailableLine(QStringLiteral("系统大模型"), LLMDefaults::chatMissing, 0),
         settings},
        {"an untrusted certificate",
         ChatPlain::unavailableLine(QStringLiteral("school · own-model"), ChatPlain::untrustedCertificateLine, 0),
         QStringLiteral("「换模型」")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly one, not at least one: in the first row both the refused key and the backup's
        // missing key could send the pupil to the settings, and two directions would pile up.
        EXPECT_EQ(c.line.count(c.direction), 1) << c.line.toStdString();
        EXPECT_FALSE(c.line.contains(QStringLiteral("点「重试」"))) << c.line.toStdString();
        // A refused key means that one is already filled in, so the line must not also tell the
        // pupil to fill in their own.
        EXPECT_FALSE(c.line.contains(QStringLiteral("填自己的 Key"))
                     && c.line.contains(QStringLiteral("被拒绝")))
            << c.line.toStdString();
        // The name may appear once, as the failed model or as its backup, but the words about the
        // missing key must not repeat it.
        EXPECT_EQ(c.line.count(QStringLiteral("「系统大模型」")), c.line.contains(QStringLiteral("「系统大模型」")) ? 1 : 0)
            << c.line.toStdString();
    }
    // From chatMissing just the statement 还没有系统保底 Key goes into the parentheses. Its directions
    // are dropped, and keyRefusedAdvice gives the one that counts.
    EXPECT_EQ(cases[0].line,
              QStringLiteral("「DeepSeek · deepseek-chat」现在不能用：密钥无效或没有权限（HTTP 401）。"
                             "备用模型也没有接通（「系统大模型」：还没有系统保底 Key）。")
                  + ChatPlain::keyRefusedAdvice);
    // When the gateway is the failed model itself, chatMissing keeps its directions and no further
    // advice follows.
    EXPECT_EQ(cases[1].line, QStringLiteral("「系统大模型」现在不能用：还没有系统保底 Key。请到「设置 → 语音和大模型」："
                                            "在「我的大模型 Key」填自己的 Key 点「测试并保存」，或在「系统保底」点「重新申请」。"));
}

// Words and buttons agree: a line that tells the pupil to 点「重试」 offers the retry, whatever
// the backup's own failure in it says; one that sends the pupil elsewhere offers none.
TEST(ChatReplyTexts, ALineThatNamesTheRetryOffersIt)
{
    const QString system = QStringLiteral("系统大模型");
    struct Case {
        const char *name;
        QString line;
        bool retry;
    };
    // A backup's reason may be one that a retry cannot mend, yet the retry stands while the
    // pupil's own model failed in a way that may pass. With the pupil's own key refused, the same
    // backup gives false. The answer cut short mentions 还没有系统保底 Key in its text, and that must not
    // turn the retry off, because cutOffLine closes it.
    const Case cases[] = {
        {"too many questions, the system backup without a key",
         ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(429), 1, system, LLMDefaults::chatMissing),
         true},
        {"a broken vendor, the system backup without a key",
         ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(500), 1, system, LLMDefaults::chatMissing),
         true},
        {"a busy vendor, the system backup without a key",
         ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(503), 1, system, LLMDefaults::chatMissing),
         true},
        {"the network, the system backup without a key",
         ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::networkFailedLine, 1, system, LLMDefaults::chatMissing),
         true},
        {"a busy vendor, a backup behind an untrusted certificate",
         ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(503), 1, QStringLiteral("乙"),
                                    ChatPlain::untrustedCertificateLine),
         true},
        {"a busy vendor, a backup without its own key",
         ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(503), 1, QStringLiteral("乙"),
                                    LLMDefaults::personalKeyMissing),
         true},
        {"an answer cut short that spoke of the missing key",
         QStringLiteral("还没有系统保底 Key 的时候先填自己的。\n\n") + ChatPlain::cutOffLine, true},
        {"a refused key, the system backup without a key",
         ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(401), 1, system, LLMDefaults::chatMissing),
         false},
        {"the gateway without a key", ChatPlain::unavailableLine(system, LLMDefaults::chatMissing, 0), false},
        {"no key at all", ChatPlain::noKeyLine, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line.contains(QStringLiteral("点「重试」")), c.retry) << c.line.toStdString();
        EXPECT_EQ(ChatPlain::retryHelps(c.line), c.retry) << c.line.toStdString();
    }
}

TEST(ChatReplyTexts, RetryIsForFailures)
{
    const QString ordinary = QStringLiteral("这次实验失败的原因是网络图画错了。");
    struct Case { const char *name; QString text; ReplyKind kind; bool retry; };
    // Unknown is judged by words, so the ordinary answer about a failed experiment is taken for a
    // failure. Answer switches that off, save for a fixed failure line, which still counts.
    // Failure accepts free text, but blank text and the stop line are refused even then.
    const Case cases[] = {
        {"busy line with blank lines", QStringLiteral("\n\n模型一直没有开始回答，可能正忙。\n"), ReplyKind::Unknown, true},
        {"HTTP status", QStringLiteral("HTTP 400"), ReplyKind::Unknown, true},
        {"unavailable line", ChatPlain::unavailableLine(QStringLiteral("甲"), QStringLiteral("HTTP 400"), 0),
         ReplyKind::Unknown, true},
        {"missing key words", QStringLiteral("缺少 API Key，先去设置"), ReplyKind::Unknown, true},
        {"stop line", QStringLiteral("已停止生成。"), ReplyKind::Unknown, false},
        {"stop line flagged", QStringLiteral("已停止生成。"), ReplyKind::Failure, false},
        {"empty", QString(), ReplyKind::Unknown, false},
        {"empty failure", QStringLiteral("  \n"), ReplyKind::Failure, false},
        {"plain answer", QStringLiteral("答案是 3。"), ReplyKind::Unknown, false},
        {"old answer with marker words", ordinary, ReplyKind::Unknown, true},
        {"answer with marker words", ordinary, ReplyKind::Answer, false},
        {"answer starting with HTTP", QStringLiteral("HTTP 是一种协议。"), ReplyKind::Answer, false},
        {"flagged failure with free text", QStringLiteral("服务说：余额用完了"), ReplyKind::Failure, true},
        {"fixed line flagged as answer", QStringLiteral("网络请求失败。请再试一次。"), ReplyKind::Answer, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatPlain::retryable(c.text, c.kind), c.retry);
    }
    // retryable asks whether the text is a failure, retryHelps whether asking again can mend it.
    // noKeyLine passes here although retryHelps gives false for it, so the two must not be
    // swapped.
    for (const QString &line : {ChatPlain::diagramFailed, ChatPlain::animateFailed, ChatPlain::animatePageFailed,
                                ChatPlain::noKeyLine, ChatPlain::timedOutLine, ChatPlain::networkFailedLine,
                                ChatPlain::emptyModelLine, ChatPlain::modelBusyLine, ChatPlain::untrustedCertificateLine}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(ChatPlain::retryable(line));
    }
    // A finished animation leaves a fixed line as well, and it must not be taken for a failure.
    EXPECT_FALSE(ChatPlain::retryable(ChatPlain::animateReady));
}

TEST(ChatReplyTexts, VisualLines)
{
    const QString svg = QStringLiteral("<svg><g/></svg>");
    struct Case { const char *name; QString kind; QString error; bool pageFailed; QString line; };
    // Markup and blank text are not shown as an error: the kind picks a fixed line instead, and
    // for animate the flag tells a page that did not open from a general failure. Readable text is
    // kept, trimmed.
    const Case cases[] = {
        {"diagram with markup", QStringLiteral("diagram"), svg, false, ChatPlain::diagramFailed},
        {"animate, empty, page failed", QStringLiteral("animate"), QString(), true,
         QStringLiteral("动画网页没有开起来，请再试一次。")},
        {"animate, empty", QStringLiteral("animate"), QStringLiteral(" "), false, ChatPlain::animateFailed},
        {"other kind, empty", QStringLiteral("ask"), QString(), false, ChatPlain::emptyModelLine},
        {"readable error kept trimmed", QStringLiteral("diagram"), QStringLiteral(" 超时 \n"), false, QStringLiteral("超时")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatPlain::visualErrorLine(c.kind, c.error, c.pageFailed), c.line);
    }

    const QString page = QStringLiteral("<!DOCTYPE html><html></html>");
    // A diagram with the first flag set leaves the text empty. For animate, the second flag gives
    // the ready line and the third the page's own failure line. With no flag set, markup is
    // replaced by the kind's general failure line.
    EXPECT_EQ(ChatPlain::settleVisualText(QStringLiteral("diagram"), svg, true, false, false), QString());
    EXPECT_EQ(ChatPlain::settleVisualText(QStringLiteral("diagram"), svg, false, false, false), ChatPlain::diagramFailed);
    EXPECT_EQ(ChatPlain::settleVisualText(QStringLiteral("animate"), page, false, true, false), ChatPlain::animateReady);
    EXPECT_EQ(ChatPlain::settleVisualText(QStringLiteral("animate"), page, false, false, true), ChatPlain::animatePageFailed);
    EXPECT_EQ(ChatPlain::settleVisualText(QStringLiteral("animate"), page, false, false, false), ChatPlain::animateFailed);
    // The kind ask is left alone here, so its text passes through even when it is a whole page; a
    // diagram's plain words pass too.
    EXPECT_EQ(ChatPlain::settleVisualText(QStringLiteral("ask"), page, false, false, false), page);
    EXPECT_EQ(ChatPlain::settleVisualText(QStringLiteral("diagram"), QStringLiteral("纯文字"), false, false, false),
              QStringLiteral("纯文字"));
}

TEST(ChatReplyTexts, SupplementAndFollowUp)
{
    // The thumb with its skin tone is one grapheme but four UTF-16 units, so these 900 graphemes
    // take 450 x 4 + 450 = 2250 units. A cut counted in units would fall too early and could split
    // an emoji.
    QString long900;
    for (int i = 0; i < 900; ++i)
        long900 += (i % 2) ? QStringLiteral("题") : QStringLiteral("👍🏽");
    const QString supplement = ChatPlain::studentSupplement(QStringLiteral("\n ") + long900 + QStringLiteral(" "));
    ASSERT_TRUE(supplement.startsWith(QStringLiteral("学生补充：👍🏽题")));
    // The 5 is the label 学生补充：, which does not count towards the 800 graphemes kept.
    EXPECT_EQ(Text::graphemeCount(supplement), 5 + 800);

    // U+3000, the ideographic space, counts as blank too, and blank input gives no label at all.
    EXPECT_EQ(ChatPlain::studentSupplement(QStringLiteral(" \u3000\t")), QString());
    EXPECT_EQ(ChatPlain::continueRequest(QStringLiteral("   ")), ChatPlain::continueModel);
    EXPECT_EQ(ChatPlain::continueRequest(QStringLiteral(" 第二问 ")),
              ChatPlain::continueModel + QStringLiteral("\n学生补充：第二问"));
}

TEST(ChatReplyTexts, ReadTitle)
{
    const QString stop = QStringLiteral("停止"), read = QStringLiteral("朗读");
    // With both flags true the stop title wins over the muted one, so the order of the two checks
    // matters.
    EXPECT_EQ(ChatPlain::bubbleReadTitle(true, true, stop, read), stop);
    EXPECT_EQ(ChatPlain::bubbleReadTitle(false, true, stop, read), QStringLiteral("已静音 [R]"));
    EXPECT_EQ(ChatPlain::bubbleReadTitle(false, false, stop, read), read);
}

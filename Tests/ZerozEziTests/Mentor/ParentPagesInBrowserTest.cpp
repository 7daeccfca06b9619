#include "Mentor/ParentGate.h"
#include "Support/HeadlessBrowser.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {
// Each would leave a mark in the page if the browser ran it.
const QString hostile = QStringLiteral(
    "解 x<2 & \"y\"<script>document.title='pwned';document.body.insertAdjacentHTML('beforeend','<p id=\"pwned\">1</p>')"
    "</script><img src=x onerror=\"document.body.setAttribute('data-pwned','1')\">");
}

// The pupil's question and the notice reach the parent's phone as text, never as markup.
TEST(ParentPagesInBrowser, QuestionWithScriptStaysText)
{
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty()) << "chromium is part of the set-up list";
    TestEnvironment te;
    const ParentGate::Desk desk{QStringLiteral("t\"><script>x</script>"), QStringLiteral("13812345678"), QStringLiteral("k&1")};
    const QString html = ParentGate::pageHTML(desk, desk.token, desk.secret, hostile, QStringLiteral("<b>注意</b>"));
    const auto dom = HeadlessBrowser::dumpDom(te.writeFile(QStringLiteral("question.html"), html.toUtf8()));
    ASSERT_TRUE(dom);
    EXPECT_TRUE(dom->contains(QStringLiteral("<title>voze · 这一次题</title>"))) << dom->toStdString();
    EXPECT_FALSE(dom->contains(QStringLiteral("pwned\">"))) << dom->toStdString();
    EXPECT_TRUE(dom->contains(QStringLiteral("<body><h1>这一次题</h1>"))); // no attribute added by a handler
    EXPECT_FALSE(dom->contains(QStringLiteral("<img")));
    EXPECT_FALSE(dom->contains(QStringLiteral("<b>")));
    // The question is one paragraph of text, as the browser writes text back out.
    EXPECT_TRUE(dom->contains(QStringLiteral("<p>解 x&lt;2 &amp; \"y\"&lt;script&gt;document.title='pwned';")));
    EXPECT_TRUE(dom->contains(QStringLiteral("<p>&lt;b&gt;注意&lt;/b&gt;</p>")));
    // The release form keeps the parent's token and secret whole.
    EXPECT_TRUE(dom->contains(QStringLiteral("action=\"/release?token=t%22%3E%3Cscript%3Ex%3C/script%3E&amp;key=k%261\"")))
        << dom->toStdString();
    EXPECT_TRUE(dom->contains(QStringLiteral("<button type=\"submit\">给答案</button>")));
    EXPECT_FALSE(dom->contains(QStringLiteral("13812345678")));
}

TEST(ParentPagesInBrowser, BindAndExpiredPages)
{
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty()) << "chromium is part of the set-up list";
    TestEnvironment te;
    const ParentGate::Desk unbound{QStringLiteral("tok1"), {}, {}};
    const auto bind = HeadlessBrowser::dumpDom(
        te.writeFile(QStringLiteral("bind.html"), ParentGate::pageHTML(unbound, QStringLiteral("tok1"), {}, hostile, {}).toUtf8()));
    ASSERT_TRUE(bind);
    EXPECT_TRUE(bind->contains(QStringLiteral("<form method=\"POST\" action=\"/bind?token=tok1\">"))) << bind->toStdString();
    EXPECT_TRUE(bind->contains(QStringLiteral("placeholder=\"11 位手机号\"")));
    EXPECT_FALSE(bind->contains(QStringLiteral("解 x"))); // no question before a parent is bound

    const auto expired = HeadlessBrowser::dumpDom(
        te.writeFile(QStringLiteral("expired.html"), ParentGate::pageHTML(unbound, QStringLiteral("tok0"), {}, hostile, {}).toUtf8()));
    ASSERT_TRUE(expired);
    EXPECT_TRUE(expired->contains(QStringLiteral("<title>voze</title>")));
    EXPECT_TRUE(expired->contains(QStringLiteral("<p>二维码已失效，请让学生重新打开绑定</p>")));
    EXPECT_FALSE(expired->contains(QStringLiteral("<form")));
}

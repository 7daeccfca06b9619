/*
 * Checks the fixed layout and texts of the system page and the state rules of its account card.
 * Tab ids are stable numbers and not list positions, and a requested id is first mapped to a tab
 * that can be displayed, from which the heading follows. AccountCardModel is a small value with a
 * sign-in flag, a token and a switching flag. The visible controls are derived from these, and the
 * tests change them only through beginSwitch, loginSucceeded and confirmLogout.
 */
#include "Updates/AccountCardModel.h"
#include "Updates/SystemPageContract.h"
#include "Updates/SystemPageCopy.h"

#include "Support/Printers.h"

#include <QSet>
#include <gtest/gtest.h>

TEST(SystemPageContract, SidebarTabs)
{
    using SystemPageContract::Tab;
    // Id 3 is left out, so ids and positions part from there on: id 4 stands at position 3. The
    // hex escapes are UTF-8 bytes and need fromUtf8. An escape swallows every hex digit after it,
    // so the space or the end of the literal behind it matters.
    const QList<Tab> expected{
        {0, QString::fromUtf8("\xF0\x9F\x93\xBA \xE7\x94\xBB\xE9\x9D\xA2"), QStringLiteral("display")},
        {1, QString::fromUtf8("\xF0\x9F\x8E\x99\xEF\xB8\x8F ") + QStringLiteral("语音和大模型"), QStringLiteral("voice")},
        {2, QString::fromUtf8("\xE2\x8C\xA8\xEF\xB8\x8F ") + QStringLiteral("键盘"), QStringLiteral("keyboard")},
        {4, QString::fromUtf8("\xF0\x9F\xA7\xAA ") + QStringLiteral("伴学实验室"), QStringLiteral("lab")},
        {5, QString::fromUtf8("\xF0\x9F\x93\xB1 ") + QStringLiteral("手机端安装"), QStringLiteral("phone")},
        {6, QStringLiteral("检测"), QStringLiteral("checkup")},
        {7, QStringLiteral("系统"), QStringLiteral("system")},
    };
    EXPECT_EQ(SystemPageContract::visibleTabs(), expected);
    QStringList titles;
    for (const auto &t : expected)
        titles << t.title;
    EXPECT_EQ(SystemPageContract::visibleTitles(), titles);
}

TEST(SystemPageContract, ShownTabAndHeading)
{
    struct Case { int requested; int displayed; QString title; };
    // Id 3 is shown as 7. Id 8 has a page and a heading but no sidebar entry, and the larger ids
    // tried here also land on it. Negative ids go to the first tab.
    const Case cases[] = {
        {3, 7, QStringLiteral("系统")},
        {8, 8, QStringLiteral("版本")},
        {99, 8, QStringLiteral("版本")},
        {12, 8, QStringLiteral("版本")},
        {-1, 0, SystemPageContract::visibleTabs().first().title},
        {-5, 0, SystemPageContract::visibleTabs().first().title},
        {6, 6, QStringLiteral("检测")},
        {4, 4, SystemPageContract::visibleTabs().at(3).title},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(SystemPageContract::displayedTab(c.requested), c.displayed);
        // The title is asked for with the requested id, so it has to go through the same mapping:
        // 3 yields the heading of tab 7.
        EXPECT_EQ(SystemPageContract::pageTitle(c.requested), c.title);
    }
}

TEST(SystemPageCopy, SectionsAndTheWholeSet)
{
    EXPECT_EQ(SystemPageCopy::sections(), (QStringList{QStringLiteral("账号服务"), QStringLiteral("系统服务检测"),
                                                       QStringLiteral("版本检查"), QStringLiteral("更新"), QStringLiteral("客服")}));
    const QStringList &all = SystemPageCopy::userFacing();
    // The fixed positions read below would be out of range in a shorter list, so a wrong size
    // stops the test here. With 33 texts the last one is at position 32.
    ASSERT_EQ(all.size(), 33);
    EXPECT_EQ(all.first(), QStringLiteral("账号服务"));
    EXPECT_EQ(all.last(), SystemPageCopy::modelCaption);
    EXPECT_EQ(all.at(16), QStringLiteral("取消"));
    EXPECT_TRUE(SystemPageCopy::codeHint.startsWith(QString::fromUtf8("\xF0\x9F\x92\xA1 ")));
    EXPECT_TRUE(SystemPageCopy::modelCaption.contains(QStringLiteral("（本页不做网址/模型名/API Key 编辑）。产品路径仅 DeepSeek / 系统保底。")));
    for (const QString &t : all)
        EXPECT_FALSE(t.trimmed().isEmpty());
}

TEST(AccountCardModel, ControlsPerState)
{
    struct Case { const char *name; AccountCardModel card; bool summary, switchNote, login, logout; };
    // The constructor takes the sign-in flag, the token and the switching flag. While switching,
    // the login controls appear next to logout, and the note takes the place of the summary.
    const Case cases[] = {
        {"signed out", AccountCardModel(false, QString(), false), false, false, true, false},
        {"signed in", AccountCardModel(true, QStringLiteral("t"), false), true, false, false, true},
        {"switching", AccountCardModel(true, QStringLiteral("t"), true), false, true, true, true},
        {"switching needs a sign-in", AccountCardModel(false, QString(), true), false, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.card.showSummary(), c.summary);
        EXPECT_EQ(c.card.showSwitchNote(), c.switchNote);
        EXPECT_EQ(c.card.showLoginControls(), c.login);
        EXPECT_EQ(c.card.showLogout(), c.logout);
        // Switching accounts is offered exactly when logging out is, so both share one expected
        // column.
        EXPECT_EQ(c.card.showSwitch(), c.logout);
        EXPECT_TRUE(c.card.showExit() && c.card.showProfile() && c.card.showSupport());
    }
    // The constructor itself drops the switching flag when nobody is signed in, so that
    // combination can't be stored.
    EXPECT_FALSE(AccountCardModel(false, QString(), true).switching);
}

TEST(AccountCardModel, SwitchingKeepsTheOldSignInUntilTheNewOneSucceeds)
{
    AccountCardModel signedOut(false, QString(), true);
    // Has no effect without a sign-in, so the card still equals a default one.
    signedOut.beginSwitch();
    EXPECT_EQ(signedOut, AccountCardModel());

    AccountCardModel card(true, QStringLiteral(" old \n"), false);
    EXPECT_EQ(card.token, QStringLiteral("old"));
    // The old token stays in use during the switch, so giving up halfway doesn't sign the user
    // out.
    card.beginSwitch();
    EXPECT_TRUE(card.signedIn && card.switching);
    EXPECT_EQ(card.token, QStringLiteral("old"));
    card.loginSucceeded(QStringLiteral(" new "));
    EXPECT_EQ(card, AccountCardModel(true, QStringLiteral("new"), false));

    card.beginSwitch();
    // A token that is blank after trimming counts as no sign-in: the card falls back to the
    // default state and the previous token is gone.
    card.loginSucceeded(QStringLiteral("   "));
    EXPECT_EQ(card, AccountCardModel());

    AccountCardModel again(true, QStringLiteral("t"), true);
    // Logging out also ends a switch in progress.
    again.confirmLogout();
    EXPECT_EQ(again, AccountCardModel());
    // Leaving the program keeps the sign-in; only logging out clears it.
    EXPECT_FALSE(AccountCardModel::exitClearsLogin());
}

TEST(AccountCardModel, IdentityLine)
{
    // The sign-in flag decides first, so an account name passed along while signed out is ignored.
    // Signed in, the masked mail address is shown trimmed, whereas the masked phone number and an
    // empty name give the general line.
    EXPECT_EQ(AccountCardModel::identityLine(false, QStringLiteral("a***@b.com")), QStringLiteral("未登录"));
    EXPECT_EQ(AccountCardModel::identityLine(true, QStringLiteral(" a***@b.com ")), QStringLiteral("当前账号 a***@b.com"));
    EXPECT_EQ(AccountCardModel::identityLine(true, QStringLiteral("138****0000")), QStringLiteral("当前账号已登录"));
    EXPECT_EQ(AccountCardModel::identityLine(true, QString()), QStringLiteral("当前账号已登录"));
}

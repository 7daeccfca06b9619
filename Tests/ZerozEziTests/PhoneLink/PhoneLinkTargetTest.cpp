/*
 * Pins which phone is served when several are connected, and what another phone is told meanwhile.
 * resolve() turns the user's pick and the serials now seen into an iPhone, Android or empty
 * target; presenceBusyLabel() then compares that target with the phone asking. A target's kind is
 * part of its identity, so equal serials do not make two targets equal.
 */
#include "PhoneLink/PhoneLinkTarget.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

// Kept in the global namespace so that googletest finds it by the argument's type. The parentheses
// around the conditional are needed because << binds tighter than ?:. An empty target prints as
// "none()".
void PrintTo(const PhoneLinkTarget &t, std::ostream *os)
{
    *os << (t.isIPhone() ? "iphone(" : t.isAndroid() ? "android(" : "none(") << t.serial().value_or(QString()).toStdString()
        << ')';
}

TEST(PhoneLinkTarget, Resolve)
{
    const QString iphoneA = QStringLiteral("00008110-001A");
    const QString iphoneB = QStringLiteral("00008110-002B");
    const QString pixel = QStringLiteral("emulator-5554");
    struct Case { const char *name; QString pick; QStringList iphones, androids; PhoneLinkTarget expected; };
    // A pick that is seen wins over order and kind. Otherwise the first non-empty iPhone serial is
    // taken, then the first Android one, so a vanished pick "gone" ends on the emulator. Empty
    // serials are skipped and must not match an empty pick.
    const Case cases[] = {
        {"android pick while iPhones are seen", pixel, {iphoneA}, {pixel}, PhoneLinkTarget::android(pixel)},
        {"no pick takes the first iPhone", QString(), {iphoneA, iphoneB}, {pixel}, PhoneLinkTarget::iphone(iphoneA)},
        {"picked second iPhone", iphoneB, {iphoneA, iphoneB}, {}, PhoneLinkTarget::iphone(iphoneB)},
        {"pick not seen falls back", QStringLiteral("gone"), {}, {pixel}, PhoneLinkTarget::android(pixel)},
        {"empty serials only", QString(), {QString(), QString()}, {QString()}, PhoneLinkTarget::none()},
        {"empty serial skipped", QString(), {QString(), iphoneB}, {}, PhoneLinkTarget::iphone(iphoneB)},
        {"nothing seen", iphoneA, {}, {}, PhoneLinkTarget::none()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneLinkTarget::resolve(c.pick, c.iphones, c.androids), c.expected);
    }
}

TEST(PhoneLinkTarget, BusyLabel)
{
    const auto android = PhoneLinkTarget::android(QStringLiteral("R5CT"));
    const auto iphone = PhoneLinkTarget::iphone(QStringLiteral("0000"));
    struct Case { const char *name; QString asking; PhoneLinkTarget target; QString androidName, iphoneName, expected; };
    // An empty label means nobody else is being served: the asking phone is itself the target, or
    // there is none. An Android name is trimmed and replaced by a general word when blank, while
    // an iPhone name is passed on with its blanks.
    const Case cases[] = {
        {"same android phone", QStringLiteral("R5CT"), android, QStringLiteral("Galaxy"), QString(), QString()},
        {"other phone, nameless android", QStringLiteral("X"), android, QStringLiteral("  "), QString(),
         QStringLiteral("安卓手机")},
        {"other phone, named android", QStringLiteral("X"), android, QStringLiteral(" Galaxy S23 "), QString(),
         QStringLiteral("Galaxy S23")},
        {"other phone, iPhone kept as given", QStringLiteral("X"), iphone, QString(), QStringLiteral(" 小明的 iPhone "),
         QStringLiteral(" 小明的 iPhone ")},
        {"same iPhone", QStringLiteral("0000"), iphone, QString(), QStringLiteral("iPhone"), QString()},
        {"no target", QStringLiteral("X"), PhoneLinkTarget::none(), QStringLiteral("A"), QStringLiteral("B"), QString()},
        {"no target, empty asking serial", QString(), PhoneLinkTarget::none(), QStringLiteral("A"), QStringLiteral("B"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneLinkTarget::presenceBusyLabel(c.asking, c.target, c.androidName, c.iphoneName), c.expected);
    }
}

TEST(PhoneLinkTarget, Properties)
{
    const auto iphone = PhoneLinkTarget::iphone(QStringLiteral("S"));
    const auto android = PhoneLinkTarget::android(QStringLiteral("S"));
    EXPECT_EQ(iphone.serial(), QStringLiteral("S"));
    // No target gives nullopt and not an empty string, so callers can tell the two apart.
    EXPECT_EQ(PhoneLinkTarget::none().serial(), std::nullopt);
    // Both hold the serial "S"; only the kind differs.
    EXPECT_NE(iphone, android);
    EXPECT_TRUE(PhoneLinkTarget::shouldServeIPhone(iphone));
    EXPECT_FALSE(PhoneLinkTarget::shouldServeIPhone(android));
    EXPECT_FALSE(PhoneLinkTarget::shouldServeIPhone(PhoneLinkTarget::none()));
}

/*
 * Follows a token kept in a file: load makes one where none is kept, later loads return the same
 * one, and renew puts a different one in its place. A kept text that is not 32 lower-case hex
 * digits is replaced, and the file is rewritten to match.
 */
#include "Server/StudyPageToken.h"

#include "Support/FileChecks.h"
#include "Support/TestEnvironment.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(StudyPageToken, IsKeptPrivatelyAcrossStartsAndRenewedOnRequest)
{
    TestEnvironment env;
    const QString root = env.root() + QStringLiteral("/companion");
    const QString path = root + u'/' + StudyPageToken::fileName;
    const QString first = StudyPageToken::load(root);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-f0-9]{32}$")).match(first).hasMatch()) << first.toStdString();
    // Mode 0600 lets only the owner read and write the file. It is checked again after renew,
    // which must not loosen it.
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(StudyPageToken::load(root), first) << "the next start finds the same";

    const QString renewed = StudyPageToken::renew(root);
    EXPECT_NE(renewed, first);
    EXPECT_EQ(StudyPageToken::load(root), renewed);
    EXPECT_EQ(modeOf(path), 0600);
}

TEST(StudyPageToken, AMalformedKeptTokenIsReplaced)
{
    struct Case {
        const char *name;
        QByteArray text;
    };
    // The upper-case text and the path are both exactly 32 characters long, so a check of the
    // length alone would accept them.
    const Case cases[] = {
        {"too short", "0123456789abcdef"},
        {"upper case", "0123456789ABCDEF0123456789ABCDEF"},
        {"a path", "../../../../../../../../etc/pass"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        env.writeFile(StudyPageToken::fileName, c.text);
        const QString token = StudyPageToken::load(env.root());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-f0-9]{32}$")).match(token).hasMatch());
        // The file holds the returned token and a line feed, which load strips again, as the last
        // case shows.
        EXPECT_EQ(bytesOf(env.root() + u'/' + StudyPageToken::fileName), token.toLatin1() + '\n');
    }
    TestEnvironment env;
    env.writeFile(StudyPageToken::fileName, "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(StudyPageToken::load(env.root()), QStringLiteral("0123456789abcdef0123456789abcdef"));
}

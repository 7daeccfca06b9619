/*
 * Keeps the page's token as one line in a file of the study folder: load reads and checks it, and
 * falls back to renew, which draws a new one and overwrites the file.
 */
#include "StudyPageToken.h"

#include "Server/StudyProcessServer.h"
#include "Support/Files.h"
#include "Support/Regex.h"
#include "Support/Text.h"

namespace StudyPageToken {

namespace {

QString pathIn(const QString &root)
{
    return root + u'/' + fileName;
}

bool wellFormed(const QString &text)
{
    static const QRegularExpression shape = Regex::compiled(QStringLiteral("^[a-f0-9]{32}\\z"));
    return shape.match(text).hasMatch();
}

}

QString load(const QString &root)
{
    if (const auto text = Files::readText(pathIn(root), 1024)) {
        const QString token = Text::trimmed(*text);
        // The trim drops the newline that renew writes after the digits; the pattern would refuse
        // it.
        if (wellFormed(token))
            return token;
    }
    return renew(root);
}

QString renew(const QString &root)
{
    const QString token = StudyProcessServer::newToken();
    // A token that cannot be kept still serves this run.
    (void)Files::writeAtomically(pathIn(root), token.toLatin1() + '\n', Files::Privacy::Private);
    return token;
}

}

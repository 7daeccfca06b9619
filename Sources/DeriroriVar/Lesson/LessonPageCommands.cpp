/*
 * Publishes a script through the session's chat state, as a command plus a raised token that tells
 * the page's side to run it.
 */
#include "LessonPageCommands.h"

#include "Platform/TraceText.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"

void LessonPageCommands::runVisualPage(const QString &script)
{
    ChatState &chat = *store().chat();
    if (!chat.visualPageURL()) {
        LiveProof::appendLocked(QStringLiteral("status visual js skip closed\n"));
        return;
    }
    // The command goes in before the token, because the token's change is what makes the listener
    // read it.
    chat.setVisualPageCommand(script);
    chat.setVisualPageToken(chat.visualPageToken() + 1);
    // A page's script may hold line breaks; the trace keeps one line.
    LiveProof::appendLocked(QStringLiteral("status visual js ")
                             + TraceText::clean(Text::graphemePrefix(script, tracedCharacters)) + u'\n');
}

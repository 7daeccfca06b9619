/*
 * Gathers text constants of the chat, picture, lesson and gesture code behind one class. Each
 * method returns the shared constant unchanged, so wording is edited where the constant is defined
 * and the bubble follows without a second copy to keep in step.
 */
#include "Drawer/ChatBubbleTexts.h"

#include "Chat/ChatPlain.h"
#include "Gestures/FalseTouchSample.h"
#include "Lessons/ChatShotIO.h"
#include "Lessons/VisualPage.h"

QString ChatBubbleTexts::writing() { return ChatPlain::writing; }
QString ChatBubbleTexts::cursor() { return ChatPlain::cursor; }
QString ChatBubbleTexts::thumbHelp() { return ChatShotIO::thumbHelp; }
QString ChatBubbleTexts::thumbLabel() { return ChatShotIO::thumbLabel; }
QString ChatBubbleTexts::menuActual() { return ChatShotIO::menuActual; }
QString ChatBubbleTexts::saveTitle() { return ChatShotIO::saveTitle; }
QString ChatBubbleTexts::diagramHelp() { return ChatShotIO::diagramHelp; }
QString ChatBubbleTexts::diagramLabel() { return ChatShotIO::diagramLabel; }
QString ChatBubbleTexts::playTitle() { return VisualPage::openTitle; }
QString ChatBubbleTexts::falseTouchID() { return FalseTouchSample::bubbleID; }

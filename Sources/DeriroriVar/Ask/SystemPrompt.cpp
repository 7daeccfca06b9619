#include "SystemPrompt.h"

#include "Chat/PromptLock.h"
#include "Chat/PromptStudio.h"
#include "Dialog/DialogSkills.h"
#include "Records/DeskSettings.h"
#include "Voice/VoiceLanguage.h"

#include <QSettings>

namespace SystemPrompt {

QString systemPrompt(const DeskSettings &settings, const QSettings &defaults)
{
    const QString base = PromptLock::system(settings.promptSystem);
    const QString sealed = PromptStudio::seal(PromptStudio::liveSystem(base, settings.promptExtra));
    // An unknown style id goes on as it is: the dialog skills decide what it means.
    const QString style = defaults.value(styleKey, defaultStyle).toString();
    const QString length = defaults.value(lengthKey, defaultLength).toString();
    return VoiceLanguage::applyReplyLanguage(DialogSkills::styledSystemPrompt(sealed, style, length));
}
}

/*
 * Chooses the board's banner and composes its hint line from plain facts, with no state of its
 * own. For the hint, hintText fills a HintBook state, takes the line from there, swaps in the
 * mouse wording where it applies, then rewrites the line for what the desk has and adds the
 * orientation tip. The rewriting works by exact phrases, so it depends on the wording of the lines
 * it is given.
 */
#include "Board/BoardNotices.h"

#include "Board/BoardPictureModel.h"
#include "Chat/HintBook.h"
#include "PhoneLink/PictureSource.h"
#include "Pose/OrientRules.h"
#include "Support/Text.h"

namespace BoardNotices {

std::optional<Banner> bannerNotice(bool sawKeyboard, bool livePicture, bool staticImportActive, bool linkWaiting,
                                  bool microphone, const QString &phonePlatform)
{
    if (!sawKeyboard && !livePicture)
        return Banner{microphone ? HintBook::keyboardMissing : HintBook::keyboardMissingUnheard};
    if (staticImportActive || livePicture || !linkWaiting)
        return std::nullopt;
    return Banner{connectingLine(phonePlatform), Banner::Kind::Connecting};
}

QString connectingLine(const QString &phonePlatform)
{
    return PictureSources::inLine(QStringLiteral("正在连接"), PictureSources::phoneWord(phonePlatform),
                                  QStringLiteral("实拍…"));
}

QString bannerButton(Banner::Kind kind)
{
    return kind == Banner::Kind::Connecting ? QStringLiteral("连接方式") : QStringLiteral("查看按键");
}

QString dismissedForm(const QString &gradeNotice)
{
    return Text::trimmed(gradeNotice);
}

namespace {

// The state line as this desk can follow it, as the tips are.
QString forDesk(QString line, const HintFacts &facts)
{
    // Each replacement matches a whole phrase, and a phrase that is not in the line leaves it as
    // it is. A change of wording in the source lines must be repeated here, or the old advice
    // stays on screen.
    if (!facts.handModels) {
        line.replace(QStringLiteral("先双手捏合出框。"), QStringLiteral("先用鼠标拖出框。"));
        line.replace(QStringLiteral("两手捏对角画框，"), QStringLiteral("用鼠标拖出框，"));
    }
    if (!facts.microphone) {
        line.replace(QStringLiteral("绿框已开。按住空格左边的键说话，或点问答。"), QStringLiteral("绿框已开。要提问，点问答。"));
        line.replace(QStringLiteral("想插话，按住空格左边的键 说。"), QString());
        line.replace(QStringLiteral("，或按住空格左边的键 说。"), QStringLiteral("。"));
        line.replace(QStringLiteral("要说话，按住空格左边的键。"), QString());
        line.replace(QStringLiteral("按住空格左边的键说话。"), QString());
    }
    return line;
}

} // namespace

QString hintText(const HintFacts &facts)
{
    if (facts.gesturePreparing)
        return BoardPictureModel::preparingText;
    // The close button keeps the trimmed form, so the trimmed notice is compared, while the full
    // one goes on into the state.
    const QString notice = dismissedForm(facts.gradeNotice) == facts.dismissedNotice ? QString() : facts.gradeNotice;
    HintBook::DeskState state;
    state.watching = facts.watchFire;
    state.listening = facts.listening || facts.voicePending;
    state.drawing = facts.drawEnabled;
    state.draft = facts.draft;
    state.solving = facts.solving;
    state.speaking = facts.speaking;
    state.chatOpen = facts.chatOpen;
    state.autoCut = facts.autoCut;
    state.misTouchCount = int(facts.misTouchCount);
    state.gradeNotice = notice;
    state.solveQueued = facts.solveQueued;
    // Drawing mode, automatic cutting and the mis-touch count do not end idleness, so the
    // orientation tip can still follow them.
    const bool idle = !facts.watchFire && !facts.listening && !facts.voicePending && !facts.draft && !facts.solving
        && !facts.solveQueued && !facts.speaking && !facts.chatOpen && notice.isEmpty();
    QString line = HintBook::line(state);
    if (facts.draft && facts.mouseDrag) {
        // The draft decided the line exactly when the line changes without it.
        HintBook::DeskState undrafted = state;
        undrafted.draft = false;
        if (HintBook::line(undrafted) != line)
            line = mouseDraftLine;
    }
    // The inner forDesk also handles the mouse line: without a microphone, mouseDraftLine loses
    // its last sentence about the talk key. The tip is added afterwards, so the outer pass covers
    // it too.
    return OrientRules::forDesk(OrientRules::withHint(forDesk(line, facts), facts.orientLocked, idle && facts.livePicture),
                                facts.microphone);
}

} // namespace BoardNotices

/*
 * Gathers the page's texts into two ordered lists, each built from the header's constants on its
 * first call and then returned by reference, so those constants must be initialised by then and
 * later calls share the same list.
 */
#include "Updates/SystemPageCopy.h"

namespace SystemPageCopy {

const QStringList &sections()
{
    static const QStringList titles{accountTitle, checkupTitle, versionTitle, updateTitle, supportTitle};
    return titles;
}

const QStringList &userFacing()
{
    static const QStringList texts{
        accountTitle, accountSubtitle, switchNote, codeHint, switchAccount, logout, logoutConfirm,
        exit, exitTip, profile, profileTip, support, supportTip, openLogin, confirm, codePlaceholder,
        cancel, checkupTitle, checkupBody, checkupButton, helpButton, versionTitle, versionBody,
        versionInfo, replay, updateTitle, updateBody, supportTitle, usage, usageTip, addModel,
        addModelTip, modelCaption,
    };
    return texts;
}

} // namespace SystemPageCopy

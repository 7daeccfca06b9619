#pragma once
#include "../Ask/AskRig.h"

#include "Session/ChatActions.h"
#include "Session/DrawerActions.h"
#include "Session/GradeSheetAction.h"
#include "Session/ShotActions.h"

#include <list>

inline const QByteArray chatPath = "/v1/chat/completions";
inline const QByteArray sseDone = "data: [DONE]\n\n";

// The ask rig with the session's conversation actions, and a stand-in for the composer's send
// (its owner is another feature): a non-blank composer goes to the ask road as it stands and
// the composer empties.
struct ActionsRig : AskRig {
    ActionsRig();
    ~ActionsRig();
    // Lets every started ask and action task run to its end.
    void settle();
    [[nodiscard]] HttpRequest lastChat() const;
    [[nodiscard]] qsizetype chatRequests() const;

    ChatActions &actions;
    ShotActions &shots;
    DrawerActions &drawer;
    std::list<QCoro::Task<>> sends;
    bool refuseSends = false; // the composer's send leaves the text, as a guard would
    QList<QUrl> opened;
};

QImage paperPicture(int width = 320, int height = 240);

#pragma once
#include "../Ask/AskRig.h"

#include "Ask/GradeSheetAction.h"
#include "Drawer/ChatActions.h"
#include "Drawer/DrawerActions.h"
#include "Shots/ShotActions.h"

inline const QByteArray chatPath = "/v1/chat/completions";
inline const QByteArray sseDone = "data: [DONE]\n\n";

// The ask rig with the session's conversation actions; the composer's send is the desk's own.
struct ActionsRig : AskRig {
    explicit ActionsRig(ModelClient::Limits limits = quickLimits());
    ~ActionsRig();
    // Lets a running answer end.
    void settle();
    [[nodiscard]] QList<HttpRequest> chats() const;
    [[nodiscard]] HttpRequest lastChat() const;
    [[nodiscard]] qsizetype chatRequests() const;

    ChatActions &actions;
    ShotActions &shots;
    DrawerActions &drawer;
    QList<QUrl> opened;
};

QImage paperPicture(int width = 320, int height = 240);

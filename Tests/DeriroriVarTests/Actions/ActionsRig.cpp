// The ask rig is shared with the ask road's own tests.
#include "../Ask/AskRig.cpp"

#include "ActionsRig.h"

#include <QPainter>

// The references point at controllers obtained from the store, which the AskRig base sets up
// before these initialisers run.
ActionsRig::ActionsRig(ModelClient::Limits limits)
    : AskRig(limits)
    , actions(*store->controller<ChatActions>())
    , shots(*store->controller<ShotActions>())
    , drawer(*store->controller<DrawerActions>())
{
    actions.setOpenURL([this](const QUrl &url) { opened.append(url); });
}

// Waits here, while the members and the base still exist, so a running answer doesn't end in a
// half-destroyed rig.
ActionsRig::~ActionsRig()
{
    settle();
}

void ActionsRig::settle()
{
    runUntil([this] { return !chat.solving(); });
}

QList<HttpRequest> ActionsRig::chats() const
{
    QList<HttpRequest> chats;
    for (const HttpRequest &r : providerRequests()) {
        if (r.path() == chatPath)
            chats.append(r);
    }
    return chats;
}

HttpRequest ActionsRig::lastChat() const
{
    const QList<HttpRequest> all = chats();
    // Without any chat request this gives a default one, since last() must not be called on an
    // empty list.
    return all.isEmpty() ? HttpRequest() : all.last();
}

qsizetype ActionsRig::chatRequests() const
{
    return chats().size();
}

QImage paperPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 60, 50));
    QPainter p(&image);
    // The paper covers three quarters of each side, centred: 240 by 180 at (40, 30) for 320 by
    // 240.
    p.fillRect(QRect(width / 8, height / 8, width * 3 / 4, height * 3 / 4), Qt::white);
    p.setPen(Qt::black);
    p.drawText(QRect(width / 8, height / 8, width * 3 / 4, height * 3 / 4), Qt::AlignCenter, QStringLiteral("3x+5=20"));
    return image;
}

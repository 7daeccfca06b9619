#pragma once
#include "Session/LinkState.h"
#include "Session/SessionStore.h"

#include <QColor>
#include <QImage>

// A phone's picture streaming onto the board, as the picture intake leaves the link: the page
// the board shows now (the sample page) when it has one, so that only the streaming differs,
// else a plain light page.
inline void streamPicture(SessionStore &session)
{
    QImage picture = session.link()->frame().value_or(QImage());
    if (picture.isNull()) {
        picture = QImage(640, 360, QImage::Format_RGB32);
        picture.fill(QColor(235, 235, 230));
    }
    session.link()->setFrame(picture);
    session.link()->setUsingSample(false);
    session.link()->setPictureStale(false);
}

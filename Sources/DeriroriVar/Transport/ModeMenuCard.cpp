/*
 * Keeps the last face it was given and turns it into the values the view binds to; a press goes
 * straight to the callback.
 */
#include "Transport/ModeMenuCard.h"

#include <QVariantMap>

ModeMenuCard::ModeMenuCard(std::function<void(const QString &id)> pick, QObject *parent)
    : QObject(parent), m_pick(std::move(pick))
{
}

void ModeMenuCard::setFace(const ModeMenuFace &face)
{
    if (face == m_face)
        return;
    // Stored before the signal, since bindings read the getters again when it fires.
    m_face = face;
    Q_EMIT faceChanged();
}

QString ModeMenuCard::title() const
{
    return m_face.phase == ModeMenuFace::Phase::NoPeer ? QStringLiteral("连接") : QStringLiteral("选择模式");
}

QVariantList ModeMenuCard::buttons() const
{
    QVariantList out;
    for (const ModeMenuButton &button : m_face.buttons)
        out.append(QVariantMap{{QStringLiteral("id"), button.id}, {QStringLiteral("title"), button.title}});
    return out;
}

void ModeMenuCard::press(const QString &id)
{
    if (m_pick)
        m_pick(id);
}

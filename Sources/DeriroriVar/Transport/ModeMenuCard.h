#pragma once
#include "PhoneLink/ModeMenu.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The small dark card that shows what the mode menu loop published: a result toast alone, or
// a title, a caption and one button per choice. It holds the face it draws; the view only
// binds, and a pressed button comes back through press().
class ModeMenuCard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the desk board")
    Q_PROPERTY(bool isToast READ isToast NOTIFY faceChanged)
    Q_PROPERTY(QString toast READ toast NOTIFY faceChanged)
    Q_PROPERTY(QString title READ title NOTIFY faceChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY faceChanged)
    // {"id", "title"} per button, in the face's order.
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY faceChanged)
public:
    // pick gets the id of every pressed button ("retry" included).
    explicit ModeMenuCard(std::function<void(const QString &id)> pick, QObject *parent = nullptr);

    void setFace(const ModeMenuFace &face);
    [[nodiscard]] const ModeMenuFace &face() const { return m_face; }

    [[nodiscard]] bool isToast() const { return m_face.phase == ModeMenuFace::Phase::Toast; }
    [[nodiscard]] QString toast() const { return m_face.toast; }
    // "连接" for the no-phone face, "选择模式" for every other.
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString caption() const { return m_face.caption; }
    [[nodiscard]] QVariantList buttons() const;

    Q_INVOKABLE void press(const QString &id);

Q_SIGNALS:
    void faceChanged();

private:
    std::function<void(const QString &id)> m_pick;
    ModeMenuFace m_face;
};

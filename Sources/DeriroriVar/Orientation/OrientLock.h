#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The pupil's lock of the picture direction, kept in the user defaults under "orient_locked"
// (absent: unlocked), so it survives restarts. While locked, nothing turns the picture by
// itself; the straighten button still does. Main thread.
class OrientLock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the orientation watch")
    Q_PROPERTY(bool locked READ isLocked WRITE setLocked NOTIFY lockedChanged)

public:
    static inline const QString key = QStringLiteral("orient_locked");

    explicit OrientLock(QObject *parent = nullptr) : QObject(parent) {}

    [[nodiscard]] bool isLocked() const;
    // Writes the flag and traces "status picture direction locked" (or "unlocked").
    void setLocked(bool locked);

Q_SIGNALS:
    void lockedChanged();
};

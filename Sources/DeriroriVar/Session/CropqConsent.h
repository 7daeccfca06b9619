#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class CropqMac;

// The pupil's switch for the crop-quality record, as the settings window shows it: turning it
// off stops the record and deletes what waits for upload; the choice holds at the next start.
// Main thread.
class CropqConsent : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the session")
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
public:
    explicit CropqConsent(CropqMac &cropq, QObject *parent = nullptr);

    [[nodiscard]] bool enabled() const;
    [[nodiscard]] static QString title() { return QStringLiteral("帮助改进框题"); }
    [[nodiscard]] static QString subtitle()
    {
        return QStringLiteral("只上传框选位置、手势数据和评分，不上传图片和题目文字");
    }

    Q_INVOKABLE void setEnabled(bool on);

Q_SIGNALS:
    void enabledChanged();

private:
    CropqMac &m_cropq;
};

#include "PhoneLink/PictureSource.h"

namespace PictureSources {

PictureSource of(const QString &videoSource, const QString &phonePlatform)
{
    if (videoSource.startsWith(QLatin1String("cam:")))
        return PictureSource::UsbCamera;
    if (phonePlatform == QLatin1String("android"))
        return PictureSource::Android;
    if (phonePlatform == QLatin1String("ios"))
        return PictureSource::IPhone;
    return PictureSource::Unknown;
}

QString name(PictureSource source)
{
    switch (source) {
    case PictureSource::IPhone: return QStringLiteral("iPhone");
    case PictureSource::Android: return QStringLiteral("安卓手机");
    case PictureSource::UsbCamera: return QStringLiteral("USB 摄像头");
    case PictureSource::Unknown: break;
    }
    return QStringLiteral("手机或摄像头");
}

} // namespace PictureSources

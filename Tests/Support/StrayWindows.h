#pragma once
#include <QString>
#include <QWindow>

#include <memory>

// A window of the app's own with a title and an identifier (its objectName), made native and
// shown or not, as a stray second-screen window would be.
inline std::unique_ptr<QWindow> titledWindow(const QString &title, const QString &identifier, bool shown)
{
    auto made = std::make_unique<QWindow>();
    made->setTitle(title);
    made->setObjectName(identifier);
    made->resize(100, 80);
    made->create();
    if (shown)
        made->show();
    return made;
}

// Closed: hidden and its native window gone.
inline bool windowClosed(const QWindow &w)
{
    return !w.isVisible() && !w.handle();
}

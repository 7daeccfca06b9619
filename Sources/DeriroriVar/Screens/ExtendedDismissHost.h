#pragma once
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QWindow;

// Keeps the desk free of a second-screen window: an invisible, sizeless item in the board's
// background that dismisses the window with the identifier "extended" when it appears with a
// request of 1 or more and whenever the request changes to 1 or more. A window's identifier
// is its objectName. Main thread.
class ExtendedDismissHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int request READ request WRITE setRequest NOTIFY requestChanged)
public:
    explicit ExtendedDismissHost(QQuickItem *parent = nullptr);

    [[nodiscard]] int request() const { return m_request; }
    void setRequest(int request);

    // Closes every window of the app whose title holds "扩展画面" or whose identifier is
    // exactly "extended", shown or hidden, without asking the window.
    static void closeStrayWindows();
    // Closes the window with the identifier "extended", if there is one.
    static void dismissExtended();
    [[nodiscard]] static bool isStray(const QWindow &window);

    inline static const QString title = QStringLiteral("扩展画面");
    inline static const QString identifier = QStringLiteral("extended");

Q_SIGNALS:
    void requestChanged();

protected:
    void componentComplete() override;

private:
    // Closes every top-level window that matches, shown or hidden.
    static void closeWindowsWhere(const std::function<bool(const QWindow &)> &matches);
    static void closeWithoutAsking(QWindow &window);

    int m_request = 0;
};

#pragma once
#include "Session/SessionController.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// What the drawer shows besides text: the full-size viewer of a question picture, a drawing or
// a mind map (with its folds), the lesson or animation page inside the desk, and the
// plain-text export of saved conversations. The ask road's requests to show a picture or open
// a page come here. Main thread.
class ShotActions : public SessionController {
    Q_OBJECT
public:
    explicit ShotActions(SessionStore &store);

    // An SVG always opens fitted; empty picture bytes count as none; nothing to show: nothing.
    void openChatShot(const std::optional<QByteArray> &image, const QString &svg, bool actualSize);
    Q_INVOKABLE void closeChatShot();
    // Pictures only: drawings always fit.
    Q_INVOKABLE void toggleChatShotActual();
    Q_INVOKABLE void collapseMindMap();
    Q_INVOKABLE void expandMindMap();
    Q_INVOKABLE void toggleMindMapNode(const QString &id);
    Q_INVOKABLE void openVisualPage(const QString &url);
    Q_INVOKABLE void closeVisualPage();
    // The chosen conversations in the history's order: title, time ("yyyy-MM-dd HH:mm", local),
    // body; blocks apart by an empty line.
    [[nodiscard]] QString exportHistory(const QSet<QUuid> &ids) const;

    inline static const QString pageOpenLine = QStringLiteral("书桌内播放动画");
    inline static const QString pageClosedLine = QStringLiteral("已关闭动画");

private:
    void publishCollapsed(const QSet<QString> &collapsed);
};

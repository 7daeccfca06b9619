#pragma once
#include "Lessons/ChatShotIO.h"
#include "Lessons/MindMapNodes.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class ChatShotPreview;
class SessionStore;

// The shot viewer's card for a drawing: the current page of the session's chat shot fitted to
// the card's stage, its badge and indicator, the round hot spots on the toggle marks of a mind
// map's nodes, and the one call behind each button. It keeps nothing of the shot: every value
// is read again from the session's chat shot when that or the stage size changes. Main thread.
class DiagramCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    // The stage area the page is fitted into, in points.
    Q_PROPERTY(double stageWidth READ stageWidth WRITE setStageWidth NOTIFY stageChanged)
    Q_PROPERTY(double stageHeight READ stageHeight WRITE setStageHeight NOTIFY stageChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY changed)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString indicator READ indicator NOTIFY changed)
    Q_PROPERTY(bool canPrev READ canPrev NOTIFY changed)
    Q_PROPERTY(bool canNext READ canNext NOTIFY changed)
    Q_PROPERTY(bool tree READ tree NOTIFY changed)
    Q_PROPERTY(QString drawing READ drawing NOTIFY changed)
    Q_PROPERTY(double drawingWidth READ drawingWidth NOTIFY changed)
    Q_PROPERTY(double drawingHeight READ drawingHeight NOTIFY changed)
    // One map per hot spot: id, x and y (the centre on the drawing), label, name.
    Q_PROPERTY(QVariantList spots READ spots NOTIFY changed)
    Q_PROPERTY(QString layer READ layer NOTIFY changed)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString closeTitle READ closeTitle CONSTANT)
    Q_PROPERTY(QString prevTitle READ prevTitle CONSTANT)
    Q_PROPERTY(QString nextTitle READ nextTitle CONSTANT)
    Q_PROPERTY(QString prevHelp READ prevHelp CONSTANT)
    Q_PROPERTY(QString nextHelp READ nextHelp CONSTANT)
    Q_PROPERTY(QString collapseTitle READ collapseTitle CONSTANT)
    Q_PROPERTY(QString expandTitle READ expandTitle CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString canvas READ canvas CONSTANT)
    Q_PROPERTY(double spotSize READ spotSize CONSTANT)
public:
    explicit DiagramCardState(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const;
    void setSession(SessionStore *session);
    [[nodiscard]] double stageWidth() const { return m_stageWidth; }
    void setStageWidth(double width);
    [[nodiscard]] double stageHeight() const { return m_stageHeight; }
    void setStageHeight(double height);

    // The session holds a drawing shot.
    [[nodiscard]] bool shown() const { return m_shown; }
    [[nodiscard]] int pageIndex() const { return m_pageIndex; }
    [[nodiscard]] QString pageTitle() const { return m_pageTitle; }
    // "第 2 / 5 页"; "第 1 / 1 页" for a single page.
    [[nodiscard]] QString badge() const;
    // "2 / 5".
    [[nodiscard]] QString indicator() const { return m_indicator; }
    [[nodiscard]] bool canPrev() const { return m_pageIndex >= 1; }
    [[nodiscard]] bool canNext() const { return m_pageIndex + 1 < m_pageCount; }
    // The whole drawing holds more than one mind-map node: folding is offered.
    [[nodiscard]] bool tree() const { return m_tree; }
    [[nodiscard]] QString drawing() const { return m_stage.drawing; }
    [[nodiscard]] double drawingWidth() const { return m_stage.fitted.width; }
    [[nodiscard]] double drawingHeight() const { return m_stage.fitted.height; }
    [[nodiscard]] QVariantList spots() const;
    [[nodiscard]] QString layer() const { return m_layer; }

    [[nodiscard]] static QString heading() { return QStringLiteral("🗺 思维导图"); }
    [[nodiscard]] static QString closeTitle();
    [[nodiscard]] static QString prevTitle() { return MindMapNodes::prevPageTitle; }
    [[nodiscard]] static QString nextTitle() { return MindMapNodes::nextPageTitle; }
    [[nodiscard]] static QString prevHelp() { return QStringLiteral("切换到上一页"); }
    [[nodiscard]] static QString nextHelp() { return QStringLiteral("切换到下一页"); }
    [[nodiscard]] static QString collapseTitle() { return MindMapNodes::collapseTitle; }
    [[nodiscard]] static QString expandTitle() { return MindMapNodes::expandTitle; }
    [[nodiscard]] static QString hint() { return ChatShotIO::pageDeckHint; }
    [[nodiscard]] static QString canvas() { return ChatShotIO::pageFill; }
    [[nodiscard]] static double spotSize() { return 28; }

    // One page drawn for a stage area: the drawing, its fitted size, and the boxes of a mind
    // map's nodes with the factors from layout units to points (no boxes for a drawing that is
    // not a mind map or a page with a drawing of its own).
    struct Stage {
        QString drawing;
        ShotSize fitted;
        QList<MindBox> boxes;
        double scaleX = 1;
        double scaleY = 1;
    };
    [[nodiscard]] static Stage stageOf(const ChatShotPreview &shot, double width, double height);
    // The middle of a box's lower edge in points, where its toggle mark is drawn: a box at
    // (100, 40) sized 80 x 40, factors 2 and 2 -> (280, 160).
    [[nodiscard]] static QPointF spotCentre(const MindBox &box, double scaleX, double scaleY);
    // The page index, a hyphen and the folded identifiers sorted and joined with commas: "2-a,b".
    [[nodiscard]] static QString layerIdentity(int pageIndex, const QSet<QString> &collapsed);

    // Steps a page back (-1) or on (+1); a step the buttons do not offer does nothing.
    Q_INVOKABLE void stepPage(int step);
    Q_INVOKABLE void collapseAll();
    Q_INVOKABLE void expandAll();
    Q_INVOKABLE void toggleNode(const QString &id);
    Q_INVOKABLE void close();

Q_SIGNALS:
    void sessionChanged();
    void stageChanged();
    void changed();

private:
    void refresh();

    QPointer<SessionStore> m_session;
    double m_stageWidth = 0;
    double m_stageHeight = 0;
    bool m_shown = false;
    int m_pageIndex = 0;
    int m_pageCount = 1;
    QString m_pageTitle;
    QString m_indicator;
    bool m_tree = false;
    Stage m_stage;
    QString m_layer;
};

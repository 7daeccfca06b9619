#pragma once
#include "Board/BoardPart.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The shot viewer over the desk: how wide it stands beside the drawer, where its raster stage
// goes, how large the picture is drawn fitted or pixel for pixel, its meta line and button
// titles, and its actions. Everything comes from the session's open shot; the viewer keeps no
// state of its own. SVG shots go to the diagram card, loaded by its file name. Main thread.
class ChatShotViewState : public BoardPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QSizeF deskSize READ deskSize WRITE setDeskSize NOTIFY changed)
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(bool svg READ svg NOTIFY changed)
    Q_PROPERTY(bool actualSize READ actualSize NOTIFY changed)
    Q_PROPERTY(QImage picture READ picture NOTIFY changed)
    Q_PROPERTY(double viewerWidth READ viewerWidth NOTIFY changed)
    Q_PROPERTY(QRectF stage READ stage NOTIFY changed)
    Q_PROPERTY(double chromeBottom READ chromeBottom NOTIFY changed)
    Q_PROPERTY(QSizeF content READ content NOTIFY changed)
    Q_PROPERTY(QRectF pictureRect READ pictureRect NOTIFY changed)
    Q_PROPERTY(double screenScale READ screenScale NOTIFY changed)
    Q_PROPERTY(QString metaLine READ metaLine NOTIFY changed)
    Q_PROPERTY(QString toggleTitle READ toggleTitle NOTIFY changed)
    Q_PROPERTY(QString menuToggleTitle READ menuToggleTitle NOTIFY changed)
    Q_PROPERTY(QUrl svgCard READ svgCard NOTIFY changed)
    Q_PROPERTY(QString toggleHelp READ toggleHelp CONSTANT)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)
    Q_PROPERTY(QString saveHelp READ saveHelp CONSTANT)
public:
    explicit ChatShotViewState(QObject *parent = nullptr);

    // The area the board gives the viewer (the desk).
    [[nodiscard]] QSizeF deskSize() const { return m_deskSize; }
    void setDeskSize(const QSizeF &size);

    [[nodiscard]] bool present() const { return m_present; }
    [[nodiscard]] bool svg() const { return m_svg; }
    [[nodiscard]] bool actualSize() const { return m_actualSize; }
    // The decoded picture; null when there is none or its bytes do not decode.
    [[nodiscard]] QImage picture() const { return m_picture; }
    [[nodiscard]] double viewerWidth() const { return m_viewerWidth; }
    // The raster stage inside the viewer, whole points.
    [[nodiscard]] QRectF stage() const { return m_stage; }
    // The chrome's distance from the viewer's bottom edge: 12, above the hint line while it shows.
    [[nodiscard]] double chromeBottom() const { return m_chromeBottom; }
    // What the stage holds: the stage itself when fitted, at 100 % at least the picture.
    [[nodiscard]] QSizeF content() const { return m_content; }
    // The picture inside the content, centred; empty without a picture.
    [[nodiscard]] QRectF pictureRect() const { return m_pictureRect; }
    [[nodiscard]] double screenScale() const { return m_screenScale; }
    [[nodiscard]] QString metaLine() const { return m_metaLine; }
    // The size button names the other mode: "100%" while fitted, "适应画面" at 100 %.
    [[nodiscard]] QString toggleTitle() const;
    [[nodiscard]] QString menuToggleTitle() const;
    // The diagram card's file, for an SVG shot, when the app carries it.
    [[nodiscard]] QUrl svgCard() const;
    [[nodiscard]] static QString toggleHelp();
    [[nodiscard]] static QString saveTitle();
    [[nodiscard]] static QString saveHelp();

    // The stage for a viewer of this size: 56 narrower and 88 lower, and lower again by what
    // the hint line needs (lift), at least 40 x 40.
    [[nodiscard]] static QSizeF stageSize(QSizeF viewer, double lift = 0);
    // 0 x 0 for a null picture.
    [[nodiscard]] static QSize pixelSize(const QImage &picture);
    // As large as the stage allows, keeping proportions, small pictures enlarged; at least
    // 1 x 1. (300 x 200, 900 x 500) -> 750 x 500; (3000 x 1000, 900 x 500) -> 900 x 300.
    [[nodiscard]] static QSizeF fitSize(QSize pixels, QSizeF stage);
    // The points that show the pixels one to one at this screen scale, rounded, at least 1.
    // (3000 x 1000, 2) -> 1500 x 500.
    [[nodiscard]] static QSizeF logicalSize(QSize pixels, double scale);
    // The key window's scale, else the main screen's; none, or 0.1 and less, count as 2.
    [[nodiscard]] static double screenScaleOf(std::optional<double> keyWindow, std::optional<double> mainScreen);

    // The scrim, the picture, the 100 % content and Esc close the viewer.
    Q_INVOKABLE void close();
    Q_INVOKABLE void toggleActual();
    // The bytes the model was sent, offered for saving; a note in the status line without any.
    // Nothing for a drawing or when the viewer is gone.
    Q_INVOKABLE void save();
    // The menu's first entry: the shot's other mode, written straight into the session.
    Q_INVOKABLE void menuToggle();

    inline static const QString cardFile = QStringLiteral("Drawer/SvgWindowCard.qml");

Q_SIGNALS:
    void changed();

private:
    void followSession(SessionStore &session) override;
    void refresh() override;
    [[nodiscard]] double currentScreenScale() const;

    QSizeF m_deskSize{0, 0};
    std::optional<QByteArray> m_decodedFrom; // the bytes m_picture was decoded from
    bool m_present = false;
    bool m_svg = false;
    bool m_actualSize = false;
    QImage m_picture;
    double m_viewerWidth = 0;
    QRectF m_stage;
    double m_chromeBottom = 0;
    QSizeF m_content;
    QRectF m_pictureRect;
    double m_screenScale = 2;
    QString m_metaLine;
};

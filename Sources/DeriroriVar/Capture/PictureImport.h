#pragma once
#include "Platform/FilePanels.h"
#include "Session/SessionController.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

// One dropped item, copied out of the drop: the file it names (a URL, URL bytes or path text),
// and the picture bytes it carries by type.
struct DropProvider {
    std::optional<QVariant> fileItem;
    QMap<QString, QByteArray> pictures;
    // Only the first local file or path of the drop; a Qt image is carried as PNG.
    [[nodiscard]] static DropProvider fromMimeData(const QMimeData &data);
};

// A question from a picture file: chosen in the open panel or dropped on the board, decoded,
// shown as the desk's still picture in place of the live one, and solved at once. A picture
// that cannot be read or decoded leaves everything as it was and says "打不开图片". Main
// thread; dropped files are read off it.
class PictureImport : public SessionController {
    Q_OBJECT
public:
    explicit PictureImport(SessionStore &store);

    // The menu command: the panel, unless one is up already.
    Q_INVOKABLE void openImportPanel();
    // The open panel; the caller has set importPanelOpen, which is cleared when it closes.
    void showImportPanel();
    // Whether the drop was taken; only its first item counts.
    bool importDropped(const QMimeData &data);
    bool importDropped(const QList<DropProvider> &providers);
    // A drop's file item: read when its extension is allowed, else refused; an item that
    // names no file falls back to the picture bytes of the same drop.
    void takeDroppedFile(const DropProvider &provider);
    void loadDroppedImageData(const DropProvider &provider);
    // The file a drop item names: a local URL, URL bytes, "file:" text or a path from "/".
    [[nodiscard]] static std::optional<QString> fileURL(const QVariant &item);
    // Picture file bytes: decoded, shown and solved.
    void importImage(const QByteArray &data);
    // Makes the picture the desk's still picture; the earlier boxes, paper and hands go.
    void applyStaticImport(const QImage &picture);

    // What solves the imported picture; box solving's own once it is there.
    void setSolve(std::function<void(const QString &userPrompt)> solve) { m_solve = std::move(solve); }
    void setPanels(std::shared_ptr<FilePanels> panels) { m_panels = std::move(panels); }

    // Larger files are not pictures a pupil imports.
    static constexpr qint64 readCap = 64 * 1024 * 1024;
    // Neither the desktop's panel nor Qt's own could be shown.
    static inline const QString panelFailed = QStringLiteral("选图窗口打不开，请把图片拖到书桌上");

private:
    void refuse(const QString &traceWords);

    std::shared_ptr<FilePanels> m_panels; // the desktop's, made at the first panel, unless given
    std::function<void(const QString &)> m_solve;
};

/*
 * Takes a picture from the file panel or from a drop, makes it the still picture of the session
 * and hands it to the solver. Both ways end in importImage, which decodes and checks the bytes
 * before applyStaticImport replaces anything on the desk. A drop is first copied into a
 * DropProvider, because its file is read on another thread and its picture bytes are decoded in a
 * later event, both after the drop call has returned. Failures on either way go through refuse,
 * except a panel that could not be shown, which has a message of its own.
 */
#include "PictureImport.h"

#include "Capture/BoxSolving.h"
#include "Capture/ImportImageTypes.h"
#include "Capture/PictureIntake.h"
#include "Dialog/ImportImageRules.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/Files.h"
#include "Support/MainThread.h"
#include "Support/Text.h"

#include <QBuffer>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QUrl>

using AskTrace::trace;

namespace {

// A coarse test on the first characters; fileURL does the real parsing later, so a bare "file:"
// passes here and is turned down there.
bool namesFile(const QString &text)
{
    return text.startsWith(u'/') || text.startsWith(QLatin1String("file:"));
}

// What reading a dropped file came to, off the main thread.
struct DroppedRead {
    enum class Kind { NoAddress, Refused, Unreadable, Read };
    Kind kind = Kind::NoAddress;
    QByteArray bytes;
};

}

DropProvider DropProvider::fromMimeData(const QMimeData &data)
{
    DropProvider provider;
    // Web addresses are passed over, so a drop that lists one before a local file still yields the
    // file.
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile()) {
            provider.fileItem = url;
            break;
        }
    }
    if (!provider.fileItem && data.hasText()) {
        const QString first = Text::trimmed(data.text().section(u'\n', 0, 0));
        if (namesFile(first))
            provider.fileItem = first;
    }
    for (const QString &type : ImportImageTypes::content()) {
        if (data.hasFormat(type))
            provider.pictures.insert(type, data.data(type));
    }
    // The first content type serves as the key for the PNG bytes saved below, so the order of that
    // list matters here. A picture the drop already carries under this type is kept and not
    // encoded again.
    const QString png = ImportImageTypes::content().first();
    if (!provider.pictures.contains(png) && data.hasImage()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (qvariant_cast<QImage>(data.imageData()).save(&buffer, "PNG"))
            provider.pictures.insert(png, bytes);
    }
    return provider;
}

PictureImport::PictureImport(SessionStore &store)
    : SessionController(store)
{
    // An imported picture is solved as the question, by the box solving of the session.
    m_solve = [&store](const QString &userPrompt) {
        // Looked up at each call and not in the constructor, so box solving may be registered
        // after this object. Without it the picture is shown but not solved.
        if (auto *solving = store.controller<BoxSolving>())
            solving->solveSelected(userPrompt);
    };
}

// The user sees the same words for each cause; only the trace tells them apart, and empty words
// leave no trace line.
void PictureImport::refuse(const QString &traceWords)
{
    store().chat()->setStatusLine(ImportImageRules::openFailed);
    if (!traceWords.isEmpty())
        trace(QStringLiteral("import_image ") + traceWords);
}

void PictureImport::openImportPanel()
{
    // A reference into the session: the flag is up before the panel is asked for, so a second call
    // returns here until the answer clears it.
    bool &open = store().start().importPanelOpen;
    if (open)
        return;
    open = true;
    showImportPanel();
}

void PictureImport::showImportPanel()
{
    FilePanels::Request request;
    request.title = QStringLiteral("选择题目图片");
    request.button = QStringLiteral("打开");
    request.filterName = QStringLiteral("图片");
    for (const QString &extension : ImportImageRules::allowedExtensions()) {
        request.patterns.append(QStringLiteral("*.") + extension);
        // Glob matching can be case sensitive, so png gives both *.png and *.PNG.
        request.patterns.append(QStringLiteral("*.") + extension.toUpper());
    }
    // The answer may come when this controller is already gone, so the callback holds a guarded
    // pointer and tests it before any use.
    QPointer<PictureImport> self(this);
    // The desktop's panels are reached only once one is asked for: no bus at start-up.
    if (!m_panels)
        m_panels = FilePanels::desktop();
    m_panels->open(request, [self](const FilePanels::Answer &answer) {
        if (!self)
            return;
        // Cleared before the answer is looked at, so that failure and cancelling also let the
        // panel open again.
        self->store().start().importPanelOpen = false;
        if (answer.kind == FilePanels::Answer::Kind::NotShown) {
            self->store().chat()->setStatusLine(panelFailed);
            trace(QStringLiteral("import_image panel fail"));
            return;
        }
        if (answer.kind == FilePanels::Answer::Kind::Cancelled)
            return;
        // The patterns only guide the panel; this tests the path that really came back.
        if (!ImportImageRules::allows(answer.path)) {
            self->refuse(QStringLiteral("reject ext"));
            return;
        }
        const Files::ReadResult read = Files::readAll(answer.path, readCap);
        if (!read.ok) {
            self->refuse(QStringLiteral("read fail"));
            return;
        }
        self->importImage(read.bytes);
    });
}

bool PictureImport::importDropped(const QMimeData &data)
{
    return importDropped(QList<DropProvider>{DropProvider::fromMimeData(data)});
}

// True means only that the drop was taken. A file item counts as taken before it has been read,
// and a later failure shows in the status line alone.
bool PictureImport::importDropped(const QList<DropProvider> &providers)
{
    if (providers.isEmpty())
        return false;
    const DropProvider &first = providers.first();
    if (first.fileItem) {
        takeDroppedFile(first);
        return true;
    }
    for (const QString &type : ImportImageTypes::content()) {
        if (first.pictures.contains(type)) {
            loadDroppedImageData(first);
            return true;
        }
    }
    return false;
}

std::optional<QString> PictureImport::fileURL(const QVariant &item)
{
    if (!item.isValid() || item.isNull())
        return std::nullopt;
    QUrl url;
    if (item.typeId() == QMetaType::QUrl) {
        url = item.toUrl();
    } else if (item.typeId() == QMetaType::QByteArray) {
        url = QUrl::fromEncoded(Text::trimmed(QString::fromUtf8(item.toByteArray())).toUtf8());
    } else if (item.typeId() == QMetaType::QString) {
        const QString text = Text::trimmed(item.toString());
        // A bare path is returned without going through QUrl, so a % or # in a file name is not
        // read as an escape or a fragment.
        if (text.startsWith(u'/'))
            return text;
        if (!text.startsWith(QLatin1String("file:")))
            return std::nullopt;
        url = QUrl(text);
    } else {
        return std::nullopt;
    }
    // Only files on this computer: a dropped web address is never fetched.
    if (!url.isLocalFile() || url.toLocalFile().isEmpty())
        return std::nullopt;
    return url.toLocalFile();
}

void PictureImport::takeDroppedFile(const DropProvider &provider)
{
    const QVariant item = provider.fileItem.value_or(QVariant());
    // A dropped path may name anything, a slow disk or a pipe included: read it off the main
    // thread (the read refuses what is no regular file).
    runOffMain(
        this,
        [item] {
            // Runs on another thread, so it uses the captured copy of the item and static
            // functions, but no member of this object. The kind starts as NoAddress, which is why
            // the first return sets nothing.
            DroppedRead read;
            const std::optional<QString> path = fileURL(item);
            if (!path)
                return read;
            if (!ImportImageRules::allows(*path)) {
                read.kind = DroppedRead::Kind::Refused;
                return read;
            }
            Files::ReadResult file = Files::readAll(*path, readCap);
            read.kind = file.ok ? DroppedRead::Kind::Read : DroppedRead::Kind::Unreadable;
            read.bytes = std::move(file.bytes);
            return read;
        },
        [this, provider](const DroppedRead &read) {
            // Only NoAddress falls back to the picture bytes. A file that was named but refused or
            // unreadable ends the import, even when the drop carried a picture too.
            switch (read.kind) {
            case DroppedRead::Kind::NoAddress:
                loadDroppedImageData(provider);
                return;
            case DroppedRead::Kind::Refused:
                refuse(QStringLiteral("reject ext"));
                return;
            case DroppedRead::Kind::Unreadable:
                refuse(QStringLiteral("read fail"));
                return;
            case DroppedRead::Kind::Read:
                importImage(read.bytes);
                return;
            }
        });
}

void PictureImport::loadDroppedImageData(const DropProvider &provider)
{
    // The order of the content types decides which picture is used. The first type present is
    // final: if its bytes are empty the import is refused and no further type is tried.
    for (const QString &type : ImportImageTypes::content()) {
        const auto found = provider.pictures.constFind(type);
        if (found == provider.pictures.constEnd())
            continue;
        // The queued call keeps its own copy of the bytes, as the provider may be gone by then.
        // With this object as the context, the call is dropped if the object is destroyed first.
        const QByteArray bytes = found.value();
        // Decoded after the drop has been answered, as the picture arrives.
        QMetaObject::invokeMethod(
            this,
            [this, bytes] {
                if (bytes.isEmpty())
                    refuse(QString());
                else
                    importImage(bytes);
            },
            Qt::QueuedConnection);
        return;
    }
    refuse(QString());
}

void PictureImport::importImage(const QByteArray &data)
{
    if (data.isEmpty()) {
        refuse(QStringLiteral("empty"));
        return;
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage picture = reader.read();
    if (picture.isNull())
        picture = QImage::fromData(data);
    // A null picture measures 0x0, so this test catches failed decoding as well as pictures one
    // pixel wide or high.
    if (picture.width() < 2 || picture.height() < 2) {
        refuse(QStringLiteral("fail bytes=%1").arg(data.size()));
        return;
    }
    // Comes before the solving, so the session already holds the new picture when the solver is
    // called.
    applyStaticImport(picture);
    trace(QStringLiteral("import_image ok %1x%2").arg(picture.width()).arg(picture.height()));
    if (m_solve)
        m_solve(ImportImageRules::solvePrompt);
}

void PictureImport::applyStaticImport(const QImage &picture)
{
    SessionStore &s = store();
    LinkState &link = *s.link();
    HandsState &hands = *s.hands();
    // Must precede orientedForPreview below, which reads this flag: with it set the turn is 0, so
    // an import stays upright even when the setting says 90.
    link.setStaticImportActive(true);
    if (!s.stream().wifiPictureUp() && !s.stream().usbPictureOpen())
        link.setUsingSample(true);

    // The picture is kept as decoded, so a later change of settings starts from it and does not
    // turn or sharpen an already treated one.
    s.picture().pictureSource = picture;
    auto *intake = s.controller<PictureIntake>();
    const QImage shown = intake ? intake->orientedForPreview(picture, true) : picture;
    s.picture().staticImportFrame = shown;
    link.setFrame(shown);
    link.setFrameWidth(shown.width());
    link.setFrameHeight(shown.height());

    if (intake)
        intake->forgetPictureMarks();
    hands.setDraft(std::nullopt);
    s.picture().mouseDrag = false;
    hands.setDrawHidesBoxes(false);

    // A fresh rule-driven engine, so no half-drawn gesture of the live picture carries over.
    GestureEngine fresh(true, false, GestureRules::current());
    // The old engine is replaced as a whole, so its tuning and the clip recorder have to be given
    // to the new one before the move.
    fresh.apply(s.engine().tuning());
    fresh.setClipSink(&s.services().clipRecorder());
    s.engine() = std::move(fresh);
}

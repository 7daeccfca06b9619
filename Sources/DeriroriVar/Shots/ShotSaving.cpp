/*
 * Keeps pictures on disk along two separate paths. A picture from the chat goes through a save
 * panel to writeShot, and the outcome is flashed in the status line; the answer comes by callback,
 * so the open flag and the flash count sit in the store's asks. The current frame is instead
 * encoded as JPEG and put in a record folder by storeShot, without a panel or a flash.
 */
#include "ShotSaving.h"

#include "Imaging/ImageWorkPictures.h"
#include "Lessons/ChatShotIO.h"
#include "Records/DeskFiles.h"
#include "Session/AskTrace.h"
#include "Session/SessionRoutines.h"
#include "Session/SessionStore.h"
#include "Support/Files.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimeZone>

using namespace std::chrono_literals;

ShotSaving::ShotSaving(SessionStore &store)
    : SessionController(store)
{
    // Other features keep pictures in the record folders through here; an empty name means
    // nothing was written.
    connect(&store.events(), &SessionEvents::storeShotRequested, this,
            [this](const QString &folder, const QString &source, QString *name) {
                // A sender that passes no name pointer still gets its picture stored; it just does
                // not learn the name.
                if (const auto written = storeShot(folder, source); written && name)
                    *name = *written;
            });
}

void ShotSaving::presentShotSave(const QByteArray &picture)
{
    SessionPlain::Chat &asks = store().asks();
    if (asks.shotSaveOpen)
        return;
    // Set before the panel is asked for and cleared in its answer, whichever kind comes back, so a
    // second request in between stops at the check above.
    asks.shotSaveOpen = true;
    const ChatShotIO::Kind kind = ChatShotIO::kind(picture);
    // Data that is neither JPEG nor PNG is offered as PNG too, which matches the conversion in
    // writeShot.
    const bool jpeg = kind == ChatShotIO::Kind::Jpeg;
    FilePanels::Request request;
    request.title = ChatShotIO::saveTitle;
    request.button = QStringLiteral("保存");
    request.suggestedName = ChatShotIO::defaultName(kind, store().clock().now(), QTimeZone::systemTimeZone());
    request.filterName = jpeg ? QStringLiteral("JPEG") : QStringLiteral("PNG");
    request.patterns = jpeg ? QStringList{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}
                            : QStringList{QStringLiteral("*.png")};
    QPointer<ShotSaving> self(this);
    // The desktop's panels are reached only once one is asked for: no bus at start-up.
    if (!m_panels)
        m_panels = FilePanels::desktop();
    // The bytes are captured by value: the viewer may show something else or be closed before the
    // answer comes.
    m_panels->save(request, [self, picture](const FilePanels::Answer &answer) {
        if (!self)
            return;
        self->store().asks().shotSaveOpen = false;
        switch (answer.kind) {
        case FilePanels::Answer::Kind::Chosen:
            self->writeShot(picture, answer.path);
            break;
        case FilePanels::Answer::Kind::Cancelled:
            self->flashShotStatus(ChatShotIO::cancelLine);
            break;
        case FilePanels::Answer::Kind::NotShown:
            // Not a cancel: the pupil never saw a panel.
            AskTrace::trace(QStringLiteral("shot save panel fail"));
            self->flashShotStatus(panelFailedLine);
            break;
        }
    });
}

bool ShotSaving::writeShot(const QByteArray &picture, const QString &path)
{
    // What was sent to the model is kept as it was; only other data is made into a PNG.
    std::optional<QByteArray> bytes = picture;
    if (ChatShotIO::kind(picture) == ChatShotIO::Kind::Other)
        bytes = SessionRoutines::pngEncoded(picture);
    // A failed conversion and a failed write end in the same message.
    if (!bytes || !Files::writeAtomically(path, *bytes)) {
        flashShotStatus(ChatShotIO::writeFailedLine);
        return false;
    }
    flashShotStatus(ChatShotIO::savedPrefix + u' ' + QFileInfo(path).fileName());
    return true;
}

void ShotSaving::flashShotStatus(const QString &text)
{
    ChatState &chat = *store().chat();
    const QString before = chat.statusLine();
    const qint64 token = ++store().asks().shotStatusToken;
    chat.setStatusLine(text);
    QPointer<ShotSaving> self(this);
    m_after(2s, this, [self, token, text, before] {
        if (!self)
            return;
        ChatState &chat = *self->store().chat();
        // With flashes numbered 7 and 8, the timer of 7 finds 8 in the store and leaves the line
        // alone. The text test does the same when another message was set without a new number.
        if (self->store().asks().shotStatusToken == token && chat.statusLine() == text)
            chat.setStatusLine(before);
    });
}

std::optional<QString> ShotSaving::storeShot(const QString &folder, const QString &source)
{
    // No frame, a failed encoding and a failed save all give nothing, and only a save that worked
    // leaves a trace.
    const std::optional<QImage> frame = store().link()->frame();
    if (!frame)
        return std::nullopt;
    const std::optional<QByteArray> jpeg = ImageWork::jpeg(*frame, keptQuality);
    if (!jpeg)
        return std::nullopt;
    const std::optional<QString> name = DeskFiles::saveShot(store().root(), *jpeg, folder, source, store().clock().now());
    if (name)
        AskTrace::trace(QStringLiteral("shot %1 %2 bytes=%3").arg(folder, *name).arg(jpeg->size()));
    return name;
}

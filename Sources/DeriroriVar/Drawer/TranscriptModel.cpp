#include "Drawer/TranscriptModel.h"

#include "Drawer/ReplyParts.h"

#include "Chat/ChatPlain.h"
#include "Chat/ChatTailFollow.h"
#include "Lessons/MindMapNodes.h"
#include "Mentor/MentorAnswer.h"
#include "Session/ChatState.h"
#include "Session/SessionStore.h"
#include "Session/VoiceState.h"
#include "Support/SameEnds.h"
#include "Support/Text.h"


#include <QQmlEngine>

#include <array>

namespace {

// Only a change of the text is worth sanitising again; a reveal tick reuses the cache.
ChatTurnMark turnOf(const ChatMessage &m)
{
    ChatTurnMark t;
    t.role = ChatRoles::toString(m.role);
    t.textCount = m.revealCount;
    t.imageBytes = m.image ? m.image->size() : 0;
    // Sizes stand in for character counts: the mark only has to move when these grow.
    t.svgCount = m.svg.size();
    t.pageCount = m.pageURL.size();
    t.reasoningCount = m.reasoning.size();
    t.streaming = m.streaming;
    return t;
}

// The grade strip's chips: "12" stays 12, "2a" at position 4 becomes 5.
QVariantList gradeChipsOf(const ChatMessage &m)
{
    QVariantList chips;
    for (qsizetype i = 0; i < m.gradeItems.size(); ++i) {
        const ChatPlain::GradeItem &item = m.gradeItems[i];
        chips.append(QVariantMap{{QStringLiteral("number"), ChatPlain::gradeNumber(item, i)},
                                 {QStringLiteral("verdict"), ChatPlain::verdictLabel(item.verdict)},
                                 {QStringLiteral("note"), item.note}});
    }
    return chips;
}

QString labelOf(ChatRole role)
{
    switch (role) {
    case ChatRole::User:
        return TranscriptModel::userLabel;
    case ChatRole::Assistant:
        return TranscriptModel::assistantLabel;
    case ChatRole::Parent:
        return MentorAnswer::roleLabel;
    }
    return {};
}

}

TranscriptModel::TranscriptModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

TranscriptModel::~TranscriptModel() = default;

ReplyParts *TranscriptModel::makeParts()
{
    auto *parts = new ReplyParts(this);
    // The bubbles read it; it stays the model's.
    QQmlEngine::setObjectOwnership(parts, QQmlEngine::CppOwnership);
    return parts;
}

ReplyParts *TranscriptModel::partsOf(const Row &row) const
{
    if (!row.parts) {
        // Made for the bubble that reads it: the rows themselves are the model's own.
        row.parts = const_cast<TranscriptModel *>(this)->makeParts();
        (void)row.parts->show(row.sanitized, row.shownCount, row.characters);
    }
    return row.parts;
}

void TranscriptModel::dropParts(Row &row)
{
    // Its bubble may still read it while it goes.
    if (row.parts)
        row.parts->deleteLater();
    row.parts = nullptr;
}

SessionStore *TranscriptModel::session() const
{
    return m_session;
}

void TranscriptModel::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    if (m_session) {
        disconnect(m_session->chat(), nullptr, this, nullptr);
        disconnect(m_session->voice(), nullptr, this, nullptr);
    }
    m_session = session;
    watch();
    sync();
    Q_EMIT sessionChanged();
}

void TranscriptModel::watch()
{
    if (!m_session)
        return;
    ChatState *chat = m_session->chat();
    connect(chat, &ChatState::messageEdited, this, [this](qsizetype row) { editedAt(row); });
    connect(chat, &ChatState::messagesChanged, this, [this] {
        if (std::exchange(m_editSignalled, false))
            return;
        sync();
    });
    connect(chat, &ChatState::followIDChanged, this, [this] {
        const auto now = m_session->chat()->followID();
        flagChanged(std::exchange(m_followed, now), now, FollowedRole);
    });
    const auto reading = [this] {
        const auto now = readingID();
        flagChanged(std::exchange(m_reading, now), now, ReadingRole);
    };
    connect(m_session->voice(), &VoiceState::speakingChanged, this, reading);
    connect(m_session->voice(), &VoiceState::speakingIDChanged, this, reading);
    m_followed = chat->followID();
    m_reading = readingID();
}

std::optional<QUuid> TranscriptModel::readingID() const
{
    if (!m_session || !m_session->voice()->speaking())
        return std::nullopt;
    return m_session->voice()->speakingID();
}

void TranscriptModel::flagChanged(const std::optional<QUuid> &before, const std::optional<QUuid> &now, int role)
{
    if (before == now)
        return;
    for (const auto &id : {before, now}) {
        if (!id)
            continue;
        if (const auto row = rowOf(*id))
            Q_EMIT dataChanged(index(int(*row)), index(int(*row)), {role});
    }
}

void TranscriptModel::fill(Row &row, const ChatMessage &message, const Row *before) const
{
    if (before && before->message.text == message.text) {
        row.sanitized = before->sanitized;
        row.characters = before->characters;
    } else if (const PlainText *made = message.plainMade()) {
        row.sanitized = made->text;
        row.characters = made->characters;
    } else {
        row.sanitized = ChatPlain::sanitize(message.text);
        row.characters = Text::graphemeCount(row.sanitized);
    }
    if (before && before->message.image == message.image) {
        row.picture = before->picture;
    } else {
        row.picture = {};
        if (message.image && !message.image->isEmpty()) {
            QImage decoded = QImage::fromData(*message.image);
            if (!decoded.isNull() && (decoded.width() > pictureWidth || decoded.height() > pictureHeight))
                decoded = decoded.scaled(pictureWidth, pictureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            row.picture = decoded;
        }
    }
    if (before && before->message.svg == message.svg)
        row.drawing = before->drawing;
    else
        row.drawing = message.svg.contains(QLatin1String("<svg")) ? MindMapNodes::overviewSVG(message.svg) : QString();
    // What shows, as ChatMessage::reveal has it, its text kept in parts: a tick moves the
    // revealed end on from where it was instead of counting and gluing the text from the start.
    const bool user = message.role == ChatRole::User;
    row.shown.writing = !user && row.sanitized.isEmpty() && message.streaming && message.revealCount == 0;
    row.shown.cursor = !user && (message.streaming || message.revealCount < row.characters);
    const qsizetype count = user ? row.characters : message.revealCount >= 1 ? message.revealCount : 0;
    // A row just made has no parts yet: its bubble makes them as it first reads them.
    row.bodyMoved = row.parts && row.parts->show(row.sanitized, count, row.characters);
    row.shownCount = count;
    // Whether the text is a failure line reads the whole text: only once per text, not per tick.
    const bool sameText = before && before->message.text == message.text && before->message.role == message.role
        && before->message.streaming == message.streaming;
    if (sameText) {
        row.canRetry = before->canRetry;
        row.offersSettings = before->offersSettings;
        row.answered = before->answered;
    } else {
        const ChatPlain::ReplyKind kind = message.failureLine ? ChatPlain::ReplyKind::Failure : ChatPlain::ReplyKind::Unknown;
        const bool failure =
            message.role == ChatRole::Assistant && !message.streaming && ChatPlain::retryable(message.text, kind);
        // No key, a refused key or an untrusted certificate come back on every retry: the
        // bubble offers the settings page that mends them instead.
        const bool helps = failure && ChatPlain::retryHelps(message.text);
        row.canRetry = helps;
        row.offersSettings = failure && (!helps || message.text.contains(QStringLiteral("换模型")));
        // A line in place of an answer (no key, a refused ask) has no step to go on from and
        // no answer behind it for the tutor.
        row.answered = !(failure && (message.local || message.failureLine));
    }
    row.message = message;
    const std::array<ChatTurnMark, 1> turn{turnOf(message)};
    row.share = ChatTailFollow::mark(turn, false, false);
}

void TranscriptModel::account(const ChatTranscriptMark &share, int sign)
{
    m_total.count += sign * share.count;
    m_total.imageBytes += sign * share.imageBytes;
    m_total.replyMark += sign * share.replyMark;
}

QList<int> TranscriptModel::changedRoles(const Row &was, const Row &now)
{
    const ChatMessage &a = was.message;
    const ChatMessage &b = now.message;
    QList<int> roles;
    const auto add = [&roles](bool changed, std::initializer_list<int> named) {
        if (changed)
            roles.append(QList<int>(named));
    };
    add(a.id != b.id, {MessageIdRole, ReadingRole, FollowedRole, CopiedRole});
    add(a.role != b.role, {SpeakerRole, RoleLabelRole});
    add(a.role != b.role || a.local != b.local || a.modelTag != b.modelTag, {ModelTagRole});
    add(now.bodyMoved, {BodyRole});
    add(was.shown.writing != now.shown.writing, {WritingRole});
    add(was.shown.cursor != now.shown.cursor, {CursorRole});
    add(a.streaming != b.streaming, {StreamingRole});
    add(a.image != b.image, {HasPictureRole, PictureRole, PictureSizeRole});
    add(a.svg != b.svg, {HasDrawingRole, DrawingRole});
    add(a.pageURL != b.pageURL, {PageUrlRole});
    add(was.canRetry != now.canRetry || was.offersSettings != now.offersSettings, {CanRetryRole, OffersModelSettingsRole});
    add(was.answered != now.answered, {AnsweredRole});
    add(a.local != b.local, {LocalRole});
    add(a.gradeSheet != b.gradeSheet, {GradeSheetRole});
    add(a.gradeItems != b.gradeItems, {GradeChipsRole});
    return roles;
}

void TranscriptModel::take(qsizetype at, const ChatMessage &message)
{
    Row &row = *m_rows[at];
    if (row.message == message)
        return;
    // What moved is told against what its parts show.
    (void)partsOf(row);
    const Row before = row;
    fill(row, message, &before);
    account(before.share, -1);
    account(row.share, +1);
    // Only the roles that moved: the bubble's other bindings, its picture and its grade
    // chips, stay as they are while its answer is revealed.
    const QList<int> roles = changedRoles(before, row);
    if (!roles.isEmpty())
        Q_EMIT dataChanged(index(int(at)), index(int(at)), roles);
    if (before.share != row.share && !m_syncing)
        Q_EMIT markChanged();
}

void TranscriptModel::editedAt(qsizetype row)
{
    m_editSignalled = true;
    const QList<ChatMessage> &messages = m_session->chat()->messages();
    if (row < 0 || row >= m_rows.size() || row >= messages.size() || m_rows[row]->message.id != messages[row].id) {
        // Rows out of step with the list: catch up with the whole of it.
        m_editSignalled = false;
        sync();
        m_editSignalled = true;
        return;
    }
    take(row, messages[row]);
}

void TranscriptModel::sync(bool continuing)
{
    const QList<ChatMessage> next = m_session ? m_session->chat()->messages() : QList<ChatMessage>();
    const qsizetype before = m_rows.size();
    const auto [head, tail] = sameEnds(next, m_rows, [](const ChatMessage &m, const std::shared_ptr<Row> &row) {
        return row->message.id == m.id;
    });

    const ChatTranscriptMark was = m_total;
    m_syncing = true;
    if (before - tail > head) {
        beginRemoveRows({}, int(head), int(before - tail - 1));
        for (qsizetype i = head; i < before - tail; ++i) {
            account(m_rows[i]->share, -1);
            dropParts(*m_rows[i]);
        }
        m_rows.remove(head, before - tail - head);
        endRemoveRows();
    }
    if (const qsizetype missing = next.size() - tail - head; missing > 0) {
        // Thousands at once (questions held at the last quit) come in slices, the newest first,
        // one per turn of the event loop: the drawer shows its end at once and the window
        // answers between them. What is left is found again by the next pass.
        const qsizetype count = std::min(missing, rowsPerPass);
        const qsizetype from = next.size() - tail - count;
        beginInsertRows({}, int(head), int(head + count - 1));
        // Room for all of them at once, and the rows after them moved once.
        m_rows.reserve(next.size());
        m_rows.insert(head, count, nullptr);
        for (qsizetype k = 0; k < count; ++k) {
            auto row = std::make_shared<Row>(next[from + k]);
            fill(*row, next[from + k], nullptr);
            account(row->share, +1);
            m_rows[head + k] = std::move(row);
        }
        endInsertRows();
        if (count < missing && !m_passQueued) {
            m_passQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_passQueued = false;
                    sync(true);
                },
                Qt::QueuedConnection);
        }
    }
    // Rows kept on either side may have changed in place; the rows still to come stand
    // between the two sides.
    for (qsizetype i = 0; i < head; ++i)
        take(i, next[i]);
    const qsizetype behind = next.size() - m_rows.size();
    for (qsizetype i = next.size() - tail; i < next.size(); ++i)
        take(i - behind, next[i]);
    m_syncing = false;
    if (before != m_rows.size())
        Q_EMIT countChanged();
    // Between the first pass and the last only older rows came: the view stays where it is.
    if (was != m_total && !(continuing && m_passQueued))
        Q_EMIT markChanged();
    if (!m_copied.isEmpty()) {
        m_copied.intersect([this] {
            QSet<QUuid> ids;
            for (const auto &row : std::as_const(m_rows))
                ids.insert(row->message.id);
            return ids;
        }());
    }
}

std::optional<qsizetype> TranscriptModel::rowOf(const QUuid &id) const
{
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (m_rows[i]->message.id == id)
            return i;
    }
    return std::nullopt;
}

int TranscriptModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = *m_rows[index.row()];
    const ChatMessage &m = row.message;
    const bool assistant = m.role == ChatRole::Assistant;
    switch (role) {
    case MessageIdRole:
        return m.id.toString(QUuid::WithoutBraces);
    case SpeakerRole:
        return ChatRoles::toString(m.role);
    case RoleLabelRole:
        return labelOf(m.role);
    case ModelTagRole:
        return assistant && !m.local ? m.modelTag : QString();
    case BodyRole:
        return partsOf(row)->whole();
    case PartsRole:
        return QVariant::fromValue(partsOf(row));
    case WritingRole:
        return row.shown.writing;
    case CursorRole:
        return row.shown.cursor;
    case StreamingRole:
        return m.streaming;
    case HasPictureRole:
        return !row.picture.isNull();
    case PictureRole:
        return row.picture;
    case PictureSizeRole:
        return row.picture.size();
    case HasDrawingRole:
        return m.svg.contains(QLatin1String("<svg"));
    case DrawingRole:
        return row.drawing;
    case PageUrlRole:
        return m.pageURL;
    case AnsweredRole:
        return row.answered;
    case CanRetryRole:
        return row.canRetry;
    case OffersModelSettingsRole:
        return row.offersSettings;
    case LocalRole:
        return m.local;
    case GradeSheetRole:
        return m.gradeSheet;
    case ReadingRole:
        return m_reading == m.id;
    case FollowedRole:
        return m_followed == m.id;
    case CopiedRole:
        return m_copied.contains(m.id);
    case GradeChipsRole:
        return gradeChipsOf(m);
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const
{
    return {
        {MessageIdRole, "messageId"},
        {SpeakerRole, "speaker"},
        {RoleLabelRole, "roleLabel"},
        {ModelTagRole, "modelTag"},
        {BodyRole, "body"},
        {PartsRole, "parts"},
        {WritingRole, "writing"},
        {CursorRole, "cursor"},
        {StreamingRole, "streaming"},
        {HasPictureRole, "hasPicture"},
        {PictureRole, "picture"},
        {PictureSizeRole, "pictureSize"},
        {HasDrawingRole, "hasDrawing"},
        {DrawingRole, "drawing"},
        {PageUrlRole, "pageUrl"},
        {CanRetryRole, "canRetry"},
        {AnsweredRole, "answered"},
        {OffersModelSettingsRole, "offersModelSettings"},
        {LocalRole, "local"},
        {GradeSheetRole, "gradeSheet"},
        {ReadingRole, "reading"},
        {FollowedRole, "followed"},
        {CopiedRole, "copied"},
        {GradeChipsRole, "gradeChips"},
    };
}

ChatTranscriptMark TranscriptModel::mark(bool solving, bool open) const
{
    ChatTranscriptMark m = m_total;
    m.solving = solving;
    m.open = open;
    return m;
}

const ChatMessage *TranscriptModel::message(const QUuid &id) const
{
    const auto row = rowOf(id);
    return row ? &m_rows[*row]->message : nullptr;
}

QString TranscriptModel::plainText(const QUuid &id) const
{
    const auto row = rowOf(id);
    return row ? m_rows[*row]->sanitized : QString();
}

void TranscriptModel::setCopied(const QUuid &id, bool copied)
{
    if (m_copied.contains(id) == copied)
        return;
    if (copied)
        m_copied.insert(id);
    else
        m_copied.remove(id);
    if (const auto row = rowOf(id))
        Q_EMIT dataChanged(index(int(*row)), index(int(*row)), {CopiedRole});
}

// Compiled here, where the types its properties name are complete.
#include "moc_TranscriptModel.cpp"

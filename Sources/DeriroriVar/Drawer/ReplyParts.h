#pragma once
#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// A bubble's shown text in parts, so that a long reply costs a reveal tick what a short one
// does: the revealed text is cut at paragraph ends into parts of about `partLength` characters
// that no longer change (the rows, each drawn by a text item of its own), and the growing rest
// after them (`tail`), the only text a tick touches. Where the cuts fall depends on the text
// alone, never on how fast it was revealed. Each part is glued for drawing (fractions do not
// break); the parts joined by line feeds, then the tail, are the glued revealed text.
//
// A tick moves the revealed end on from where it stood, by the characters it adds; only a
// text that changed before that end (a streamed answer sanitised anew) is walked again, and
// only from where it changed: parts before that stay.
class ReplyParts : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transcript for each bubble")
    Q_PROPERTY(QString tail READ tail NOTIFY tailChanged)
public:
    enum Role { TextRole = Qt::UserRole + 1 };
    // A part closes at the first paragraph end this many UTF-16 units past its start; a
    // paragraph that runs on four times as long is cut after a sentence, else where it stands.
    static constexpr qsizetype partLength = 4000;

    using QAbstractListModel::QAbstractListModel;

    // Shows the first `count` characters (grapheme clusters) of `sanitized`, which has
    // `characters` in all. True when what shows changed.
    bool show(const QString &sanitized, qsizetype count, qsizetype characters);

    [[nodiscard]] QString tail() const { return m_tail; }
    [[nodiscard]] const QStringList &parts() const { return m_parts; }
    // The glued revealed text as one: the parts and the tail.
    [[nodiscard]] QString whole() const;

    // The height a part takes in a plain text editor of that width, font and line spacing,
    // without laying it out on screen; kept until one of them changes.
    Q_INVOKABLE double partHeight(int row, double width, const QFont &font, double spacing) const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void tailChanged();

private:
    // Where the part starting at `from` closes (its last character's end, before the line
    // feed that ends it), or -1 while the revealed text up to `end` does not close it yet.
    [[nodiscard]] qsizetype closeOf(qsizetype from, qsizetype end) const;
    // The position `n` characters past `from` (a character boundary) in the text.
    [[nodiscard]] qsizetype advance(qsizetype from, qsizetype n) const;
    // Back to the parts that still stand as they were in a text that changed from `changed` on.
    void keepBefore(qsizetype changed);

    QString m_text;           // the sanitised text last shown from
    qsizetype m_end = 0;      // the revealed end in it
    qsizetype m_count = 0;    // characters up to m_end
    QStringList m_parts;      // glued
    QList<qsizetype> m_starts; // where each part starts in m_text
    QList<qsizetype> m_startCounts; // characters before each part
    qsizetype m_sealed = 0;   // where the tail starts in m_text
    qsizetype m_sealedCount = 0;
    QString m_tail;

    struct Measured {
        double width = -1;
        QFont font;
        double spacing = -1;
        QList<double> heights;
    };
    mutable Measured m_measured;
};

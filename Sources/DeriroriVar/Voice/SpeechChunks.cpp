/*
 * Cuts a text into short pieces for reading aloud. speakChunks() first splits it into sentences,
 * sends each through splitLongChunk() and then joins tiny pieces to the chunk before. Lengths
 * count graphemes, not UTF-16 units, so a cut never falls inside a user-perceived character.
 */
#include "SpeechChunks.h"

#include "Support/Text.h"

namespace {

QString joined(const QStringList &chars, qsizetype from, qsizetype count = -1)
{
    return chars.mid(from, count).join(QString());
}

bool isSoftBreak(const QString &c)
{
    static const QString soft = QStringLiteral("，、：,:；; ");
    return c.size() == 1 && soft.contains(c.at(0));
}

} // namespace

namespace SpeechChunks {

QStringList splitLongChunk(const QString &text, int maxLen)
{
    const QString whole = Text::trimmed(text);
    if (whole.isEmpty())
        return {};
    QStringList rest = Text::graphemes(whole);
    // The lower bound also keeps the loop below finite: with maxLen 0 it would cut nothing off and
    // never end.
    if (maxLen <= 3 || rest.size() <= maxLen)
        return {whole};
    QStringList pieces;
    while (rest.size() > maxLen) {
        // With maxLen 5, "一二，三四五六" breaks after the comma at index 2, so cut is 3 and the pieces
        // are "一二，" and "三四五六".
        qsizetype cut = maxLen;
        // A break at the very first character would leave an empty piece: it does not count.
        for (qsizetype i = maxLen - 1; i >= 1; --i) {
            if (isSoftBreak(rest.at(i))) {
                cut = i + 1;
                break;
            }
        }
        QString piece = Text::trimmed(joined(rest, 0, cut));
        if (piece.isEmpty()) {
            piece = joined(rest, 0, maxLen);
            cut = maxLen;
        }
        pieces.append(piece);
        rest = Text::graphemes(Text::trimmed(joined(rest, cut)));
    }
    if (!rest.isEmpty())
        pieces.append(joined(rest, 0));
    return pieces.isEmpty() ? QStringList{whole} : pieces;
}

QStringList speakChunks(const QString &text)
{
    const QString whole = Text::trimmed(text);
    if (whole.isEmpty())
        return {};
    static const QString enders = QStringLiteral("。！？!?\n");
    QStringList sentences;
    QString sentence;
    for (const QChar c : whole) {
        sentence.append(c);
        if (enders.contains(c)) {
            // In "真的？！" the second mark becomes a sentence of its own, which the joining below
            // puts back.
            if (const QString s = Text::trimmed(sentence); !s.isEmpty())
                sentences.append(s);
            sentence.clear();
        }
    }
    if (const QString s = Text::trimmed(sentence); !s.isEmpty())
        sentences.append(s);
    if (sentences.isEmpty())
        sentences.append(whole);

    QStringList chunks;
    for (const QString &s : std::as_const(sentences)) {
        for (const QString &raw : splitLongChunk(s, chunkLength)) {
            const QString piece = Text::trimmed(raw);
            if (piece.isEmpty())
                continue;
            // Joining comes after the cutting, so a chunk can outgrow chunkLength: a 22-character
            // sentence followed by "对！" gives 24. A short first piece has nothing to join and
            // stands alone.
            if (!chunks.isEmpty() && Text::graphemeCount(piece) <= 2)
                chunks.last().append(piece);
            else
                chunks.append(piece);
        }
    }
    return chunks.isEmpty() ? QStringList{whole} : chunks;
}

} // namespace SpeechChunks

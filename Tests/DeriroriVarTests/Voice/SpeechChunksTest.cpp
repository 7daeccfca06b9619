/*
 * Checks how an answer is cut into pieces for speaking. splitLongChunk cuts one text at a length
 * limit and prefers soft breaks; speakChunks cuts at sentence ends, applies the limit of 22 to
 * long sentences and joins tiny tails to the piece before. The last test checks on a realistic
 * answer that the pieces put together give the text back.
 */
#include "Support/Printers.h"
#include "Voice/SpeechChunks.h"

#include <gtest/gtest.h>

namespace {

// n characters of filler, so lengths read at a glance.
QString chars(int n, QChar c = u'字')
{
    return QString(n, c);
}

} // namespace

TEST(SpeechChunks, SplitLongChunkCutsAtTheLastSoftBreakThatFits)
{
    struct Case {
        const char *name;
        QString text;
        int maxLen;
        QStringList expected;
    };
    const QString commaAt10 = chars(9) + u'，' + chars(20);
    // The cut goes after the last soft break within the limit: with breaks at characters 6 and 12
    // and a limit of 22, the first piece has 12 characters. Without a usable break it falls after
    // 22. A limit as small as 3 switches cutting off.
    const Case cases[] = {
        {"empty", "  \n ", 22, {}},
        {"short stays whole, trimmed", " 你好 ", 22, {"你好"}},
        {"exactly the limit", chars(22), 22, {chars(22)}},
        {"comma at the 10th of 30: 10 and 20", commaAt10, 22, {chars(9) + u'，', chars(20)}},
        {"no soft break: cut after 22", chars(30), 22, {chars(22), chars(8)}},
        {"maxLen 3 keeps it whole", chars(30), 3, {chars(30)}},
        {"the last of several breaks", chars(5) + u'、' + chars(5) + u'；' + chars(20), 22,
         {chars(5) + u'、' + chars(5) + u'；', chars(20)}},
        {"a break at the first character does not count", u'，' + chars(30), 22, {u'，' + chars(21), chars(9)}},
        {"a blank break is trimmed off the piece", chars(10) + u' ' + chars(20), 22, {chars(10), chars(20)}},
        {"long runs keep cutting", chars(50), 22, {chars(22), chars(22), chars(6)}},
        // One emoji with a skin tone is one character, though four UTF-16 units.
        {"characters are graphemes", QString("👍🏽").repeated(23), 22, {QString("👍🏽").repeated(22), "👍🏽"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeechChunks::splitLongChunk(c.text, c.maxLen), c.expected);
    }
}

TEST(SpeechChunks, SpeakChunksCutsSentencesAndKeepsTinyTailsWithTheirChunk)
{
    struct Case {
        const char *name;
        QString text;
        QStringList expected;
    };
    // A two-character tail such as 对！ joins the chunk before it, but 好。 at the very start has none
    // before it and stays alone. White space at a join is lost.
    const Case cases[] = {
        {"empty", " \n\t", {}},
        {"two characters join the sentence before", "你好。对！", {"你好。对！"}},
        {"each sentence a chunk", "今天天气很好。我们去公园吧！", {"今天天气很好。", "我们去公园吧！"}},
        {"line feeds end sentences", "第一行\n第二行", {"第一行", "第二行"}},
        {"ascii enders too; a 2-character tail joins", "Yes! Really? 好的", {"Yes!", "Really?好的"}},
        {"a long sentence is cut at 22", chars(30) + u'。', {chars(22), chars(8) + u'。'}},
        {"a tiny first piece stays its own chunk", "好。" + chars(5) + u'。', {"好。", chars(5) + u'。'}},
        {"no ender", "没有句号的一句话", {"没有句号的一句话"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeechChunks::speakChunks(c.text), c.expected);
    }
}

TEST(SpeechChunks, NoChunkIsLongerThanTheLimitAndNothingIsLost)
{
    const QString answer = QStringLiteral("解：设这个数为x，根据题意可得方程2x+3=11，所以2x=8，x=4。答：这个数是4。"
                                          "检查一下：把x=4代入原方程，左边等于2乘4加3等于11，右边等于11，所以答案正确！");
    const QStringList chunks = SpeechChunks::speakChunks(answer);
    QString rejoined;
    for (const QString &c : chunks) {
        EXPECT_LE(c.size(), SpeechChunks::chunkLength + 2) << c.toStdString(); // a merged 2-character tail
        rejoined += c;
    }
    // Chunks may lose spaces, as "Really? 好的" does above, so spaces are left out of the
    // comparison.
    QString squeezed = answer;
    squeezed.remove(u' ');
    EXPECT_EQ(rejoined, squeezed);
}

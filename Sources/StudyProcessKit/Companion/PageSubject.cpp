#include "PageSubject.h"

#include "Support/Text.h"

#include <QStringList>
#include <QStringView>

namespace {

struct Subject {
    const char *name;
    QStringList keywords;
};

QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *w : list)
        out << QString::fromUtf8(w);
    return out;
}

const QList<Subject> &table()
{
    static const QList<Subject> subjects{
        {"数学", words({"方程", "函数", "计算", "应用题", "几何", "面积", "周长", "分数", "小数", "三角形", "正方形",
                       "长方形", "圆周", "半径", "解：", "求出", "求值", "求证", "已知", "证明", "比例", "百分"})},
        {"语文", words({"古诗", "文言文", "阅读", "作文", "拼音", "词语", "句子", "修辞", "课文", "生字", "段落",
                       "作者", "默写", "标点", "诗句", "短文", "理解"})},
        {"物理", words({"速度", "电流", "电压", "电阻", "牛顿", "压强", "浮力", "功率", "质量", "密度", "光的", "力的"})},
        {"化学", words({"化学", "元素", "溶液", "反应", "离子", "酸", "碱", "氧化", "化合物", "原子"})},
        {"生物", words({"细胞", "光合", "遗传", "生态", "植物", "动物", "基因"})},
        {"历史", words({"朝代", "战争", "革命", "皇帝", "历史", "公元", "年代"})},
        {"地理", words({"气候", "地形", "经纬", "人口", "河流", "地图", "海拔"})},
    };
    return subjects;
}

const QString &mathSymbols()
{
    static const QString symbols = QString::fromUtf8("+-×÷=＝<>＜＞()（）%");
    return symbols;
}

// Occurrences scanned from the start, each one skipped whole.
int occurrences(const QString &text, const QString &word)
{
    int count = 0;
    qsizetype from = 0;
    while ((from = text.indexOf(word, from)) >= 0) {
        ++count;
        from += word.size();
    }
    return count;
}

} // namespace

namespace PageSubject {

QString guess(const QString &raw)
{
    const QString text = Text::trimmed(raw);
    const qsizetype characters = Text::graphemeCount(text);
    if (characters < 6)
        return {};
    int latin = 0;
    int chinese = 0;
    int mathy = 0;
    for (const char32_t c : text.toUcs4()) {
        if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'))
            ++latin;
        else if (c >= 0x4E00 && c <= 0x9FFF)
            ++chinese;
        if ((c >= U'0' && c <= U'9') || (c <= 0xFFFF && mathSymbols().contains(QChar(char16_t(c)))))
            ++mathy;
    }
    if (latin >= 12 && 3 * chinese < latin)
        return QStringLiteral("英语");
    QList<int> scores;
    for (const Subject &s : table()) {
        int score = 0;
        for (const QString &w : s.keywords)
            score += occurrences(text, w);
        scores << score;
    }
    if (mathy >= 12 && double(mathy) > double(characters) / 4.0)
        scores[0] += 3;
    int best = 0;
    for (int i = 1; i < scores.size(); ++i) {
        if (scores[i] > scores[best])
            best = i;
    }
    if (scores[best] < 2)
        return {};
    return QString::fromUtf8(table().at(best).name);
}

} // namespace PageSubject

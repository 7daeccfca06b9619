#include "DialogSkills.h"

#include "Chat/LLMDefaults.h"
#include "Services/CapabilityProbes.h"
#include "Support/HttpClient.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace DialogSkills {
namespace {

// The vendors' published key prefixes.
const QString anthropicPrefix = QStringLiteral("sk-ant-");
const QString commonPrefix = QStringLiteral("sk-");
const QStringList knownPrefixes{anthropicPrefix,          QStringLiteral("sk-or-"), QStringLiteral("sk-proj-"),
                                commonPrefix,             QStringLiteral("AIza"),   QStringLiteral("xai-"),
                                QStringLiteral("hf_"),    QStringLiteral("gsk_"),   QStringLiteral("pplx-"),
                                QStringLiteral("nvapi-")};

constexpr int listTimeoutMs = 8000;
// A model list is a few hundred entries; anything far larger is not one.
constexpr qint64 listCapBytes = 16 * 1024 * 1024;

bool hasUnsendable(const QString &key)
{
    for (QChar c : key) {
        const auto cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

SetupOutcome refused(const QString &message)
{
    SetupOutcome out;
    out.message = message;
    return out;
}

// The vendors whose published prefix the (trimmed) key carries: those with a prefix of four
// characters or more, else every vendor of the common "sk-" (Anthropic's keys excepted).
QList<Provider> prefixVendors(const QString &t)
{
    QList<Provider> found;
    for (const Provider &p : providers())
        if (std::any_of(p.prefixes.begin(), p.prefixes.end(),
                        [&](const QString &prefix) { return prefix.size() >= 4 && t.startsWith(prefix); }))
            found << p;
    if (found.isEmpty() && !t.startsWith(anthropicPrefix) && t.startsWith(commonPrefix))
        for (const Provider &p : providers())
            if (p.prefixes.contains(commonPrefix))
                found << p;
    return found;
}

} // namespace

const QList<Provider> &providers()
{
    static const QList<Provider> list{
        {QStringLiteral("openrouter"), QStringLiteral("OpenRouter"), QStringLiteral("https://openrouter.ai/api/v1"),
         {QStringLiteral("sk-or-")}, {QStringLiteral("deepseek/deepseek-chat"), QStringLiteral("openai/gpt-4o-mini")}},
        {QStringLiteral("deepseek"), QStringLiteral("DeepSeek"), QStringLiteral("https://") + LLMDefaults::deepSeekHost,
         {commonPrefix}, {QStringLiteral("deepseek-chat"), QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-v4-pro")}},
        {QStringLiteral("dashscope"), QStringLiteral("通义千问"), QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"),
         {commonPrefix}, {QStringLiteral("qwen-plus"), QStringLiteral("qwen-turbo"), QStringLiteral("qwen-max")}},
        {QStringLiteral("moonshot"), QStringLiteral("Kimi"), QStringLiteral("https://api.moonshot.cn/v1"),
         {commonPrefix}, {QStringLiteral("kimi-latest"), QStringLiteral("moonshot-v1-8k")}},
        {QStringLiteral("siliconflow"), QStringLiteral("硅基流动"), QStringLiteral("https://api.siliconflow.cn/v1"),
         {commonPrefix}, {QStringLiteral("deepseek-ai/DeepSeek-V3"), QStringLiteral("Qwen/Qwen2.5-72B-Instruct")}},
        {QStringLiteral("openai"), QStringLiteral("OpenAI"), QStringLiteral("https://api.openai.com/v1"),
         {QStringLiteral("sk-proj-"), commonPrefix},
         {QStringLiteral("gpt-4o-mini"), QStringLiteral("gpt-4.1-mini"), QStringLiteral("gpt-4o")}},
        {QStringLiteral("xai"), QStringLiteral("xAI"), QStringLiteral("https://api.x.ai/v1"),
         {QStringLiteral("xai-")}, {QStringLiteral("grok-3-mini"), QStringLiteral("grok-3")}},
        {QStringLiteral("groq"), QStringLiteral("Groq"), QStringLiteral("https://api.groq.com/openai/v1"),
         {QStringLiteral("gsk_")}, {QStringLiteral("llama-3.3-70b-versatile")}},
        {QStringLiteral("gemini"), QStringLiteral("Gemini"), QStringLiteral("https://generativelanguage.googleapis.com/v1beta/openai"),
         {QStringLiteral("AIza")}, {QStringLiteral("gemini-2.0-flash"), QStringLiteral("gemini-1.5-flash")}},
        {QStringLiteral("zhipu"), QStringLiteral("智谱"), QStringLiteral("https://open.bigmodel.cn/api/paas/v4"),
         {QString()}, {QStringLiteral("glm-4-flash"), QStringLiteral("glm-4-plus"), QStringLiteral("glm-4")}},
    };
    return list;
}

std::optional<Provider> provider(const QString &id)
{
    for (const Provider &p : providers())
        if (p.id == id)
            return p;
    return std::nullopt;
}

const QRegularExpression &known()
{
    static const QRegularExpression re = [] {
        QStringList escaped;
        for (const QString &p : knownPrefixes)
            escaped << QRegularExpression::escape(p);
        return QRegularExpression(QStringLiteral("(?:") + escaped.join(u'|') + QStringLiteral(")[A-Za-z0-9_-]{16,}"));
    }();
    return re;
}

const QRegularExpression &generic()
{
    // The whole run of token characters, never a part of it, with no full stop at either end.
    static const QRegularExpression re(
        QStringLiteral("(?<![A-Za-z0-9_.-])[A-Za-z0-9_-][A-Za-z0-9_.-]{22,}(?<!\\.)(?![A-Za-z0-9_.-])"));
    return re;
}

const QRegularExpression &notChat()
{
    static const QRegularExpression re(
        QStringLiteral("embed|whisper|tts|audio|image|dall|rerank|moderation|speech|vision-preview|realtime|transcribe"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool looksRandom(const QString &token)
{
    if (Text::graphemeCount(token) < 24)
        return false;
    int letters = 0;
    int digits = 0;
    QSet<uint> distinct;
    for (const uint c : token.toUcs4()) {
        if (QChar::isLetter(c))
            ++letters;
        else if (QChar::isNumber(c))
            ++digits;
        distinct.insert(c);
    }
    return letters >= 4 && digits >= 3 && distinct.size() >= 10 && token.count(u'.') <= 1;
}

QString maskTail(const QString &key)
{
    if (Text::graphemeCount(key) < 12)
        return QStringLiteral("****");
    return Text::graphemePrefix(key, 3) + QStringLiteral("…") + Text::graphemeSuffix(key, 4);
}

QString placeholder(int n)
{
    return QStringLiteral("‹密钥#") + QString::number(n) + QStringLiteral("›");
}

QList<KeySpan> findKeys(const QString &text)
{
    QList<KeySpan> kept;
    const auto overlaps = [&kept](const KeySpan &span) {
        return std::any_of(kept.begin(), kept.end(), [&](const KeySpan &k) {
            return span.start < k.start + k.length && k.start < span.start + span.length;
        });
    };
    for (auto it = known().globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        kept.append({m.capturedStart(), m.capturedLength()});
    }
    for (auto it = generic().globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const KeySpan span{m.capturedStart(), m.capturedLength()};
        if (!overlaps(span) && looksRandom(m.captured()))
            kept.append(span);
    }
    // A key found once is hidden wherever its text comes again, also inside a longer run that
    // did not count as a key by itself.
    const QList<KeySpan> found = kept;
    for (const KeySpan &span : found) {
        const QString key = text.mid(span.start, span.length);
        for (qsizetype at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
            const KeySpan again{at, key.size()};
            if (!overlaps(again))
                kept.append(again);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const KeySpan &a, const KeySpan &b) { return a.start < b.start; });
    return kept;
}

QString keyPrefix(const QString &key)
{
    // Longest first, so "sk-proj-" wins over "sk-".
    QString best;
    for (const QString &p : knownPrefixes)
        if (key.startsWith(p) && p.size() > best.size())
            best = p;
    return best;
}

KeyScan scanKeys(const QString &text)
{
    const QList<KeySpan> spans = findKeys(text);
    if (spans.isEmpty())
        return KeyScan{text, text, {}};
    KeyScan out;
    qsizetype cursor = 0;
    for (const KeySpan &span : spans) {
        const QString between = text.mid(cursor, span.start - cursor);
        const QString key = text.mid(span.start, span.length);
        out.keys << key;
        out.display += between + maskTail(key);
        out.outbound += between + placeholder(int(out.keys.size()));
        cursor = span.start + span.length;
    }
    out.display += text.mid(cursor);
    out.outbound += text.mid(cursor);
    return out;
}

bool needsVendorChoice(const QString &key)
{
    const QString t = Text::trimmedBlanks(key);
    if (std::none_of(knownPrefixes.begin(), knownPrefixes.end(), [&](const QString &p) { return t.startsWith(p); }))
        return true;
    return prefixVendors(t).size() > 1;
}

QString rejectedLine(const QString &vendorName)
{
    return QStringLiteral("这把 Key 没有通过：") + vendorName + QStringLiteral(" 没有接受它，请检查是否复制完整、是否还有余额");
}

bool sameBase(const QString &a, const QString &b)
{
    const auto bare = [](const QString &base) {
        QString t = Text::trimmed(base);
        while (t.endsWith(u'/'))
            t.chop(1);
        return t;
    };
    const QString left = bare(a);
    return !left.isEmpty() && QString::compare(left, bare(b), Qt::CaseInsensitive) == 0;
}

QString pickedVendor(const QString &modelBase)
{
    for (const Provider &p : providers())
        if (sameBase(modelBase, p.base))
            return p.id;
    return {};
}

QList<Provider> keyCandidates(const QString &key, const QString &chosenId)
{
    const QString t = Text::trimmedBlanks(key);
    const QList<Provider> found = prefixVendors(t);
    if (found.size() == 1)
        return found;
    // A prefix several vendors share, or none at all: only the vendor the pupil picked ever
    // sees the key, and for a shared prefix only one of those that issue it.
    if (found.size() > 1) {
        for (const Provider &p : found)
            if (p.id == chosenId)
                return {p};
        return {};
    }
    if (needsVendorChoice(t))
        if (const auto chosen = provider(chosenId))
            return {*chosen};
    return {};
}

std::optional<QString> chooseModel(const Provider &provider, const QStringList &models)
{
    for (const QString &wanted : provider.prefer)
        for (const QString &model : models)
            if (model.toLower() == wanted.toLower())
                return model;
    for (const QString &model : models)
        if (!notChat().match(model).hasMatch())
            return model;
    return std::nullopt;
}

QCoro::Task<std::optional<QStringList>> listModels(const HttpClient &http, QString base, QString key)
{
    // The same address rule as the desk's other probes: http or https with a host, else nothing.
    const auto address = CapabilityProbes::probeAddress(base, QStringLiteral("/models"));
    if (!address)
        co_return std::nullopt;
    const QString token = Text::trimmedBlanks(key);
    // Line and paragraph separators pass the client's byte screening, so the key is checked here.
    if (token.isEmpty() || hasUnsendable(token))
        co_return std::nullopt;

    HttpClient::Request request;
    request.url = QUrl(*address);
    request.timeoutMs = listTimeoutMs;
    request.bodyCap = listCapBytes;
    // The bearer header keeps redirects within the vendor's origin.
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()}, {"Accept", "application/json"}};
    const HttpClient::Outcome reply = co_await http.send(request);
    if (!reply.status || *reply.status < 200 || *reply.status > 299)
        co_return std::nullopt;
    co_return parseModelList(reply.body);
}

std::optional<QStringList> parseModelList(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    if (!data.isArray())
        return std::nullopt;
    QStringList ids;
    for (const QJsonValue &item : data.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        const QJsonValue id = item.toObject().value(QStringLiteral("id"));
        if (id.isString() && !id.toString().isEmpty())
            ids << id.toString();
    }
    if (ids.isEmpty())
        return std::nullopt;
    return ids;
}

QCoro::Task<SetupOutcome> probeKey(QString key, ModelLister lister, QString chosenId)
{
    if (hasUnsendable(Text::trimmedBlanks(key)))
        co_return refused(unreadableKeyLine);
    const QList<Provider> candidates = keyCandidates(key, chosenId);
    if (candidates.isEmpty())
        co_return refused(needsVendorChoice(key) ? pickVendorLine : unsupportedLine);
    // One vendor at a time, never in parallel.
    for (const Provider &p : candidates) {
        if (!lister) // no way to ask counts as every vendor saying no
            break;
        const std::optional<QStringList> models = co_await lister(p.base, key);
        if (!models || models->isEmpty())
            continue;
        const auto model = chooseModel(p, *models);
        if (!model)
            co_return refused(p.name + QStringLiteral(" 接受了这把 Key，但没有返回可用的对话模型"));
        SetupOutcome ok;
        ok.ok = true;
        ok.message = QStringLiteral("已切换到 ") + p.name + QStringLiteral("（你的 Key，模型 ") + *model
            + QStringLiteral("）。说「换回去」可撤销");
        ok.provider = p.name;
        ok.providerId = p.id;
        ok.base = p.base;
        ok.model = *model;
        co_return ok;
    }
    // keyCandidates gives at most one vendor, and the line names the one that was asked.
    co_return refused(rejectedLine(candidates.first().name));
}

} // namespace DialogSkills

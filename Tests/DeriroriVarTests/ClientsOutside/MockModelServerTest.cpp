#include "../Clients/ModelKit.h"

#include "Support/Printers.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// An OpenAI-compatible mock server that no one here wrote (@dwmkerr/mock-llm, installed by
// tools/mockllm), on a free loopback port, answering by the rules below: a streamed answer in
// 4-character pieces that ends with a rating line, an echo for non-streamed calls, 401 for any
// other key, a model list, a path whose chat answers 405, and 404 for everything else.
const char *rules = R"(streaming:
  chunkSize: 4
  chunkIntervalMs: 5
rules:
  - path: "^/v1/chat/completions$"
    method: "POST"
    match: "@"
    response:
      status: 200
      content: |
        {"id":"c1","object":"chat.completion","model":"{{jmes request body.model}}","choices":[{"message":{"role":"assistant","content":"先看题目，再列式：3 + 4 = 7。\n<<crop q=0.7 complete=1 issues=blurry,rotated>>"},"finish_reason":"stop"}]}
  - path: "^/v1/chat/completions$"
    method: "POST"
    match: "body.stream == `false`"
    response:
      status: 200
      content: |
        {"id":"c2","object":"chat.completion","model":"{{jmes request body.model}}","choices":[{"message":{"role":"assistant","content":"echo: {{jmes request body.messages[-1].content}}"},"finish_reason":"stop"}]}
  - path: "^/v1/chat/completions$"
    match: "headers.authorization != 'Bearer sk-mock'"
    response:
      status: 401
      content: '{"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}}'
  - path: "^/v1/models$"
    method: "GET"
    response:
      status: 200
      content: '{"object":"list","data":[{"id":"mock-chat","object":"model"}]}'
  - path: "^/alt/v1/chat/completions$"
    response:
      status: 405
      content: '{"error":{"message":"method not allowed"}}'
  - path: "^/alt/v1/models$"
    method: "GET"
    response:
      status: 200
      content: '{"object":"list","data":[{"id":"mock-chat","object":"model"}]}'
)";

// Where tools/mockllm/prepare.sh installed the server: read once at start, before any test
// moves HOME and XDG_CACHE_HOME into its throwaway home.
QString installedAt()
{
    QString cache = qEnvironmentVariable("VOZE_TOOLS_DIR");
    if (cache.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
        cache = (xdg.isEmpty() ? qEnvironmentVariable("HOME") + QStringLiteral("/.cache") : xdg) + QStringLiteral("/voze-tools");
    }
    return cache + QStringLiteral("/mock-llm-0.1.29/node_modules/@dwmkerr/mock-llm");
}
const QString mockDir = installedAt();

class MockModelServer {
public:
    explicit MockModelServer(const QString &folder)
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString main = mockDir + QStringLiteral("/dist/main.js");
        if (node.isEmpty() || !QFileInfo::exists(main)) {
            why = QStringLiteral("node or %1 is missing; scripts/setup installs them").arg(main);
            return;
        }
        QFile config(folder + QStringLiteral("/mock-llm.yaml"));
        if (!config.open(QIODevice::WriteOnly) || config.write(rules) < 0) {
            why = QStringLiteral("cannot write the mock server's rules");
            return;
        }
        config.close();
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
        env.insert(QStringLiteral("PORT"), QString::number(port));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(folder);
        process.start(node, {main, QStringLiteral("--config"), config.fileName()});
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(200);
            said += process.readAll();
            if (said.contains("server running on")) {
                running = true;
                return;
            }
        }
        why = QStringLiteral("the mock model server did not start: ") + QString::fromUtf8(said.right(400));
    }
    ~MockModelServer()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
    [[nodiscard]] QString base(const QString &path = QStringLiteral("/v1")) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(port) + path;
    }

    QProcess process;
    quint16 port = 0;
    bool running = false;
    QString why;
};

TEST(MockModelServer, TheModelClientsAgainstAnOutsideServer)
{
    ModelKit m;
    MockModelServer mock(m.environment.root());
    if (!mock.running)
        GTEST_SKIP() << mock.why.toStdString();

    m.usePersonal(mock.base(), QStringLiteral("mine-chat"), QStringLiteral("sk-mock"));
    QStringList shown;
    ModelClient::ChatRequest r;
    r.base = mock.base();
    r.system = QStringLiteral("你是老师");
    r.user = QStringLiteral("3 + 4 = ?");
    r.scoreCrop = true;
    r.onDelta = [&shown](const QString &text, const QString &) { shown.append(text); };
    const ModelClient::Reply reply = runTask(m.client.chat(r));
    EXPECT_EQ(reply, (ModelClient::Reply{"先看题目，再列式：3 + 4 = 7。", "", "", "mine-chat"}));
    // The answer and its rating line came in 4-character pieces, which a busy machine may read
    // several at a time; none of the rating line was ever shown.
    EXPECT_GT(shown.size(), 1);
    for (const QString &text : shown)
        EXPECT_FALSE(text.contains(u'<')) << text.toStdString();
    ASSERT_EQ(m.ratings.size(), 1);
    EXPECT_EQ(m.ratings.first().first, (CropqLLM{0.7, true, {"blurry", "rotated"}, "ok"}));

    expectLine(runTask(m.client.probe(mock.base(), {}, {})), QStringLiteral("连通 · \\d+ms · HTTP 200"));
    const ModelClient::Completion echo =
        runTask(m.client.completeOnce(mock.base(), QStringLiteral("sk-mock"), QStringLiteral("mine-chat"),
                                      QStringLiteral("Translate."), QStringLiteral("你好"), 12, 400));
    EXPECT_EQ(echo, ModelClient::Completion(QStringLiteral("echo: 你好")));

    // A chat path that refuses the method: the model list shows the key works.
    m.usePersonal(mock.base(QStringLiteral("/alt/v1")), QStringLiteral("mine-chat"), QStringLiteral("sk-mock"));
    expectLine(runTask(m.client.probe({}, {}, {})), QStringLiteral("连通 · \\d+ms · HTTP 200"));
    // Nothing there at all.
    m.usePersonal(mock.base(QStringLiteral("/none/v1")), QStringLiteral("mine-chat"), QStringLiteral("sk-mock"));
    expectLine(runTask(m.client.probe({}, {}, {})), QStringLiteral("chat/completions HTTP 404，改测 /models：HTTP 404（\\d+ms）"));

    // A key the server refuses.
    m.usePersonal(mock.base(), QStringLiteral("mine-chat"), QStringLiteral("sk-wrong"));
    expectLine(runTask(m.client.probe({}, {}, {})), QStringLiteral("网关可达（\\d+ms）但密钥无效 · HTTP 401"));
    // Streamed, the server reports the refusal inside a 200 stream: a failure in the pupil's
    // words, never an empty answer that passes for one.
    shown.clear();
    r.scoreCrop = false;
    EXPECT_EQ(runTask(m.client.chat(r)), (ModelClient::Reply{"", "", "密钥无效或没有权限。", ""}));
    EXPECT_TRUE(shown.isEmpty());
}

}

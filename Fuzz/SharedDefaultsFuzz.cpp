/*
 * Checks that the address, model, limit, port and header lookups give usable values whatever the
 * two documents hold. One read parses both; the port lookups then take the pair, the others only
 * the root object. Results without a check are computed and discarded, so for them just a crash or
 * a sanitizer report counts.
 */
#include "FuzzInput.h"

#include "Services/AccountGate.h"
#include "Services/SharedDefaults.h"
#include "Support/HttpClient.h"

// "client_defaults.json" and "ports.json" as an installation may hold them: the input up to
// the first NUL byte is the one, the rest the other. Every answer read from them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    // Without a NUL, cut is -1: the whole input is the first document and the second is absent. A
    // NUL at the very end differs from that: "{}" plus NUL gives cut 2, and a second document that
    // is present but empty.
    const qsizetype cut = bytes.indexOf('\0');
    const SharedDefaults::Documents docs =
        SharedDefaults::read(bytes.left(cut < 0 ? bytes.size() : cut), cut < 0 ? std::nullopt : std::optional(bytes.mid(cut + 1)));
    // Refers into docs, so docs has to outlive it; the optional may be empty, and the lookups
    // still have to answer.
    const std::optional<QJsonObject> &root = docs.root;
    const EnvMap env;

    for (const QString &base : {SharedDefaults::productPublicBase(env, root), SharedDefaults::factoryPublicBase(root),
                                SharedDefaults::systemGatewayBase(env, root), AccountGate::h5AuthBase(env, root)})
        FUZZ_CHECK(AccountGate::isHTTPBase(base));
    (void)SharedDefaults::h5DefaultBase(root);
    (void)SharedDefaults::studyProcessDefaultBase(root);
    (void)SharedDefaults::semanticDomain(QStringLiteral("tutor"), root);
    (void)SharedDefaults::usageURL(env, root);
    (void)SharedDefaults::systemCredentialsURL(env, root);
    // Must hold for a path taken from the document as well as for the fallback given here.
    FUZZ_CHECK(SharedDefaults::h5Path(QStringLiteral("login"), QStringLiteral("/login.html"), root).startsWith(u'/'));
    for (const QString &model : {SharedDefaults::defaultLLMModel(root), SharedDefaults::defaultTTSModel(root),
                                 SharedDefaults::defaultASRModel(root)})
        FUZZ_CHECK(!model.isEmpty());
    FUZZ_CHECK(SharedDefaults::companionMinChars(root) >= 1);
    FUZZ_CHECK(SharedDefaults::companionMaxChars(root) >= 1);
    (void)SharedDefaults::replyMaxTokens(root);
    // The ports are 16-bit: 65536 narrowed without a range check would turn into 0, which fails
    // here.
    for (const quint16 port : {SharedDefaults::usbControlPort(docs), SharedDefaults::cameraPreviewPort(docs),
                               SharedDefaults::micPCMPort(docs), SharedDefaults::extendedBlackboardPort(docs),
                               SharedDefaults::lanDiscoveryPort(docs), SharedDefaults::iphoneSensorMJPEGPort(docs)})
        FUZZ_CHECK(port != 0);
    // The mode header goes into control-port requests: it never breaks their lines.
    FUZZ_CHECK(HttpClient::isToken(SharedDefaults::modeHeader(root).toUtf8()));
    // Name and value are checked apart, then the joined line, where a line feed would start
    // another header.
    FUZZ_CHECK(HttpClient::isHeaderValue(SharedDefaults::modeHeaderValue(root)));
    FUZZ_CHECK(!SharedDefaults::modeHeaderLine(root).contains(u'\n'));
    for (const QString &url : AccountGate::feedbackPostURLs(env, root))
        FUZZ_CHECK(!url.isEmpty());
    (void)AccountGate::browserURL(QStringLiteral("login"), root);
    (void)AccountGate::apiHost(std::nullopt, std::nullopt, root);
    return 0;
}

/*
 * Pins down where each shared default comes from when several sources could supply it. The getters
 * are handed an environment map, parsed documents, or both, and the checks show the order: a
 * usable environment value, then the document, then the built-in value. Most tests build both
 * inputs in memory with the two helpers below, so the process environment plays no part. The later
 * ones write files into a throwaway home and go through SD::load, which turns them into the same
 * Documents the getters read.
 */
#include "Services/SharedDefaults.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace SD = SharedDefaults;

namespace {
// An empty result looks to the getters just like having no document. A literal that failed to
// parse could therefore let a test that expects a built-in value pass for the wrong reason, so
// keep the JSON here well formed.
std::optional<QJsonObject> root(const char *json)
{
    return Json::parseObject(json);
}
// Values are QString rather than literals because some, such as the throwaway home, are known only
// at run time.
EnvMap env(std::initializer_list<std::pair<const char *, QString>> pairs)
{
    EnvMap m;
    for (const auto &[k, v] : pairs)
        m.insert(QString::fromUtf8(k), v);
    return m;
}
// Stands for an absent document, which differs from a document that is present but lacks the key.
const std::optional<QJsonObject> none = std::nullopt;
} // namespace

// URLs are derived from fallbackPublicBase, so a new base needs no edit here. Ports, model names
// and limits are spelled out, so changing one of those defaults must be repeated in this test.
TEST(SharedDefaults, BuiltInValuesWithoutDocuments)
{
    const SD::Documents empty;
    const QString pub = SD::fallbackPublicBase;
    EXPECT_EQ(SD::productPublicBase({}, none), pub);
    EXPECT_EQ(SD::factoryPublicBase(none), pub);
    EXPECT_EQ(SD::h5DefaultBase(none), pub + QStringLiteral("/h5-auth"));
    EXPECT_EQ(SD::systemGatewayBase({}, none), pub + QStringLiteral("/v1"));
    EXPECT_EQ(SD::systemCredentialsURL({}, none), pub + QStringLiteral("/v1/system/credentials"));
    EXPECT_EQ(SD::studyProcessDefaultBase(none), pub);
    EXPECT_EQ(SD::usageURL({}, none), pub + QStringLiteral("/h5-auth/usage.html"));
    EXPECT_EQ(SD::defaultLLMModel(none), QStringLiteral("deepseek-flash"));
    EXPECT_EQ(SD::defaultTTSModel(none), QStringLiteral("verorezari"));
    EXPECT_EQ(SD::defaultASRModel(none), QStringLiteral("confucius-r2t2"));
    EXPECT_EQ(SD::usbControlPort(empty), 28284);
    EXPECT_EQ(SD::cameraPreviewPort(empty), 28282);
    EXPECT_EQ(SD::micPCMPort(empty), 28283);
    EXPECT_EQ(SD::extendedBlackboardPort(empty), 28288);
    EXPECT_EQ(SD::lanDiscoveryPort(empty), 18955);
    EXPECT_EQ(SD::iphoneSensorMJPEGPort(empty), 18960);
    EXPECT_EQ(SD::companionMinChars(none), 100);
    EXPECT_EQ(SD::companionMaxChars(none), 500);
    EXPECT_EQ(SD::replyMaxTokens(none), 2400);
    EXPECT_EQ(SD::modeHeaderLine(none), QStringLiteral("X-Rodaza-Mode: 1"));
    EXPECT_EQ(SD::semanticDomain(QStringLiteral("api"), none), QStringLiteral("https://api.") + QUrl(pub).host());
}

// A usable base has an http or https scheme in either case and a host. Anything else gives
// nullopt, which lets callers move on to their next source.
TEST(SharedDefaults, UsableHTTPBase)
{
    struct Case { const char *name; QString raw; std::optional<QString> expected; };
    // The first case loses two leading blanks, the newline and three slashes, yet keeps the
    // capitals in its host. The result is the caller's own text cut down, not a form normalised by
    // QUrl, which would lower the host's case.
    const Case cases[] = {
        {"blanks and trailing slashes go, case stays", QStringLiteral("  https://Api.Example.COM/V1///\n"),
         QStringLiteral("https://Api.Example.COM/V1")},
        {"http with port", QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("http://127.0.0.1:8080")},
        {"upper-case scheme", QStringLiteral("HTTPS://a.b"), QStringLiteral("HTTPS://a.b")},
        {"no scheme", QStringLiteral("example.com"), std::nullopt},
        {"other scheme", QStringLiteral("ftp://example.com"), std::nullopt},
        {"scheme alone", QStringLiteral("https://"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"not a URL", QStringLiteral("http://exa mple.com"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SD::usableHTTPBase(c.raw), c.expected);
    }
}

TEST(SharedDefaults, BaseOverrideOrder)
{
    // "nope" has no scheme, so it is there to be rejected. The trailing slash on public_base must
    // be gone from every result built on it.
    const auto doc = root(R"({"product":{"public_base":"https://doc.example/"},
        "system_gateway":{"default_base":"https://gw.example/v1"},
        "study_process":{"default_base":"nope"},
        "domains":{"api":"https://api.doc.example"}})");
    EXPECT_EQ(SD::productPublicBase({}, doc), QStringLiteral("https://doc.example"));
    // An unusable variable does not end the search: "not a url" is passed over, and the second
    // variable still beats the document.
    EXPECT_EQ(SD::productPublicBase(env({{"RODAZA_PUBLIC_URL", QStringLiteral("not a url")},
                                         {"DUZAVA_PUBLIC_URL", QStringLiteral("https://duzava.example")}}), doc),
              QStringLiteral("https://duzava.example"));
    // With both variables usable the RODAZA one wins, and both of its trailing slashes go.
    EXPECT_EQ(SD::productPublicBase(env({{"RODAZA_PUBLIC_URL", QStringLiteral("https://env.example//")},
                                         {"DUZAVA_PUBLIC_URL", QStringLiteral("https://duzava.example")}}), doc),
              QStringLiteral("https://env.example"));
    // Takes no environment at all, so it yields the document's base even where productPublicBase
    // would be overridden.
    EXPECT_EQ(SD::factoryPublicBase(doc), QStringLiteral("https://doc.example"));
    EXPECT_EQ(SD::systemGatewayBase(env({{"RODAZA_SYSTEM_GATEWAY_BASE", QStringLiteral("http://sys.example")}}), doc),
              QStringLiteral("http://sys.example"));
    EXPECT_EQ(SD::systemGatewayBase({}, doc), QStringLiteral("https://gw.example/v1"));
    EXPECT_EQ(SD::studyProcessDefaultBase(doc), QStringLiteral("https://doc.example")); // unusable first choice
    EXPECT_EQ(SD::semanticDomain(QStringLiteral("api"), doc), QStringLiteral("https://api.doc.example"));
    // The override replaces the whole H5 base, including the /h5-auth part of the built-in one.
    // Its trailing slash is dropped first, so the page name follows a single slash.
    EXPECT_EQ(SD::usageURL(env({{"RODAZA_H5_AUTH_BASE", QStringLiteral("https://h5.example/")}}), doc),
              QStringLiteral("https://h5.example/usage.html"));
}

TEST(SharedDefaults, CredentialsURLUsesTheGatewayOrigin)
{
    struct Case { const char *name; EnvMap env; QString expected; };
    // The case without a port matters because QUrl reports a missing port as -1, which must not
    // end up in the text. An explicit credentials URL is used as given, with no path added.
    const Case cases[] = {
        {"port, path and slash", env({{"RODAZA_GATEWAY_BASE", QStringLiteral("https://gw.example:8443/v1/")}}),
         QStringLiteral("https://gw.example:8443/v1/system/credentials")},
        {"no port", env({{"RODAZA_GATEWAY_BASE", QStringLiteral("https://gw.example/v1")}}),
         QStringLiteral("https://gw.example/v1/system/credentials")},
        {"longer path", env({{"RODAZA_GATEWAY_BASE", QStringLiteral("http://gw.example/a/b/c")}}),
         QStringLiteral("http://gw.example/v1/system/credentials")},
        {"explicit URL wins whole",
         env({{"RODAZA_SYSTEM_CREDENTIALS_URL", QStringLiteral("https://c.example/mint")},
              {"RODAZA_GATEWAY_BASE", QStringLiteral("https://gw.example")}}),
         QStringLiteral("https://c.example/mint")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SD::systemCredentialsURL(c.env, none), c.expected);
    }
}

TEST(SharedDefaults, ModelsAndLimits)
{
    // This one model name gives way to the built-in default, recognised despite its capitals and
    // the blanks around it.
    EXPECT_EQ(SD::defaultLLMModel(root(R"({"system_gateway":{"default_llm_model":"  QWEN3-VL-PLUS "}})")),
              QStringLiteral("deepseek-flash"));
    // Other names are trimmed but keep their case.
    EXPECT_EQ(SD::defaultLLMModel(root(R"({"system_gateway":{"default_llm_model":" My-Model "}})")),
              QStringLiteral("My-Model"));
    // Blank text counts as missing, and so does a value of the wrong type, like the number 7
    // below.
    EXPECT_EQ(SD::defaultTTSModel(root(R"({"system_gateway":{"default_tts_model":"  "}})")), QStringLiteral("verorezari"));
    EXPECT_EQ(SD::defaultASRModel(root(R"({"system_gateway":{"default_asr_model":7}})")), QStringLiteral("confucius-r2t2"));

    // 500 is the smallest accepted hint. One less is not raised to 500 but dropped for the default
    // of 2400.
    EXPECT_EQ(SD::replyMaxTokens(root(R"({"companion_reply":{"reply_max_tokens_hint":499}})")), 2400);
    EXPECT_EQ(SD::replyMaxTokens(root(R"({"companion_reply":{"reply_max_tokens_hint":500}})")), 500);
    EXPECT_EQ(SD::companionMinChars(root(R"({"companion_reply":{"min_chars":0}})")), 100);
    EXPECT_EQ(SD::companionMinChars(root(R"({"companion_reply":{"min_chars":-5}})")), 100);
    // Fractions are cut off, not rounded: 12.7 gives 12, not 13. Zero and negative counts above
    // fall back to 100 instead.
    EXPECT_EQ(SD::companionMinChars(root(R"({"companion_reply":{"min_chars":12.7}})")), 12);
    // Digits in a string are not converted, so "900" leaves the default of 500.
    EXPECT_EQ(SD::companionMaxChars(root(R"({"companion_reply":{"max_chars":"900"}})")), 500);
}

TEST(SharedDefaults, PortsFromDocumentThenTable)
{
    SD::Documents docs;
    // 70000 lies above 65535, the highest port number, so the lookup has to go on to the table.
    docs.root = root(R"({"usb_control":{"control_port":70000,"related_ports":{"mic_pcm":4000}}})");
    // Order matters here. The first row matches the control role but has port 0, so the search
    // must carry on to the second, whose role matches whatever its case. The last row has a number
    // for a role and must not upset the scan.
    docs.ports = {
        Json::parseObject(R"({"role":"usb control","port":0})").value(),
        Json::parseObject(R"({"role":"CONTROL","port":31000})").value(),
        Json::parseObject(R"({"role":"dynamic","port":32000})").value(), // "mic" inside a longer word
        Json::parseObject(R"({"role":"camera","port":"33000"})").value(),
        Json::parseObject(R"({"role":7,"port":34000})").value(),
    };
    EXPECT_EQ(SD::usbControlPort(docs), 31000);    // 70000 ignored, port 0 passed over
    EXPECT_EQ(SD::micPCMPort(docs), 4000);         // the document comes first
    EXPECT_EQ(SD::cameraPreviewPort(docs), 28282); // a text port is not a number
    // With the document gone the table's microphone row, hidden until now by 4000, comes into
    // play.
    docs.root.reset();
    EXPECT_EQ(SD::micPCMPort(docs), 32000);        // substring match
}

TEST(SharedDefaults, H5PathsAndModeHeader)
{
    EXPECT_EQ(SD::h5Path(QStringLiteral("login"), QStringLiteral("/login.html"), none), QStringLiteral("/login.html"));
    // The second argument is the path used when the document names none; it gains a leading slash
    // if it lacks one.
    EXPECT_EQ(SD::h5Path(QStringLiteral("login"), QStringLiteral("login.html"), none), QStringLiteral("/login.html"));
    const auto doc = root(R"({"h5_auth":{"paths":{"login":"signin.html","mentor":" /m.html "}},
        "usb_control":{"mode_header":"X-Other","mode_header_value":" 2"}})");
    // A path from the document is treated more strictly than the fallback: "signin.html" has no
    // leading slash, so it is ignored rather than completed.
    EXPECT_EQ(SD::h5Path(QStringLiteral("login"), QStringLiteral("/login.html"), doc), QStringLiteral("/login.html"));
    EXPECT_EQ(SD::h5Path(QStringLiteral("mentor"), QStringLiteral("/mentor.html"), doc), QStringLiteral("/m.html"));
    // The two blanks are the separator's own and the one at the start of the value " 2".
    EXPECT_EQ(SD::modeHeaderLine(doc), QStringLiteral("X-Other:  2")); // used untrimmed
    // A name or value that would break the request's lines is not taken.
    const auto forged = root(R"({"usb_control":{"mode_header":"X-A: 1\r\nX-B","mode_header_value":"1\r\nX-Injected: 1"}})");
    EXPECT_EQ(SD::modeHeaderLine(forged), QStringLiteral("X-Rodaza-Mode: 1"));
}

TEST(SharedDefaults, RetiredBasesAndMigrations)
{
    const QString retired = SD::legacyTamrelBase;
    // Matching ignores case and still holds when a path follows the base.
    EXPECT_TRUE(SD::isRetiredTamrelBase(retired.toUpper() + QStringLiteral("/v1/x")));
    // Empty text is not a retired base, though the migrations below replace it all the same.
    EXPECT_FALSE(SD::isRetiredTamrelBase(QString()));
    EXPECT_FALSE(SD::isRetiredTamrelBase(QStringLiteral("https://other.example")));

    const EnvMap e = env({{"RODAZA_PUBLIC_URL", QStringLiteral("https://pub.example")},
                          {"RODAZA_GATEWAY_BASE", QStringLiteral("https://gw.example/v1")}});
    // The second member tells whether a replacement took place. Empty text and a retired base with
    // any path both give way to the base from the environment.
    EXPECT_EQ(SD::migratePublicBase(QString(), e), (SD::Migration{QStringLiteral("https://pub.example"), true}));
    EXPECT_EQ(SD::migratePublicBase(retired + QStringLiteral("/any/path"), e),
              (SD::Migration{QStringLiteral("https://pub.example"), true}));
    // Text that is neither blank nor retired is kept even if it is no URL. Trimming alone does not
    // count as a migration, hence false.
    EXPECT_EQ(SD::migratePublicBase(QStringLiteral("  not a url "), e), (SD::Migration{QStringLiteral("not a url"), false}));
    EXPECT_EQ(SD::migrateGatewayBase(QStringLiteral(" \n"), e), (SD::Migration{QStringLiteral("https://gw.example/v1"), true}));
}

TEST(SharedDefaults, DocumentsComeFromRodazaHomeNeverTheWorkingFolder)
{
    TestEnvironment te;
    const EnvMap e = env({{"RODAZA_HOME", te.rodazaHome()}});
    // Each copy carries its own port, 30001 to 30003, so the number that comes back tells which
    // file was read.
    te.writeFile(QStringLiteral("rodaza/shared/ports.json"), R"([{"role":"control","port":30001}])");
    te.writeFile(QStringLiteral("rodaza/ports.json"), R"([{"role":"control","port":30002}])");
    te.writeFile(QStringLiteral("rodaza/client_defaults.json"), R"({"product":{"public_base":"https://home.example"}})");
    te.writeFile(QStringLiteral("work/ports.json"), R"([{"role":"control","port":30003}])");
    te.writeFile(QStringLiteral("work/client_defaults.json"), R"({"product":{"public_base":"https://planted.example"}})");
    const QString previous = QDir::currentPath();
    // The working folder belongs to the whole process and is put back below, before the throwaway
    // home goes. Use EXPECT in between: a failed ASSERT would return early and leave later tests
    // in this folder.
    QDir::setCurrent(te.root() + QStringLiteral("/work"));

    const SD::Documents docs = SD::load(e);
    EXPECT_EQ(SD::usbControlPort(docs), 30001); // "shared/" comes before the bare name
    EXPECT_EQ(SD::factoryPublicBase(docs.root), QStringLiteral("https://home.example"));

    // Without RODAZA_HOME neither the home's files nor those in the current folder count, so the
    // built-in values return.
    const SD::Documents without = SD::load({});
    EXPECT_EQ(SD::usbControlPort(without), 28284);
    EXPECT_EQ(SD::factoryPublicBase(without.root), SD::fallbackPublicBase);
    QDir::setCurrent(previous);

    const QStringList candidates = SD::resourceCandidates(QStringLiteral("ports.json"), e);
    EXPECT_EQ(candidates.value(0), QStringLiteral(":/ZerozEzi/ports.json"));
    EXPECT_EQ(candidates.last(), te.rodazaHome() + QStringLiteral("/ports.json"));
}

TEST(SharedDefaults, MalformedDocumentsFallBack)
{
    TestEnvironment te;
    const EnvMap e = env({{"RODAZA_HOME", te.rodazaHome()}});
    // One entry that is not an object discards the whole table, including the valid row before it.
    te.writeFile(QStringLiteral("rodaza/ports.json"), R"([{"role":"control","port":30002}, 5])"); // not all objects
    // Valid JSON, but with an array at the top where an object is needed, so the root stays empty.
    te.writeFile(QStringLiteral("rodaza/client_defaults.json"), R"(["not", "an", "object"])");
    const SD::Documents docs = SD::load(e);
    EXPECT_FALSE(docs.root);
    EXPECT_TRUE(docs.ports.isEmpty());
}

// Built-in files are found by whoever asks first, whatever else the program happens to link.
TEST(SharedDefaults, BuiltInFilesAreFoundWithoutOtherResourceUsers)
{
    // The ":/" prefix marks a path in Qt's compiled-in resources, so an empty environment is
    // enough to find it.
    EXPECT_EQ(SharedDefaults::findResource(QStringLiteral("CHANGELOG.md"), {}), QStringLiteral(":/ZerozEzi/CHANGELOG.md"));
}

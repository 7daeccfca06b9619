/*
 * Checks how capability ids, written as source, colon and rest, are split, built and classified.
 * parse is lenient about blanks and capitals and marks what it cannot use as invalid, sourceOf
 * answers only for ids that parse finds valid, and make joins its parts untouched. The plain
 * conversions between enum and text accept just the exact lower-case spelling.
 */
#include "Services/CapabilityIds.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(CapabilityIds, Parse)
{
    using S = CapabilitySource;
    using K = CapabilityKind;
    struct Case {
        const char *name;
        QString input;
        ParsedCapabilityId expected;
    };
    // Only the first colon splits, so "system:llm:x" has the rest "llm:x", which is no kind, and
    // is invalid. The source and the kind ignore case, but the rest keeps its spelling: " SYSTEM :
    // TTS \n" gives "TTS" and still finds the kind.
    const Case cases[] = {
        {"system llm", "system:llm", {S::System, "llm", true, K::Llm, {}, {}}},
        {"capitals, blanks and a line break", " SYSTEM : TTS \n", {S::System, "TTS", true, K::Tts, {}, {}}},
        {"system of no kind", "system:vision", {S::System, "vision", false, {}, {}, {}}},
        {"later colons belong to the rest", "system:llm:x", {S::System, "llm:x", false, {}, {}, {}}},
        {"local engine", "local:apple-speech", {S::Local, "apple-speech", true, {}, "apple-speech", {}}},
        {"engine keeps its case", "Local:Phone", {S::Local, "Phone", true, {}, "Phone", {}}},
        {"personal provider", "personal:acct-42", {S::Personal, "acct-42", true, {}, {}, "acct-42"}},
        {"personal without a provider", "personal:", {S::Personal, "", false, {}, {}, {}}},
        {"unknown source", "cloud:abc", {{}, "abc", false, {}, {}, {}}},
        {"no colon", "llm", {{}, "llm", false, {}, {}, {}}},
        {"empty", "", {{}, "", false, {}, {}, {}}},
        {"non-ASCII provider", "personal:通义", {S::Personal, "通义", true, {}, {}, "通义"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CapabilityIds::parse(c.input), c.expected);
    }
}

TEST(CapabilityIds, MakeKeepsBlanksAndParseDropsThem)
{
    const QString id = CapabilityIds::make(CapabilitySource::Local, QStringLiteral(" x "));
    // make does not clean its input, so an id can come out with blanks that parse later drops;
    // compare parsed parts, not raw ids.
    EXPECT_EQ(id, QStringLiteral("local: x "));
    EXPECT_EQ(CapabilityIds::parse(id).engine, QStringLiteral("x"));
    EXPECT_EQ(CapabilityIds::make(CapabilitySource::System, QStringLiteral("llm")), QStringLiteral("system:llm"));
}

TEST(CapabilityIds, SourceOfOnlyForValidIds)
{
    // parse does recognise the source of "personal:", but sourceOf withholds it because the id as
    // a whole is invalid.
    EXPECT_EQ(CapabilityIds::sourceOf(QStringLiteral("personal:")), std::nullopt);
    EXPECT_EQ(CapabilityIds::sourceOf(QStringLiteral("system:vision")), std::nullopt);
    EXPECT_EQ(CapabilityIds::sourceOf(QStringLiteral(" system:ASR")), CapabilitySource::System);
}

TEST(CapabilityIds, RawValuesMatchExactly)
{
    EXPECT_EQ(CapabilityKinds::fromString(QStringLiteral("LLM")), std::nullopt);
    EXPECT_EQ(CapabilityKinds::fromString(QStringLiteral("tts")), CapabilityKind::Tts);
    EXPECT_EQ(CapabilitySources::fromString(QStringLiteral("Personal")), std::nullopt);
    // Goes through whatever all() lists, so a kind added there is checked for a matching pair of
    // conversions.
    for (const CapabilityKind kind : CapabilityKinds::all())
        EXPECT_EQ(CapabilityKinds::fromString(CapabilityKinds::toString(kind)), kind);
}

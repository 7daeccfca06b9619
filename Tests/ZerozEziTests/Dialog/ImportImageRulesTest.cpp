/*
 * Checks which picture files may be imported and which key press opens the import. A path is
 * judged by the extension of its last component, under the same rules as a bare extension.
 */
#include "Dialog/ImportImageRules.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

TEST(ImportImageRules, Extensions)
{
    // Case, outer blanks and one leading dot are ignored. A second dot is not stripped, so "..png"
    // fails although "png" is allowed.
    const std::pair<QString, bool> cases[] = {
        {"PNG", true}, {" .jpg ", true}, {"jpeg", true}, {"webp", true}, {"bmp", true},
        {"gif", false}, {"heic", false}, {"tiff", false}, {"", false}, {"..", false}, {"..png", false},
    };
    for (const auto &[ext, ok] : cases) {
        SCOPED_TRACE(ext.toStdString());
        EXPECT_EQ(ImportImageRules::allowsExtension(ext), ok);
    }
}

TEST(ImportImageRules, Paths)
{
    // Only the part after the last dot counts: "scan.final.WEBP" is read as "webp".
    EXPECT_TRUE(ImportImageRules::allows(QStringLiteral("/home/a/作业/scan.final.WEBP")));
    EXPECT_FALSE(ImportImageRules::allows(QStringLiteral("/home/a/scan")));
    EXPECT_FALSE(ImportImageRules::allows(QStringLiteral("/home/a.png/scan"))); // the folder's dot does not count
    EXPECT_FALSE(ImportImageRules::allows(QString()));
}

TEST(ImportImageRules, OpenChord)
{
    // Flags left out of a row are false, so a short row expects a refusal.
    struct Case {
        const char *name;
        QString character;
        quint16 keyCode;
        bool command = false, control = false, shift = false, option = false;
        bool expected = false;
    };
    // Exactly one of command and control must be held, without shift or option. The character
    // decides when there is one, so "p" on code 31 fails; code 31 counts only when the character
    // is empty.
    const Case cases[] = {
        {"command o", "o", 31, true, false, false, false, true},
        {"control o", "o", 31, false, true, false, false, true},
        {"both", "o", 31, true, true},
        {"shift", "o", 31, true, false, true},
        {"option", "o", 31, true, false, false, true},
        {"upper O", "O", 31, true, false, false, false, true},
        {"characters decide", "o", 12, true, false, false, false, true},
        {"no characters, key code 31", "", 31, false, true, false, false, true},
        {"no characters, other key", "", 12, false, true},
        {"other letter on code 31", "p", 31, true},
        {"none held", "o", 31},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImportImageRules::isOpenChord(c.character, c.keyCode, c.command, c.control, c.shift, c.option), c.expected);
    }
}

} // namespace

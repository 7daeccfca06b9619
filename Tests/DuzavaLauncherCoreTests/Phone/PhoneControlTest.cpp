/*
 * Drives the phone tool wrapper with a shell script in place of xcrun, or with no usable tool. The
 * script and the tests meet in the test folder: each run appends its arguments to calls.txt, and
 * environment variables choose what the script answers. A test therefore sets the variables first,
 * calls terminate or launch, and then compares the result, the recorded calls and the launcher
 * log.
 */
#include "Config/LauncherConfig.h"
#include "Phone/PhoneControl.h"
#include "Support/LauncherLogLines.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFile>

#include <cstring>

#include <gtest/gtest.h>

namespace {


// A stand-in for xcrun: "info processes" writes the listing given in $LISTING to the
// --json-output path and exits with $LIST_STATUS; "process terminate" notes the pid in
// $CALLS and fails for pid 13.
const QByteArray fakeTool = R"(#!/bin/sh
echo "$*" >> "$CALLS"
case "$*" in
  *"info processes"*)
    while [ $# -gt 1 ]; do [ "$1" = "--json-output" ] && printf '%s' "$LISTING" > "$2"; shift; done
    exit "${LIST_STATUS:-0}" ;;
  *"--pid 13"*) exit 1 ;;
  *"launch"*) exec sleep 30 ;;
esac
exit 0
)";

// env is declared before phone, so the folder exists before phone is pointed at it and outlives
// it.
struct PhoneControlTest : ::testing::Test {
    TestEnvironment env;
    PhoneControl phone;
    void SetUp() override
    {
        phone.tempFolder = env.root();
        phone.linkStatePath = env.root() + "/link-state.json";
        // The script inherits this variable and appends to the same file that calls() reads.
        env.set("CALLS", env.root() + "/calls.txt");
    }
    void useFakeTool()
    {
        phone.xcrun = env.writeFile("bin/xcrun", fakeTool);
        // Without the owner's execute bit the system refuses to start the script, and the tests
        // would see a missing tool instead.
        QFile::setPermissions(phone.xcrun, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // One entry per run of the script. A file that cannot be opened gives an empty list, which is
    // also the result when the script never ran.
    [[nodiscard]] QStringList calls() const
    {
        QFile f(env.root() + "/calls.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    }
    // The temp folder is the test root, so a process listing that was not removed would show up
    // here by its name pattern.
    [[nodiscard]] bool listingLeftBehind() const { return !QDir(env.root()).entryList({"duzava-procs-*"}).isEmpty(); }
};

// No device tool set, or one that is not there: nothing runs and the log says why.
TEST_F(PhoneControlTest, AMissingDeviceToolIsReported)
{
    EXPECT_TRUE(PhoneControl().xcrun.isEmpty()) << "this computer has no device tool by default";
    const PhoneControl::Run none = phone.run({"devicectl", "list", "devices"});
    EXPECT_EQ(none, (PhoneControl::Run{-1, "no device tool on this computer"}));
    EXPECT_FALSE(phone.terminate("00008120-001A2B3C4D5E6F70", "Rodaza.app/"));
    EXPECT_FALSE(phone.launch("00008120-001A2B3C4D5E6F70", "com.tamrel.rodaza"));
    const QString why = "device tool unavailable: none set";
    // The reason is logged once per attempt, so three times: for run, for terminate and for
    // launch. terminate and launch then add a line of their own after it.
    EXPECT_EQ(launcherLogLines(), QStringList({why, why, "phone terminate: could not list processes", why,
                                       "phone launch com.tamrel.rodaza rc=-1"}));
    // launch failed above, yet the stamp is in the file, so a stamp does not prove that the phone
    // app started.
    EXPECT_TRUE(LinkStateFile::load(phone.linkStatePath).phoneWokeAt.has_value()) << "the wake is recorded first";
    EXPECT_FALSE(listingLeftBehind());

    // A path that is set but names no file takes another route: the start itself fails, and the
    // output carries the system's text for ENOENT.
    phone.xcrun = env.root() + "/missing/tool";
    const PhoneControl::Run missing = phone.run({"devicectl", "list", "devices"});
    EXPECT_EQ(missing.status, -1);
    EXPECT_TRUE(missing.output.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << missing.output.toStdString();
    EXPECT_EQ(launcherLogLines().last(), "device tool unavailable: " + phone.xcrun + ": " + missing.output);
}

TEST_F(PhoneControlTest, TerminateEndsEveryProcessOfTheApp)
{
    struct Case {
        const char *name;
        QByteArray listing;
        QByteArray listStatus = "0";
        bool expected = false;
        QStringList terminated;
        QStringList log;
    };
    // Only 12 and 13 are to be ended. 40 belongs to another program, 14 is text instead of a
    // number, and 15 sits under a folder whose name differs in case.
    const QByteArray two = R"({"result":{"runningProcesses":[
        {"executable":"file:///private/var/containers/Bundle/Application/X/Rodaza.app/Rodaza","processIdentifier":12},
        {"executable":"/usr/libexec/springboard","processIdentifier":40},
        {"executable":"/X/Rodaza.app/Ext","processIdentifier":13},
        {"executable":"/X/Rodaza.app/Odd","processIdentifier":"14"},
        {"executable":"/X/rodaza.app/Case","processIdentifier":15}]}})";
    // One success is enough for true: pid 12 ends with 0 and pid 13 with 1. A listing without
    // matches gives false and no log line, while one that failed or has the wrong shape gives
    // false and a line. In the row with status 1 the listing itself is good, so the exit status
    // alone rejects it.
    const Case cases[] = {
        {"two of the app's processes, one ending works", two, "0", true, {"12", "13"},
         {"phone terminate pid=12 rc=0", "phone terminate pid=13 rc=1"}},
        {"none of the app's", R"({"result":{"runningProcesses":[{"executable":"/a","processIdentifier":1}]}})"},
        {"an empty list", R"({"result":{"runningProcesses":[]}})"},
        {"the listing fails", two, "1", false, {}, {"phone terminate: could not list processes"}},
        {"no result object", R"({"runningProcesses":[]})", "0", false, {}, {"phone terminate: could not list processes"}},
        {"a process that is no object", R"({"result":{"runningProcesses":[1]}})", "0", false, {},
         {"phone terminate: could not list processes"}},
    };
    useFakeTool();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The script appends to calls.txt, so without removing both files a case would also see
        // the lines of the cases before it.
        QFile::remove(env.root() + "/calls.txt");
        QFile::remove(LauncherConfig::logURL());
        env.set("LISTING", QString::fromUtf8(c.listing));
        env.set("LIST_STATUS", QString::fromUtf8(c.listStatus));
        EXPECT_EQ(phone.terminate("DEV-1", "Rodaza.app/"), c.expected);
        QStringList terminated;
        for (const QString &call : calls()) {
            // The pid is the last word of the recorded command line.
            if (call.contains("process terminate"))
                terminated.append(call.section(' ', -1));
        }
        EXPECT_EQ(terminated, c.terminated);
        EXPECT_EQ(launcherLogLines(), c.log);
        EXPECT_FALSE(listingLeftBehind());
    }
}

// The script replaces itself with a 30 s sleep through exec, so ending the started process ends
// the sleep too and leaves no child behind. The result is -1, the same as for a tool that never
// started.
TEST_F(PhoneControlTest, AToolThatHangsIsEndedAtTheLimit)
{
    useFakeTool();
    phone.timeoutMs = 2000; // the agent's is 25 s; the fake must get to note its call on a busy machine
    EXPECT_FALSE(phone.launch("DEV-1", "com.tamrel.rodaza"));
    EXPECT_EQ(launcherLogLines(), QStringList{"phone launch com.tamrel.rodaza rc=-1"});
    EXPECT_EQ(calls(), QStringList{"devicectl device process launch --device DEV-1 com.tamrel.rodaza"});
}

} // namespace

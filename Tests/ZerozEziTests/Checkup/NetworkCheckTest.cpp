/*
 * Feeds the network decision a table of facts and compares the pass flag and the exact text. No
 * network is touched: address, path state, health word and proxy clause are plain strings.
 */
#include "Checkup/NetworkCheck.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(NetworkCheck, Decide)
{
    struct Case {
        const char *name;
        NetworkCheck::Facts facts;
        NetworkCheck::Result expected;
    };
    const Case cases[] = {
        {"loopback only", {"127.0.0.1", "satisfied", "ok", ""}, {false, "只有本机地址"}},
        {"loopback with proxy", {"127.0.0.1", "satisfied", "ok", "系统代理已开"}, {false, "只有本机地址 · 系统代理已开"}},
        {"unknown path passes, host trimmed", {" 192.168.1.20 \n", "unknown", "ok", ""}, {true, "192.168.1.20 · 外网可达"}},
        {"path needs a connection", {"10.0.0.5", "requiresConnection", "ok", ""},
         {false, "无法连接（本机地址 10.0.0.5，外网请求有响应但路径未连通）"}},
        {"health failed", {"172.16.0.9", "satisfied", "fail", ""}, {false, "无法连接（本机地址 172.16.0.9）"}},
        {"time-out wins over the path", {"100.64.1.1", "unsatisfied", "timeout", ""}, {false, "超时（100.64.1.1）"}},
        {"path down, health failed", {"100.64.1.1", "unsatisfied", "fail", "系统代理未开"},
         {false, "无法连接（本机地址 100.64.1.1） · 系统代理未开"}},
        {"time-out on a good path", {"192.168.0.2", "satisfied", "timeout", ""}, {false, "超时（192.168.0.2）"}},
        {"link-local", {"169.254.3.4", "satisfied", "ok", ""}, {false, "只有本机地址"}},
        {"link-local with path down", {"169.254.3.4", "unsatisfied", "timeout", ""}, {false, "只有本机地址"}},
        {"no address", {"", "satisfied", "ok", ""}, {false, "只有本机地址"}},
        {"not an address", {"localhost", "satisfied", "ok", ""}, {false, "只有本机地址"}},
        {"blank proxy adds nothing", {"8.8.4.4", "satisfied", "ok", " \t"}, {true, "8.8.4.4 · 外网可达"}},
        {"proxy trimmed", {"8.8.4.4", "satisfied", "ok", " 系统代理已开 "}, {true, "8.8.4.4 · 外网可达 · 系统代理已开"}},
        {"unexpected health word", {"8.8.4.4", "satisfied", "OK", ""}, {false, "无法连接（本机地址 8.8.4.4）"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = NetworkCheck::decide(c.facts);
        EXPECT_EQ(got.ok, c.expected.ok);
        EXPECT_EQ(got.detail, c.expected.detail);
    }
}

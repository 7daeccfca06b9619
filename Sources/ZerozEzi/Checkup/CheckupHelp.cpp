/*
 * Holds the checkup's advice as one constant table from topic key to title and body, and answers
 * lookups in it. title() and body() search the same table separately, each with its own fallback,
 * so an unknown key still gives a page something to show. The keys are those
 * CheckupEngine::helpTopic() returns, plus an empty key for the general page; a topic added there
 * without an entry here shows only the fallbacks.
 */
#include "Checkup/CheckupHelp.h"

#include <QHash>

namespace CheckupHelp {

namespace {

// Title and body sit in one entry, so a key cannot have one without a place for the other.
struct Topic {
    QString title;
    QString body;
};

// The bodies restate the checkup's own rules for the pupil: a change there needs one here. The
// picture comes from either kind of phone or a USB camera: the advice names each that serves.
const QHash<QString, Topic> &topics()
{
    // Built on the first call and shared by all later ones; the language makes that first
    // construction happen once even with several threads, and the table is const afterwards. Keys
    // must be unique, since a repeated key would keep just one of its entries. Several bodies
    // quote conditions from CheckupEngine: the clock text gives 2024 to 2032 as clockGood() does,
    // and the first entry leaves unchecked rows out of the 14 as summary() does.
    static const QHash<QString, Topic> table{
        {QString(),
         {QStringLiteral("帮助中心"),
          QStringLiteral("检测页在点「开始检测」之前，每一行都是待检测。跑完以后只写「正常 N / 14」，不写百分比；这次没检测的行记为未检测，不算进 14 里。"
                         "有问题的一行可以点「查看办法」。")}},
        {QStringLiteral("hardware/network"),
         {QStringLiteral("网络"),
          QStringLiteral("这一项看的是家里的地址、系统路径，以及一次外网请求有没有回来。只有 127.0.0.1，或路径没通，"
                         "都不会算正常。详情里若写了系统代理，先看代理是不是把请求拦住了。")}},
        {QStringLiteral("hardware/clock"),
         {QStringLiteral("系统时间"),
          QStringLiteral("系统年份要在 2024 到 2032。年份不对时，大模型也不会再去连接。把电脑的日期与时间改到自动设置后再测一次。")}},
        {QStringLiteral("hardware/phone"),
         {QStringLiteral("手机硬件"),
          QStringLiteral("这一项认的是已经连上的控制，或一张实拍画面。示例卷不算。用数据线把 iPhone 或安卓手机连上这台电脑，"
                         "iPhone 上点「信任」，安卓手机上点「允许 USB 调试」，再在手机上打开voze。"
                         "只用 USB 摄像头时，插上以后在设置的「画面来源」里选它。")}},
        // An unchecked row reads 未发现, never 正常.
        {QStringLiteral("hardware/phone-camera"),
         {QStringLiteral("手机相机权限"),
          QStringLiteral("手机还没连上时，这一项不查权限，记为未检测。连上以后仍没有画面，在 iPhone 或安卓手机的设置里"
                         "允许voze使用相机，再回到书桌点重新检测。")}},
        {QStringLiteral("hardware/phone-mic"),
         {QStringLiteral("手机麦克风权限"),
          QStringLiteral("听写不在手机上时，这一项不查手机麦克风，记为未检测。选了手机听写时，这一版还没有把手机的声音送到电脑，"
                         "所以这里是有问题，不会改记成正常。")}},
        {QStringLiteral("camera/black-frame"),
         {QStringLiteral("画面是黑的"),
          QStringLiteral("已经收到画面，但亮度太低，接近全黑。对着有字的卷面，打开灯，再点重新检测。全黑不会写成有画面。")}},
        {QStringLiteral("camera/no-picture"),
         {QStringLiteral("画面还没到"),
          QStringLiteral("还没有实拍画面。示例卷不算。先连上 iPhone 或安卓手机，或插上 USB 摄像头并在设置的「画面来源」里选它，"
                         "等预览换成实拍后再测。")}},
        {QStringLiteral("keyboard/shortcut-conflict"),
         {QStringLiteral("快捷键冲突"), QStringLiteral("同一个键绑了两个动作。打开键盘页，给冲突的动作换一个键，再重新检测。")}},
        {QStringLiteral("keyboard/shortcut-missing"),
         {QStringLiteral("快捷键没设"), QStringLiteral("九个动作里有的还没有键。打开键盘页把空着的动作设上，再重新检测。")}},
        {QStringLiteral("asr/not-ready"),
         {QStringLiteral("语音识别没就绪"),
          QStringLiteral("电脑听写要有语音识别权限，并且中文识别可用。云端听写已下线。选了手机时，字这一版还送不回来。")}},
        {QStringLiteral("voice/not-connected"),
         {QStringLiteral("语音没连上"),
          QStringLiteral("语音连接跟着当前听写路线走。电脑听写没就绪，或手机那一路还没接通，这里都是有问题。云端听写已下线。")}},
        // A phone reading without the control link is a known failure, never 正常.
        {QStringLiteral("tts/not-ready"),
         {QStringLiteral("朗读没就绪"),
          QStringLiteral("朗读要有一个中文语音包（本机或经zu网关的系统朗读）。选了手机朗读而控制还没连上时，点播放会失败，"
                         "这里也记为有问题。扬声器开关关掉时，这一项是未开启，不是这一页。")}},
        {QStringLiteral("model/no-key"),
         {QStringLiteral("还没有模型密钥"),
          QStringLiteral("还没有模型密钥。到设置的「语音和大模型」页填入密钥，再点保存设置并生效。检测不会把空密钥写成已连通。")}},
        {QStringLiteral("model/unreachable"),
         {QStringLiteral("模型连不上"),
          QStringLiteral("密钥在，但这次对话请求没有回到 HTTP 200。看大模型页的地址和模型名，再点重新检测。401 或超时都记为连不上。")}},
        {QStringLiteral("model/empty-reply"),
         {QStringLiteral("模型没有返回文字"),
          QStringLiteral("接口回来了，但回复里没有文字。这不算正常。换一次模型或再测一次，不要把它当成已经连通。")}},
        {QStringLiteral("microphone/permission"),
         {QStringLiteral("麦克风权限"),
          QStringLiteral("到系统设置的声音或隐私设置里允许voze使用麦克风。检测本身不会弹出授权框。还没询问过，也会记为有问题。")}},
        {QStringLiteral("microphone/no-device"),
         {QStringLiteral("麦克风打不开"),
          QStringLiteral("默认麦克风打不开。看是不是没插麦克风、被别的应用占用，或系统里没有输入设备，再重新检测。")}},
        {QStringLiteral("speaker/no-device"),
         {QStringLiteral("扬声器打不开"),
          QStringLiteral("当前朗读路线打不开。选了手机朗读而控制还没连上时，也记为有问题。没有中文语音包时不会改记成正常。"
                         "扬声器开关关掉时是未开启。")}},
    };
    // Returning a reference to the static table is what lets title() and body() compare an
    // iterator from one call with cend() from another; returning a copy would break that.
    return table;
}

} // namespace

QString title(const QString &topic)
{
    // The match is exact: "Hardware/clock" or a key with a trailing space misses and gets the
    // fallback. constFind() also adds no entry for a missing key.
    const auto it = topics().constFind(topic);
    return it == topics().cend() ? QStringLiteral("帮助") : it->title;
}

QString body(const QString &topic)
{
    const auto it = topics().constFind(topic);
    // The text is returned by value, so the caller's copy does not depend on the table.
    return it == topics().cend() ? QStringLiteral("帮助页还没放好") : it->body;
}

}

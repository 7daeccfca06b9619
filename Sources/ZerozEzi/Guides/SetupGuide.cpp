/*
 * Supplies the text of the guide's pages and keeps its done-marker. markDone writes the marker
 * that needed(path) later reads, and a marker that is unreadable or empty means the guide is still
 * to be shown.
 */
#include "SetupGuide.h"

#include "GuideMarker.h"
#include "Support/Files.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace SetupGuide {

const QList<Step> &steps()
{
    static const QList<Step> list{
        {QStringLiteral("1. 安装手机端"),
         QStringLiteral("先把voze装到 iPhone 或安卓手机上，用 USB 数据线连上这台电脑。\n点下面的按钮，打开设置里的「手机端安装」。"
                        "只用 USB 摄像头时，到第 3 步在画面设置里选它。"),
         QStringLiteral("去安装手机端"), phoneSettingsTab, false},
        {QStringLiteral("2. 允许电脑连接"),
         QStringLiteral("iPhone 上点「信任」，安卓手机上点「允许 USB 调试」。\n请把voze留在前台，电脑才能收到 USB 画面和控制。"),
         QStringLiteral("我已经允许了"), std::nullopt, true},
        {QStringLiteral("3. 清晰度和画面方向"),
         QStringLiteral("默认清晰度是 1080P。\n画面要旋转、上下翻转或左右镜像时，打开画面设置。\n这里不会自动翻转，要翻转就打开那里对应的开关。"),
         QStringLiteral("打开画面设置"), displaySettingsTab, false},
    };
    return list;
}

const Step &step(int index)
{
    // An index of -1 gives the first step and 99 the last; the list is never empty, so the upper
    // bound stays at or above 0.
    return steps().at(std::clamp<qsizetype>(index, 0, steps().size() - 1));
}

QString trailingTitle(int index)
{
    return index < steps().size() - 1 ? forwardTitle : finishTitle;
}

bool isDone(const QByteArray &json)
{
    return GuideMarker::saysDone(json);
}

bool needed(const std::optional<QByteArray> &json)
{
    if (!json || json->isEmpty())
        return true;
    return !isDone(*json);
}

bool needed(const QString &path)
{
    const auto read = Files::readAll(path, 1024 * 1024);
    // A failed read counts as not done, so the guide comes up again.
    return read.ok ? needed(std::optional(read.bytes)) : true;
}

QByteArray donePayload()
{
    return QByteArrayLiteral("{\"done\": true}\n");
}

bool markDone(const QString &path)
{
    // mkpath also succeeds when the folder already exists, so only a real failure to create it
    // stops here.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return Files::writeAtomically(path, donePayload());
}

} // namespace SetupGuide

#include "Board/CopilotBannerFace.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString silentAuto = QStringLiteral("SILENT_AUTO");
const QString guideOnly = QStringLiteral("GUIDE_ONLY");
const QString askUser = QStringLiteral("ASK_USER");

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

int percent(double confidence)
{
    // Truncation works on the binary product: 0.29 * 100 comes out just under 29 and shows as 28.
    const double scaled = std::trunc(confidence * 100);
    if (!std::isfinite(scaled))
        return 0;
    // Clamped while still a double, because converting an out-of-range double to int is undefined.
    return int(std::clamp<double>(scaled, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}

QString CopilotBannerFace::metaText(const AiAutomationCopilot::CopilotDecision &decision, qint64 elapsedMs)
{
    QString action = decision.actionId;
    if (!decision.actionParam.isEmpty())
        action += u'(' + decision.actionParam + u')';
    // Only %1 is a place marker; the last % stays as the percent sign.
    QStringList parts{action, QStringLiteral("置信度 %1%").arg(percent(decision.confidence))};
    if (elapsedMs > 0)
        parts << QStringLiteral("DeepSeek %1ms").arg(elapsedMs);
    return parts.join(QStringLiteral(" · "));
}

CopilotBannerFace CopilotBannerFace::of(const AiAutomationCopilot::CopilotDecision &decision, qint64 elapsedMs)
{
    // Per mode: border, badge fill, badge text, action text, badge, the action's stand-in
    // label and what follows it.
    struct Look {
        QColor border, badgeFill, badgeText, actionText;
        QString badge, fallbackLabel, suffix;
    };
    static const Look silent{rgb(0.133, 0.773, 0.369), rgb(0.024, 0.306, 0.231), rgb(0.525, 0.937, 0.675),
                             rgb(0.020, 0.180, 0.086), QStringLiteral("✨ AI 自动自愈"),
                             QStringLiteral("已自动处理"), QStringLiteral(" · 撤销")};
    static const Look guide{rgb(0.220, 0.741, 0.973), rgb(0.047, 0.290, 0.431), rgb(0.490, 0.827, 0.988),
                            rgb(0.031, 0.184, 0.286), QStringLiteral("📱 跨端唤醒引导"),
                            QStringLiteral("我已完成操作"), QStringLiteral(" (Y)")};
    static const Look ask{rgb(0.961, 0.620, 0.043), rgb(0.271, 0.102, 0.012), rgb(0.992, 0.902, 0.541),
                          rgb(0.110, 0.098, 0.090), QStringLiteral("🤖 AI 发现隐蔽异常"),
                          QStringLiteral("一键修复"), QStringLiteral(" (Y)")};

    // Upper-cased once, so "silent_auto" selects the silent look and also passes the actionShown
    // test below.
    const QString mode = decision.executionMode.toUpper();
    const Look &look = mode == silentAuto ? silent : mode == guideOnly ? guide : ask;
    const QString label = decision.buttonLabel();
    CopilotBannerFace face;
    face.border = look.border;
    face.badgeFill = look.badgeFill;
    face.badgeText = look.badgeText;
    face.actionText = look.actionText;
    face.badge = look.badge;
    // In GUIDE_ONLY an empty label gives "我已完成操作 (Y)", and a label "OK" gives "OK (Y)".
    face.action = (label.isEmpty() ? look.fallbackLabel : label) + look.suffix;
    // An unknown mode borrows the amber look but gets a button only if the decision brings a
    // label; ASK_USER gets one regardless.
    face.actionShown = !label.isEmpty() || mode == silentAuto || mode == guideOnly || mode == askUser;
    face.meta = metaText(decision, elapsedMs);
    return face;
}

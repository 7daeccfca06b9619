#pragma once
#include <QString>
#include <QStringList>

// The texts of the opening guide, in the order it shows them.
namespace OpeningGuideCopy {
inline const QString companionTitle = QStringLiteral("伴学");
inline const QString companionLine = QStringLiteral("空下来，我看着你的纸页。");
inline const QString frameTitle = QStringLiteral("框题");
inline const QString questionLine1 = QStringLiteral("已知一条直线经过两点");
inline const QString questionLine2 = QStringLiteral("求这条直线的斜率");
inline const QString caption = QStringLiteral("掌心朝下，拇指和食指指尖捏合，对角拉开");
inline const QString captionSub = QStringLiteral("指尖贴紧成椭圆环，松手就发送");
// The caption where the tracker cannot load the hand models: the mouse draws the box.
inline const QString mouseCaption = QStringLiteral("按住鼠标左键，在题目上拖出一个框");
inline const QString mouseCaptionSub = QStringLiteral("松开鼠标就发送");
inline const QString reply = QStringLiteral("先看它穿过了哪两点。");
[[nodiscard]] QStringList spokenLines();
}

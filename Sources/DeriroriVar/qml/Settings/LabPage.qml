import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The lab tab of the settings window: the study-process page, three engine cards, the gesture
// box sensitivity, automatic sending, and the two kinds of kept photos with their folders.
ColumnLayout {
    id: page
    objectName: "LabPage"
    required property SessionStore session
    required property SettingsViewState view
    spacing: 8

    LabPageModel {
        id: lab
        session: page.session
    }

    component LabBadge: PageCard {
        id: badgeCard
        property string title
        property string badge
        property string detail
        RowLayout {
            Layout.fillWidth: true
            PageHeadline {
                objectName: badgeCard.objectName + "Title"
                text: badgeCard.title
            }
            Rectangle {
                implicitWidth: badgeText.implicitWidth + 16
                implicitHeight: badgeText.implicitHeight + 6
                radius: height / 2
                color: DeskChrome.pill
                border.width: 1
                border.color: DeskChrome.border
                Text {
                    id: badgeText
                    objectName: badgeCard.objectName + "Badge"
                    anchors.centerIn: parent
                    text: badgeCard.badge
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.bold: true
                    color: DeskChrome.text
                }
            }
        }
        PageCaption {
            text: badgeCard.detail
        }
    }

    Button {
        objectName: "LabStudyProcess"
        text: "打开学习过程"
        onClicked: lab.openStudyProcess()
    }
    PageCaption { text: "在浏览器里打开学习过程。局域网扫码免登录。书桌开着，这个页面就开着，关掉页面也不停止记录。" }
    Button {
        objectName: "LabStudyRenew"
        text: "换一个地址"
        onClicked: lab.renewStudyAddress()
    }
    PageCaption { text: "地址换新后，旧地址和打印出来的二维码都不能再打开学习过程。" }

    LabBadge {
        objectName: "LabSpeech"
        title: "连续流式语音识别实验室"
        badge: lab.speechBadge
        detail: "本机离线识别（sherpa-onnx 流式模型），朗读用 espeak-ng。不上传录音。"
    }
    LabBadge {
        objectName: "LabDesk"
        title: "桌面主动伴学实验室"
        badge: lab.handBadge
        detail: "手部模型 21 点，按手指分色画在卷面上；题目文字用 Tesseract 识别。徽章不写运行中。"
    }
    LabBadge {
        objectName: "LabGpu"
        title: "手部关节点推理（处理器）"
        badge: lab.handBadge
        detail: "关节点用手部模型，在这台电脑的处理器上算，不用显卡加速。"
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            text: "手势画框灵敏度"
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: DeskChrome.text
        }
        Repeater {
            model: lab.presets
            delegate: Button {
                id: segment
                required property var modelData
                objectName: "LabPreset-" + segment.modelData.value
                text: segment.modelData.title
                leftPadding: 12
                rightPadding: 12
                highlighted: lab.gesturePreset === segment.modelData.value
                onClicked: lab.gesturePreset = segment.modelData.value
                contentItem: Text {
                    text: segment.text
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: segment.highlighted
                    color: segment.highlighted ? DeskChrome.greenText : DeskChrome.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 30
                    radius: 6
                    color: segment.highlighted ? DeskChrome.greenBg : DeskChrome.panel
                    border.width: 1
                    border.color: segment.highlighted ? DeskChrome.green : DeskChrome.border
                }
            }
        }
    }
    PageCaption {
        objectName: "LabPresetNote"
        text: lab.presetNote
    }

    component LabCheck: CheckBox {
        id: check
        contentItem: Text {
            leftPadding: check.indicator.width + check.spacing
            text: check.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: DeskChrome.text
            verticalAlignment: Text.AlignVCenter
        }
    }

    LabCheck {
        objectName: "LabBoxAutoSend"
        text: "画框后直接发送给大模型（鼠标和手势都一样）"
        checked: lab.boxAutoSend
        onToggled: lab.boxAutoSend = checked
    }
    PageCaption {
        objectName: "LabAutoSendNote"
        text: lab.autoSendNote
    }
    LabCheck {
        objectName: "LabFireShot"
        text: "动作触发瞬间留图 (FireShot)"
        checked: lab.fireShot
        onToggled: lab.fireShot = checked
    }
    LabCheck {
        objectName: "LabWatchFire"
        text: "记误触抓拍模式 (WatchFires)"
        checked: lab.watchFire
        onToggled: lab.watchFire = checked
    }
    PageCaption { text: "记误触打开时，手势和快捷键不会打开问答，只计数。留图把当前画面写成 JPEG：框题进 FireShots，误触进 VornFires。各留最近 40 张。关按钮后仍可打开这些文件夹。" }

    RowLayout {
        spacing: 8
        Button {
            objectName: "LabOpenFireShots"
            text: "打开 FireShots"
            onClicked: lab.openShotFolder()
        }
        Button {
            objectName: "LabOpenVornFires"
            text: "打开 VornFires"
            onClicked: lab.openWatchFolder()
        }
    }
    PageCaption {
        objectName: "LabFireShotNote"
        visible: text !== ""
        text: lab.fireShotLine
    }
    PageCaption {
        objectName: "LabWatchShotNote"
        visible: text !== ""
        text: lab.watchShotLine
    }
}

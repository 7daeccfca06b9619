import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The voice devices group's content: where sound comes in and goes out, the microphone and
// speaker ends of the voice route with their switches and probes, the route's checks, the
// reading speed, automatic reading, the live debug card and the more-devices group. Every
// action reports in the session's status line shown here.
ColumnLayout {
    id: card
    objectName: "VoiceDevicesCard"
    required property SessionStore session
    required property SettingsViewState view
    required property VoicePageModel voice
    // The system orange; the board palette has none.
    readonly property color orange: "#ff9500"
    spacing: 10

    component Caption: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: DeskChrome.text
    }
    // A status box: its text on the tone's fill, outlined in the tone's colour.
    component StatusBox: Rectangle {
        id: box
        property alias text: boxText.text
        property color outline
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        implicitHeight: boxText.implicitHeight + 16
        radius: 8
        border.width: 1
        border.color: box.outline
        Text {
            id: boxText
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.topMargin: 8
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: "white"
        }
    }
    // One end of the voice route: its place in the five nodes, its picker (disabled while the
    // end is switched off), what it costs, and a probe that always stays usable.
    component RouteNode: Rectangle {
        id: node
        property string index
        property string title
        property string caption
        property bool open: true
        property string ident
        property var entries: []
        property string value
        signal chosen(string value)
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        implicitHeight: nodeColumn.implicitHeight + 16
        radius: 8
        color: DeskChrome.card
        border.width: 1
        border.color: DeskChrome.border

        ColumnLayout {
            id: nodeColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            spacing: 6
            Text {
                text: node.index + " " + node.title
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.bold: true
                color: DeskChrome.text
            }
            VoiceMenu {
                objectName: node.ident + "Picker"
                Layout.fillWidth: true
                enabled: node.open
                entries: node.entries
                value: node.value
                onChosen: (value) => node.chosen(value)
            }
            Text {
                objectName: node.ident + "Caption"
                Layout.fillWidth: true
                text: node.caption
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: DeskChrome.muted
            }
            Button {
                id: probe
                objectName: node.ident + "Test"
                text: "试一下"
                flat: true
                font.pixelSize: 12
                onClicked: card.voice.probeNode(node.title)
            }
        }
    }

    Text {
        Layout.fillWidth: true
        text: "播放输入与输出 · 麦克风 与 扬声器 语音控制中心"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: "white"
    }
    Caption {
        text: "手机、本地电脑、云端。选手机听写会改成手机麦克风。选手机朗读会改成手机喇叭。改回电脑会取消手机那一项。"
    }
    Caption {
        objectName: "VoiceRecommend"
        text: card.session.voice.voiceRecommendLine
        color: DeskChrome.cyan
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        StatusBox {
            objectName: "VoiceInputStatus"
            text: card.voice.inputStatus
            color: Qt.rgba(0.05, 0.14, 0.28, 1)
            outline: Qt.rgba(0.23, 0.51, 0.96, 1)
        }
        StatusBox {
            objectName: "VoiceOutputStatus"
            text: card.voice.outputStatus
            color: Qt.rgba(0.02, 0.24, 0.16, 1)
            outline: DeskChrome.green
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        RouteNode {
            ident: "VoiceMic"
            index: "1"
            title: "采集"
            caption: card.voice.micCaption
            open: card.voice.micEnabled
            entries: [{"value": "phone", "title": "手机麦克风"}, {"value": "computer", "title": "电脑麦克风"}]
            value: card.voice.audioInput
            onChosen: (value) => card.voice.audioInput = value
        }
        Text {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 28
            text: "→"
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: DeskChrome.muted
        }
        RouteNode {
            ident: "VoiceSpeaker"
            index: "5"
            title: "播出"
            caption: card.voice.speakerCaption
            open: card.voice.speakerEnabled
            entries: [{"value": "phone", "title": "手机扬声器（原声）"}, {"value": "computer", "title": "电脑喇叭"}]
            value: card.voice.speakerRoute
            onChosen: (value) => card.voice.speakerRoute = value
        }
    }

    Text {
        objectName: "VoiceDevicesHubNote"
        Layout.fillWidth: true
        text: "识别、大模型和朗读在上面的「语音和大模型」卡片里选，这里只选麦克风和扬声器。"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: DeskChrome.muted
    }
    Text {
        objectName: "VoiceBreadcrumb"
        Layout.fillWidth: true
        text: card.voice.breadcrumb
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: DeskChrome.text
    }
    Text {
        objectName: "VoiceRouteLock"
        Layout.fillWidth: true
        visible: card.voice.audioRouteLocked
        text: "路由已锁定：用户手动指定优先，后台探测只读不覆盖。"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: DeskChrome.muted
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 24
        DeskSwitch {
            objectName: "VoiceMicSwitch"
            text: "麦克风"
            checked: card.voice.micEnabled
            onToggled: card.voice.micEnabled = checked
        }
        DeskSwitch {
            objectName: "VoiceSpeakerSwitch"
            text: "扬声器"
            checked: card.voice.speakerEnabled
            onToggled: card.voice.speakerEnabled = checked
        }
        MacTextButton {
            title: "手机喇叭试听"
            ident: "VoicePhoneHear"
            run: () => card.voice.phoneSpeakerTest()
        }
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        MacTextButton {
            title: "恢复默认"
            ident: "VoiceRestoreDefaults"
            run: () => card.voice.restoreDefaults()
        }
        MacTextButton {
            title: "试一遍"
            ident: "VoiceProbePipeline"
            run: () => card.voice.probePipeline()
        }
        MacTextButton {
            title: "📊 检测中心"
            ident: "VoiceCheckupCenter"
            run: () => card.voice.openCheckup()
        }
        MacTextButton {
            title: "🔍 一键检测语音全项"
            ident: "VoiceFullCheck"
            run: () => card.voice.fullCheck()
        }
        MacTextButton {
            title: "🔄 刷新"
            ident: "VoiceRefreshDevices"
            run: () => card.voice.refreshDevices()
        }
        MacTextButton {
            title: "🐞 调试日志"
            ident: "VoiceDebugToggle"
            run: () => card.voice.toggleDebug()
        }
    }

    Rectangle {
        objectName: "VoiceDebugCard"
        Layout.fillWidth: true
        visible: card.view.showVoiceDebug
        implicitHeight: debugColumn.implicitHeight + 16
        radius: 8
        color: DeskChrome.card

        ColumnLayout {
            id: debugColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            spacing: 4
            Text {
                text: "语音与系统实时调试"
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: DeskChrome.text
            }
            PageCaption {
                text: "查看合成、识别、耗时和打断。没有单独的日志文件，下面是这一页已经发生的状态。"
            }
            Caption {
                objectName: "VoiceDebugStatus"
                text: "状态：" + card.session.chat.statusLine
            }
            Caption {
                objectName: "VoiceDebugHear"
                text: card.voice.hearLine
            }
            Caption {
                text: card.voice.voiceSummary
            }
            Caption {
                objectName: "VoiceDebugReport"
                visible: text !== ""
                text: card.session.voice.voiceCheckReport
            }
        }
    }

    PageCaption {
        text: "恢复推荐的麦克风、听写、朗读和喇叭"
    }
    Caption {
        objectName: "VoiceSummary"
        text: card.voice.voiceSummary
    }
    Caption {
        objectName: "VoiceStatusLine"
        text: card.session.chat.statusLine
        color: DeskChrome.cyan
    }
    Caption {
        objectName: "VoiceCheckReport"
        visible: text !== ""
        text: card.session.voice.voiceCheckReport
    }

    component LabelledMenu: RowLayout {
        id: labelled
        property string label
        property alias ident: labelledMenu.objectName
        property alias entries: labelledMenu.entries
        property alias value: labelledMenu.value
        signal chosen(var value)
        spacing: 10
        Text {
            text: labelled.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: DeskChrome.text
        }
        VoiceMenu {
            id: labelledMenu
            Layout.preferredWidth: 160
            onChosen: (value) => labelled.chosen(value)
        }
    }
    LabelledMenu {
        label: "语速"
        ident: "VoiceReadRate"
        entries: card.voice.rateOptions
        value: card.voice.readRate
        onChosen: (value) => card.voice.chooseRate(value)
    }
    LabelledMenu {
        label: "新回答"
        ident: "VoiceAlwaysRead"
        entries: [{"value": true, "title": "自动播放"}, {"value": false, "title": "不自动播放"}]
        value: card.voice.alwaysRead
        onChosen: (value) => card.voice.alwaysRead = value
    }
    Caption {
        text: "手机朗读由 iPhone 开口，失败时电脑不替它播。手机听写这一版还不能把字送回。"
    }
    Caption {
        objectName: "VoiceCloudNotice"
        visible: card.voice.ttsCloud
        text: "旧的戴尔直连朗读已删除（0.21），已改用系统朗读。"
        color: card.orange
    }

    VoiceDisclosure {
        id: more
        objectName: "VoicePackagesToggle"
        title: "更多设备和语音包"
        titleSize: 13
        contentSpacing: 8
        onToggled: more.expanded = !more.expanded

        VoicePackages {
            Layout.fillWidth: true
            view: card.view
            voice: card.voice
        }
    }
}

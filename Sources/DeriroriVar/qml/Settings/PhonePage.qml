import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The phone tab of the settings window: the fixed ports, where the iPhone link stands (a
// trouble card, or three setup steps while nothing is seen), the live link banner, the phone
// chooser, the connect buttons and the last probe line.
ColumnLayout {
    id: page
    objectName: "PhonePage"
    required property SessionStore session
    required property SettingsViewState view
    spacing: 12

    PhonePageModel {
        id: phone
        session: page.session
    }

    component PhoneStep: PageCard {
        id: step
        property string number
        property string title
        Text {
            Layout.fillWidth: true
            text: step.number + ". " + step.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: DeskChrome.text
        }
    }

    PageHeadline { text: "手机端传感器配对与极速推流" }
    PageCaption { text: phone.portsLine }
    PageCaption {
        objectName: "PhoneAOAStatus"
        text: "这一版不启用安卓有线配件。画面走 iPhone 数据线、安卓 adb 转发或同一 Wi-Fi。"
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: phone.showsStaticList
        spacing: 6
        PhoneStep { objectName: "PhoneStep1"; number: "1"; title: "允许相机和本地网络" }
        PhoneStep { objectName: "PhoneStep2"; number: "2"; title: "打开voze" }
        PhoneStep { objectName: "PhoneStep3"; number: "3"; title: "找到名叫voze的电脑" }
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: !phone.showsStaticList
        spacing: 4
        Text {
            objectName: "PhoneTroubleHeadline"
            Layout.fillWidth: true
            text: phone.troubleHeadline
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.bold: true
            color: DeskChrome.greenText
        }
        Text {
            objectName: "PhoneTroubleNext"
            Layout.fillWidth: true
            visible: text !== ""
            text: phone.troubleNext
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: "white"
        }
    }

    Rectangle {
        objectName: "PhoneLinkBig"
        Layout.fillWidth: true
        implicitHeight: banner.implicitHeight + 24
        radius: 10
        color: DeskChrome.card
        border.width: 1
        border.color: DeskChrome.cyanBorder
        Accessible.role: Accessible.Grouping
        Accessible.name: phone.linkHeadline + " " + phone.linkDetail

        ColumnLayout {
            id: banner
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4
            Text {
                objectName: "PhoneLink"
                Layout.fillWidth: true
                text: phone.linkHeadline
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 22
                font.bold: true
                color: "white"
            }
            Text {
                objectName: "PhoneLinkState"
                Layout.fillWidth: true
                text: phone.linkDetail
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: DeskChrome.cyan
            }
        }
    }

    PageCard {
        objectName: "PhonePickCard"
        PhonePickCardView {
            Layout.fillWidth: true
            card: phone.pickCard
            // Its labels take the palette's text colours, dark by default.
            palette.windowText: DeskChrome.text
            palette.text: DeskChrome.text
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        MacTextButton {
            title: phone.detectTitle
            enabled: !phone.busy
            ident: "PhoneDetect"
            run: () => phone.detect()
        }
        MacTextButton {
            title: phone.connectOnlyTitle
            enabled: !phone.busy
            ident: "PhoneConnectOnly"
            run: () => phone.connectOnly()
        }
        MacTextButton {
            title: phone.cameraOnlyTitle
            enabled: !phone.busy
            ident: "PhoneCameraOnly"
            run: () => phone.cameraOnly()
        }
        MacTextButton {
            title: phone.guideTitle
            ident: "PhoneGuide"
            run: () => phone.openGuide()
        }
    }

    Text {
        objectName: phone.probeIdent
        Layout.fillWidth: true
        text: phone.probeText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: DeskChrome.cyan
        Accessible.name: phone.probeText
    }
    PageCaption { text: phone.settingsNote }
}

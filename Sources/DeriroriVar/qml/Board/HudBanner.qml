import QtQuick
import Voze

// A notice under the top bar: up to two lines of text, a green capsule button and, when the
// banner can be closed, a "✕", in a dark capsule with a green outline. maxWidth caps the
// whole banner; the text wraps inside what is left.
Rectangle {
    id: banner
    property string text
    property string textIdent
    property string buttonTitle
    property string buttonIdent
    property bool closable: false
    property real maxWidth: 10000
    signal pressed()
    signal closed()

    readonly property real sideRoom: 32 + button.implicitWidth + 10
                                     + (closable ? closer.implicitWidth + 10 : 0)
    implicitWidth: Math.min(line.implicitWidth, Math.max(40, maxWidth - sideRoom)) + sideRoom
    implicitHeight: Math.max(line.height, button.implicitHeight) + 12
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: DeskChrome.bg
    border.color: DeskChrome.green
    border.width: 1

    Row {
        id: row
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Text {
            id: line
            objectName: banner.textIdent
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(40, banner.maxWidth - banner.sideRoom))
            text: banner.text
            textFormat: Text.PlainText
            color: DeskChrome.text
            font.pixelSize: 12
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: button
            objectName: banner.buttonIdent
            visible: banner.buttonTitle !== ""
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: buttonLabel.implicitWidth + 20
            implicitHeight: buttonLabel.implicitHeight + 8
            width: implicitWidth
            height: implicitHeight
            radius: height / 2
            color: DeskChrome.liveBorder
            border.color: DeskChrome.green
            border.width: 1
            Accessible.role: Accessible.Button
            Accessible.name: banner.buttonTitle
            Accessible.onPressAction: banner.pressed()

            Text {
                id: buttonLabel
                anchors.centerIn: parent
                text: banner.buttonTitle
                textFormat: Text.PlainText
                color: DeskChrome.greenText
                font.pixelSize: 11
                font.weight: Font.Bold
            }
            MouseArea {
                anchors.fill: parent
                onClicked: banner.pressed()
            }
        }

        Text {
            id: closer
            objectName: banner.objectName.length > 0 ? banner.objectName + "Close" : ""
            visible: banner.closable
            anchors.verticalCenter: parent.verticalCenter
            text: "✕"
            textFormat: Text.PlainText
            color: DeskChrome.muted
            font.pixelSize: 12
            Accessible.role: Accessible.Button
            Accessible.name: "✕"
            Accessible.onPressAction: banner.closed()
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                onClicked: banner.closed()
            }
        }
    }
}

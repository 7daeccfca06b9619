import QtQuick
import QtQuick.Layouts
import Voze
import "../Board"

// The first-run setup guide, one of its three steps at a time: the step's title and text,
// "以后再说" (done for good), the step's own action and the forward button ("完成" on the
// last step). What the buttons do is the session's.
Rectangle {
    id: sheet
    objectName: "setup-guide"
    required property SessionStore session
    implicitWidth: 560
    implicitHeight: Math.max(guide.minimumHeight, column.implicitHeight + 40)
    color: DeskChrome.bg
    Accessible.role: Accessible.Dialog
    Accessible.name: guide.windowTitle

    SetupGuideSheetState {
        id: guide
        session: sheet.session
    }

    // In the middle of the sheet's least height: a short step leaves even room above and below,
    // never a band under its buttons.
    ColumnLayout {
        id: column
        objectName: "setup-guide-stack"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 20
        spacing: 16

        Text {
            objectName: "setup-guide-title"
            Layout.fillWidth: true
            text: guide.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 16
            font.bold: true
            color: DeskChrome.text
        }
        Text {
            objectName: "setup-guide-body"
            Layout.fillWidth: true
            text: guide.body
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: DeskChrome.text
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            PillButton {
                objectName: "setup-guide-later"
                title: guide.later
                onClicked: guide.putOff()
            }
            Item { Layout.fillWidth: true }
            PillButton {
                objectName: "setup-guide-action"
                title: guide.action
                onClicked: guide.act()
            }
            PillButton {
                objectName: "setup-guide-next"
                title: guide.trailing
                bold: true
                onClicked: guide.advance()
            }
        }
    }
}

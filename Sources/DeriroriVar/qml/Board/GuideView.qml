import QtQuick
import QtQuick.Layouts
import Voze

// The cheat sheet of keys, mouse and hand gestures (F1), as far as this desk takes them. Its
// button and Esc close it.
Item {
    id: sheet
    objectName: "GuideView"
    required property SessionStore session
    implicitWidth: 520
    implicitHeight: 420
    focus: true
    Keys.onEscapePressed: guides.closeGuide()

    BoardGuides {
        id: guides
        session: sheet.session
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 10

        Text {
            objectName: "GuideTitle"
            Layout.fillWidth: true
            text: guides.guideTitle
            textFormat: Text.PlainText
            color: DeskChrome.text
            font.pixelSize: 17
        }

        Repeater {
            model: guides.guideRows
            Text {
                required property string modelData
                required property int index
                objectName: "GuideRow" + index
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: DeskChrome.text
                font.pixelSize: 13
            }
        }

        PillButton {
            objectName: "GuideClose"
            title: "我知道了 (Esc)"
            onClicked: guides.closeGuide()
        }

        Item { Layout.fillHeight: true }
    }
}

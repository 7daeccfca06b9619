import QtQuick
import QtQuick.Layouts
import Voze

// The grade area under a grading bubble's buttons: one chip per graded question (its number,
// verdict and note, and "追问", which asks about that question alone), then the switch of
// automatic multi-page grading.
Column {
    id: strip
    required property TranscriptViewState view
    required property string messageId
    // {number, verdict, note} per graded question, in the order of the grading reply.
    required property var chips

    spacing: 6

    Column {
        objectName: "GradeStrip"
        visible: strip.chips.length > 0
        width: strip.width
        spacing: 4
        topPadding: 2
        bottomPadding: 2

        Repeater {
            model: strip.chips
            delegate: Item {
                id: chip
                required property var modelData
                required property int index
                objectName: "GradeFollow-" + modelData.number
                width: strip.width
                implicitHeight: line.implicitHeight
                Accessible.role: Accessible.Button
                Accessible.name: "第" + modelData.number + "题 " + modelData.verdict + " 追问"
                Accessible.onPressAction: strip.view.followGrade(strip.messageId, chip.index)

                RowLayout {
                    id: line
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 6
                    Text {
                        text: "第" + chip.modelData.number + "题"
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 13
                        font.bold: true
                    }
                    Text {
                        text: chip.modelData.verdict
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 11
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        text: chip.modelData.note
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: DeskChrome.muted
                        font.pixelSize: 11
                    }
                    Item { implicitWidth: 4 }
                    Text {
                        text: "追问"
                        textFormat: Text.PlainText
                        color: DeskChrome.cyan
                        font.pixelSize: 11
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: strip.view.followGrade(strip.messageId, chip.index)
                }
            }
        }
    }

    Text {
        id: auto
        objectName: "GradeAutoPages"
        text: strip.view.autoGradePages ? "结束自动批改" : "自动多页批改"
        textFormat: Text.PlainText
        color: DeskChrome.cyan
        font.pixelSize: 11
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: strip.view.toggleAutoGradePages()
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: strip.view.toggleAutoGradePages()
        }
    }
}

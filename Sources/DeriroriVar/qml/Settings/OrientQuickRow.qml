import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The picture page's row for the picture direction: straighten now, and lock the direction.
ColumnLayout {
    id: row
    required property SessionStore session
    required property OrientWatch watch
    readonly property bool busy: row.session.link.cameraPoseBusy
    readonly property bool locked: row.watch.lock.locked
    // The system orange; the board palette has none.
    readonly property color orange: "#ff9500"
    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignHCenter
        spacing: 10

        Button {
            id: straighten
            objectName: "OrientNow"
            Layout.fillWidth: true
            Layout.minimumHeight: 56
            enabled: !row.busy
            text: row.busy ? "检测中…" : "⟳  一键自动摆正画面"
            font.pixelSize: 20
            font.bold: true
            onClicked: row.watch.straighten()
            contentItem: Text {
                text: straighten.text
                textFormat: Text.PlainText
                font: straighten.font
                color: "black"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                radius: 12
                color: "white"
                opacity: straighten.enabled ? 1 : 0.6
            }
        }

        Button {
            id: lockButton
            objectName: "OrientLock"
            Layout.minimumHeight: 56
            leftPadding: 20
            rightPadding: 20
            text: row.locked ? "🔒  已锁定方向（点此解锁）" : "🔓  锁定当前方向"
            font.pixelSize: 18
            font.bold: true
            onClicked: row.watch.lock.locked = !row.locked
            contentItem: Text {
                text: lockButton.text
                textFormat: Text.PlainText
                font: lockButton.font
                color: row.locked ? "black" : "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 12
                color: row.locked ? row.orange : Qt.rgba(1, 1, 1, 0.12)
                border.width: 2
                border.color: row.locked ? row.orange : "white"
            }
        }
    }

    // What the last press did: the settings window covers the status line that says it too.
    Label {
        objectName: "OrientOutcome"
        visible: text !== ""
        Layout.fillWidth: true
        text: row.watch.outcome
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: DeskChrome.text
    }
    Label {
        objectName: "OrientCaption"
        visible: row.watch.outcome === ""
        Layout.fillWidth: true
        text: row.watch.caption
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: DeskChrome.muted
    }
}

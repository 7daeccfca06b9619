import QtQuick
import QtQuick.Controls
import Voze

// The title bar's sound menu: the label says muted, reading or idle; the menu stops the
// reading, switches the global mute and auto-play, and sets the read-aloud rate.
ChatChip {
    id: control
    required property DrawerSoundMenu menu
    readonly property color orange: Qt.rgba(1, 0.584, 0, 1)

    objectName: "ChatSound"
    title: menu.title
    bold: menu.muted
    foreground: menu.muted ? orange : DeskChrome.text
    stroke: menu.muted ? Qt.rgba(1, 0.584, 0, 0.75) : Qt.rgba(0.2, 0.255, 0.333, 1)
    onClicked: items.open()
    // The menu lies in the window's overlay: it would stay open over the board once Escape or
    // the close button hid the drawer.
    onVisibleChanged: if (!visible) items.close()

    component MenuRow: Rectangle {
        id: row
        property string title
        property bool heading: false
        signal chosen()
        width: 180
        implicitHeight: 26
        radius: 5
        color: hover.containsMouse && !heading ? DeskChrome.cyanBg : "transparent"
        Accessible.role: heading ? Accessible.StaticText : Accessible.MenuItem
        Accessible.name: title
        Accessible.onPressAction: if (!row.heading) row.chosen()
        Text {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 10
            text: row.title
            textFormat: Text.PlainText
            color: row.heading ? DeskChrome.muted : DeskChrome.text
            font.pixelSize: 13
        }
        MouseArea {
            id: hover
            anchors.fill: parent
            enabled: !row.heading
            hoverEnabled: true
            onClicked: {
                items.close()
                row.chosen()
            }
        }
    }

    Popup {
        id: items
        y: control.height + 4
        x: control.width - width
        padding: 4
        background: Rectangle {
            color: DeskChrome.card
            border.color: DeskChrome.border
            radius: 8
        }
        contentItem: Column {
            objectName: "ChatSoundMenu"
            spacing: 0
            MenuRow {
                objectName: "ChatSoundStop"
                visible: control.menu.stopShown
                title: control.menu.stopTitle
                onChosen: control.menu.stop()
            }
            MenuRow {
                objectName: "ChatSoundMute"
                title: control.menu.muteTitle
                onChosen: control.menu.toggleMute()
            }
            MenuRow {
                objectName: "ChatSoundAuto"
                title: control.menu.autoTitle
                onChosen: control.menu.setAlwaysRead(true)
            }
            MenuRow {
                objectName: "ChatSoundManual"
                title: control.menu.manualTitle
                onChosen: control.menu.setAlwaysRead(false)
            }
            Rectangle {
                width: 180
                height: 9
                color: "transparent"
                Rectangle {
                    anchors.centerIn: parent
                    width: parent.width - 8
                    height: 1
                    color: DeskChrome.border
                }
            }
            MenuRow {
                heading: true
                title: control.menu.heading
            }
            Repeater {
                model: control.menu.rates
                MenuRow {
                    required property var modelData
                    objectName: modelData.ident
                    title: modelData.title
                    onChosen: control.menu.chooseRate(modelData.value)
                }
            }
        }
    }
}

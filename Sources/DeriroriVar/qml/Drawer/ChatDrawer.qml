import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The chat drawer: a frosted card on the right of the board with, top to bottom, the title
// bar, the status line, the still note, the follow-up row, the transcript, the staged picture,
// the plain-words chips, the composer, the explanation buttons and the step chips. The
// transcript and the plain-words chips are views of their own, loaded by file name.
Item {
    id: drawer
    objectName: "ChatDrawer"
    required property SessionStore session
    readonly property ChatDrawerState view: drawerState

    ChatDrawerState {
        id: drawerState
        session: drawer.session
    }

    implicitWidth: 420
    implicitHeight: content.implicitHeight + 28

    // A soft shadow 8 below the card.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            x: -index * 3
            y: 8 - index * 3
            width: drawer.width + index * 6
            height: drawer.height + index * 6
            radius: 16 + index * 3
            color: Qt.rgba(0, 0, 0, 0.07)
        }
    }

    // Only the picture shows through the card, blurred by the glass: the top bar's chips and
    // the banners it lies over stay out of sight.
    Rectangle {
        objectName: "ChatDrawerBase"
        anchors.fill: parent
        radius: 16
        color: DeskChrome.bg
    }

    // The frosted glass: the picture behind the card, blurred, under a dark veil.
    DrawerGlass {
        id: glass
        objectName: "DrawerGlass"
        anchors.fill: parent
        radius: 16
        backdropName: "LiveFrame"
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(0.051, 0.067, 0.09, 0.55)
    }

    Rectangle {
        objectName: "ChatDrawerCard"
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(0.071, 0.082, 0.11, 0.48)
        border.color: Qt.rgba(1, 1, 1, 0.16)
        border.width: 1
    }

    // Every press, drag and wheel turn inside the card stays with the drawer: the board under it
    // would read an empty spot as a tap that closes the drawer, or a drag as a question box.
    MouseArea {
        objectName: "ChatDrawerPressCatch"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }
    // So does the pointer resting on it: the top bar's controls under the card show no tips.
    HoverHandler {
        blocking: true
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        spacing: 10

        RowLayout {
            objectName: "ChatTitleBar"
            Layout.fillWidth: true
            spacing: 8

            Item {
                id: titleGroup
                objectName: "ChatDrawerTitle"
                implicitWidth: titleRow.implicitWidth
                implicitHeight: titleRow.implicitHeight
                Accessible.role: Accessible.StaticText
                Accessible.name: drawerState.title
                Accessible.description: drawerState.dragHelp
                ToolTip.text: drawerState.dragHelp
                ToolTip.visible: titleDrag.containsMouse && !drawerState.titleDragging
                ToolTip.delay: 500

                Row {
                    id: titleRow
                    spacing: 6
                    DrawerMark {
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: drawerState.title
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 15
                        font.bold: true
                        Accessible.ignored: true
                    }
                }

                // The drag follows the pointer in window points, so the card moving under it
                // does not feed back into the translation.
                MouseArea {
                    id: titleDrag
                    property point start
                    anchors.fill: parent
                    hoverEnabled: true
                    preventStealing: true
                    onPressed: mouse => start = mapToItem(null, mouse.x, mouse.y)
                    onPositionChanged: mouse => {
                        if (!pressed)
                            return
                        const at = mapToItem(null, mouse.x, mouse.y)
                        drawerState.dragTitle(at.x - start.x, at.y - start.y)
                    }
                    onReleased: drawerState.endTitleDrag()
                    onCanceled: drawerState.endTitleDrag()
                }
            }

            Item {
                Layout.fillWidth: true
            }

            ChatChip {
                objectName: "ChatHistory"
                title: "历史"
                onClicked: drawerState.showHistory()
            }
            ChatChip {
                objectName: "ChatNew"
                title: "新对话"
                onClicked: drawerState.newConversation()
            }
            DrawerSoundControl {
                menu: drawerState.sound
            }
            Item {
                objectName: "ChatClose"
                implicitWidth: 26
                implicitHeight: 26
                Accessible.role: Accessible.Button
                Accessible.name: "关闭"
                Accessible.onPressAction: drawerState.close()
                Text {
                    anchors.centerIn: parent
                    text: "✕"
                    textFormat: Text.PlainText
                    color: DeskChrome.muted
                    font.pixelSize: 14
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: drawerState.close()
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: DeskChrome.pill
        }

        Text {
            objectName: "ChatStatusLine"
            Layout.fillWidth: true
            text: drawer.session.chat.statusLine
            textFormat: Text.PlainText
            color: DeskChrome.cyan
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "ChatStillNote"
            Layout.fillWidth: true
            text: drawer.session.link.stillNote
            textFormat: Text.PlainText
            color: DeskChrome.muted
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }

        Rectangle {
            objectName: "ChatFollowRow"
            visible: drawerState.followShown
            Layout.fillWidth: true
            implicitHeight: followLine.implicitHeight + 16
            radius: 8
            color: DeskChrome.cyanBg
            border.color: DeskChrome.cyanBorder
            border.width: 1

            Row {
                id: followLine
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    objectName: "ChatFollowCaption"
                    text: drawerState.followCaption
                    textFormat: Text.PlainText
                    color: DeskChrome.cyan
                    font.pixelSize: 12
                }
                Text {
                    objectName: "ChatFollowCancel"
                    text: "取消"
                    textFormat: Text.PlainText
                    color: DeskChrome.muted
                    font.pixelSize: 12
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: drawerState.cancelFollow()
                    MouseArea {
                        anchors.fill: parent
                        onClicked: drawerState.cancelFollow()
                    }
                }
            }
        }

        // The transcript takes the height the other rows leave.
        DrawerPart {
            objectName: "TranscriptSlot"
            file: "Drawer/TranscriptView.qml"
            state: drawerState
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            Layout.preferredHeight: 0
            // The reply text scale is the drawer's to keep.
            onLoaded: {
                if (item.hasOwnProperty("textScale"))
                    item.textScale = Qt.binding(() => drawerState.textScale)
            }
        }

        PendingShotRowView {
            visible: drawerState.pending.shown
            Layout.fillWidth: true
            pending: drawerState.pending
        }

        DrawerPart {
            id: plainTalk
            objectName: "PlainTalkSlot"
            file: "Drawer/PlainTalkChips.qml"
            state: drawerState
            visible: item !== null
            Layout.fillWidth: true
            Layout.preferredHeight: item ? item.implicitHeight : 0
        }

        DrawerComposerRows {
            Layout.fillWidth: true
            session: drawer.session
            composer: drawerState.composer
        }
    }
}

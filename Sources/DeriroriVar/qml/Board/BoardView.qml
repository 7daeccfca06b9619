import QtQuick
import QtQuick.Controls
import Voze
import "../Start"

// The whole content of the desk window: the board (the picture with its overlays, the drawer,
// the mode toast, the sheets), the start overlay above it and the gesture-clip toast on top.
// Where a layer's own view is not in the app yet its place stays empty; the placement rules
// and every reaction live in BoardViewState.
Item {
    id: board
    objectName: "BoardView"
    required property SessionStore session
    readonly property BoardViewState view: boardState
    readonly property bool livePicture: picture.item ? picture.item.livePicture : false
    readonly property bool phoneBoard: session.link.phoneBoardActive
    readonly property color gestureFill: boardState.gestureFill
    readonly property color gestureStroke: boardState.gestureStroke
    readonly property color gestureForeground: boardState.gestureForeground
    // While the boot animation plays it is all the window shows: a sheet due at launch comes
    // over the start page after it.
    readonly property bool booting: startOverlay.item ? startOverlay.item.booting === true : false

    BoardViewState {
        id: boardState
        session: board.session
    }

    // A panel that held the keys and goes (the drawer over its field, a lesson page) hands them
    // back to the board.
    BoardKeyHome {
        home: board
    }

    onWidthChanged: boardState.noteBoardSize(Qt.size(width, height))
    onHeightChanged: boardState.noteBoardSize(Qt.size(width, height))
    Component.onCompleted: {
        boardState.noteBoardSize(Qt.size(width, height))
        boardState.appeared()
    }

    Item {
        id: boardBody
        objectName: "BoardBody"
        anchors.fill: parent

        Rectangle {
            anchors.fill: parent
            color: DeskChrome.bg
        }

        BoardDropTarget {
            objectName: "BoardDrop"
            anchors.fill: parent
            session: board.session
        }

        // The desk stack: the picture with its overlays, and the drawer in front of it.
        Item {
            id: desk
            anchors.fill: parent

            BoardLayer {
                id: picture
                objectName: "BoardPictureSlot"
                file: "Board/BoardPicture.qml"
                state: boardState
                anchors.fill: parent
            }

            // An imported page keeps clear of the top column and the bottom hint, so all of it
            // can be read and boxed.
            Binding {
                target: picture.item
                when: picture.item !== null
                property: "room"
                value: {
                    const top = topColumn.visible && topColumn.height > 0 ? topColumn.y + topColumn.height + 8 : 0
                    const bottom = hintSlot.visible && hintSlot.height > 0 ? hintSlot.y - 8 : desk.height
                    return Qt.rect(0, top, desk.width, Math.max(0, bottom - top))
                }
            }

            // The picture's notes stand whole in what the open drawer leaves of the board.
            Binding {
                target: picture.item
                when: picture.item !== null
                property: "drawerRoom"
                value: boardState.drawerShown ? boardState.reserve : 0
            }

            BoardLayer {
                id: hintSlot
                objectName: "HudHintSlot"
                file: "Board/HintLine.qml"
                state: boardState
                visible: !board.phoneBoard
                enabled: boardState.hintDismissable
                width: item ? Math.min(item.implicitWidth, boardState.hintMaxWidth) : 0
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.horizontalCenterOffset: -boardState.shift
            }

            BoardLayer {
                objectName: "CompanionStripSlot"
                file: "Board/CompanionStripView.qml"
                state: boardState
                visible: !board.phoneBoard
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 56
            }

            BoardLayer {
                id: topColumn
                objectName: "TopColumnSlot"
                file: "Board/TopColumn.qml"
                state: boardState
                visible: !board.phoneBoard
                anchors.top: parent.top
                anchors.topMargin: 12
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: parent.right
                anchors.rightMargin: 16
            }

            // Until the top bar is in the app, the status and link lines stand where it goes.
            Text {
                objectName: "statusLine"
                visible: !topColumn.item && !board.phoneBoard
                anchors.top: parent.top
                anchors.topMargin: 18
                anchors.left: parent.left
                anchors.leftMargin: 22
                text: board.session.chat.statusLine + " · " + board.session.link.linkStatus
                textFormat: Text.PlainText
                color: DeskChrome.muted
                font.pixelSize: 13
            }

            BoardLayer {
                objectName: "ListenCardSlot"
                file: "Board/ListenCard.qml"
                state: boardState
                visible: boardState.listenCardShown
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: -boardState.shift
            }

            BoardLayer {
                objectName: "GestureHelpSlot"
                file: "Board/GestureHelpCard.qml"
                state: boardState
                visible: board.session.sheets.gestureHelpVisible
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: -boardState.shift
            }

            // Above the bottom hint, never over it.
            MultiShotStripOverlay {
                readonly property bool overHint: hintSlot.visible && hintSlot.height > 0
                session: board.session
                anchors.bottom: overHint ? hintSlot.top : parent.bottom
                anchors.bottomMargin: overHint ? 10 : 16
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.horizontalCenterOffset: -boardState.shift
                width: Math.min(implicitWidth, parent.width - 32)
            }

            // A lesson page, mind map or shot opened from the chat lies over the status line,
            // the banners and the board's cards: nothing may hide its header.
            BoardLayer {
                objectName: "PageDeckSlot"
                file: "Drawer/PageDeckOverlay.qml"
                state: boardState
                visible: boardState.pageDeckShown
                anchors.fill: parent
            }

            BoardLayer {
                id: guideSlot
                objectName: "OpeningGuideSlot"
                file: "Start/OpeningGuideOverlay.qml"
                state: boardState
                enabled: false
                anchors.fill: parent
            }

            // The guide fills the desk stack like the drawer's slot, so the drawer's place is
            // already in the guide's coordinates; the guide lays its cards out beside it.
            Binding {
                target: guideSlot.item
                when: guideSlot.item !== null
                property: "drawer"
                value: drawerSlot.visible ? Qt.rect(drawerSlot.x, drawerSlot.y, drawerSlot.width, drawerSlot.height)
                                          : Qt.rect(0, 0, 0, 0)
            }
            // Likewise the banners under the top bar: the cards keep below them.
            Binding {
                target: guideSlot.item
                when: guideSlot.item !== null
                property: "banners"
                value: topColumn.visible && topColumn.item && topColumn.item.bannerArea.height > 0
                       ? Qt.rect(topColumn.x + topColumn.item.bannerArea.x, topColumn.y + topColumn.item.bannerArea.y,
                                 topColumn.item.bannerArea.width, topColumn.item.bannerArea.height)
                       : Qt.rect(0, 0, 0, 0)
            }

            // The drawer: 420 wide with 8 around, at the top right, moved by its drag offsets.
            BoardLayer {
                id: drawerSlot
                objectName: "ChatDrawerSlot"
                file: "Drawer/ChatDrawer.qml"
                state: boardState
                visible: boardState.drawerShown
                x: parent.width - 8 - 420 + board.session.chat.chatOffsetX
                y: 8 + board.session.chat.chatOffsetY
                width: 420
                height: boardState.drawerHeightFixed ? boardState.drawerHeight
                                                     : (item ? item.implicitHeight : 0)
            }
        }

        ModeMenuCardView {
            card: boardState.modeCard
            visible: boardState.modeToastShown
            anchors.centerIn: parent
        }

        ExtendedDismissHost {
            request: boardState.extendedCloseRequest
        }
    }

    BoardLayer {
        id: startOverlay
        objectName: "StartOverlaySlot"
        file: "Start/StartOverlay.qml"
        state: boardState
        anchors.fill: parent
    }

    GestureClipNoteView {
        anchors.centerIn: parent
        text: board.session.hands.gestureClipNote
    }

    BoardSheet {
        id: settingsSheet
        objectName: "SettingsSheet"
        file: "Settings/SettingsView.qml"
        state: boardState
        shown: board.session.sheets.showSettings
        // Escape is the window's "取消": the edits go back and the edit snapshot is let go.
        onClosedByUser: {
            if (settingsSheet.content && settingsSheet.content.view)
                settingsSheet.content.view.cancel()
            else
                board.session.sheets.showSettings = false
        }
    }
    BoardSheet {
        objectName: "FirstRunKeySheet"
        file: "Start/FirstRunKeySheet.qml"
        state: boardState
        shown: board.session.sheets.showFirstRunKey && !board.booting
        onClosedByUser: board.session.sheets.showFirstRunKey = false
    }
    BoardSheet {
        objectName: "SetupGuideSheet"
        file: "Start/SetupGuideSheet.qml"
        state: boardState
        shown: board.session.sheets.showSetupGuide && !board.booting
        onClosedByUser: board.session.sheets.showSetupGuide = false
    }
    BoardSheet {
        objectName: "HistorySheet"
        file: "Drawer/HistoryView.qml"
        state: boardState
        shown: board.session.sheets.showHistory
        onClosedByUser: board.session.sheets.showHistory = false
    }
    BoardSheet {
        objectName: "GuideSheet"
        file: "Board/GuideView.qml"
        state: boardState
        shown: board.session.sheets.showGuide
        onClosedByUser: board.session.sheets.showGuide = false
    }
    BoardSheet {
        objectName: "KeyboardGuideSheet"
        file: "Board/KeyboardPairingGuideView.qml"
        state: boardState
        shown: board.session.sheets.showKeyboardGuide
        onClosedByUser: board.session.sheets.showKeyboardGuide = false
    }
    BoardSheet {
        objectName: "AnswerQrSheet"
        file: "Drawer/AnswerQrSheet.qml"
        state: boardState
        shown: board.session.chat.showAnswerQR
        onClosedByUser: board.session.chat.showAnswerQR = false
    }
}

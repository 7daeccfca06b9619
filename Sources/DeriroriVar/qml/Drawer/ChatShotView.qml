import QtQuick
import QtQuick.Controls
import Voze

// The shot viewer over the desk, from its left edge up to the open drawer: a dark scrim, and
// on it either the picture (fitted, or pixel for pixel and scrolling) with its meta line and
// two buttons, both above the board's hint line, or, for a drawing, the diagram card loaded by
// its file name. A click on the scrim, the picture or the 100 % content closes it, and so does
// Esc, the desk's cancel key, which closes the drawer with it; a right-click on a picture shot
// offers the other size and saving. It never takes the keyboard focus.
Item {
    id: viewer
    objectName: "ChatShotView"
    required property SessionStore session
    property BoardViewState board: null
    readonly property ChatShotViewState view: shotState
    activeFocusOnTab: false

    ChatShotViewState {
        id: shotState
        board: viewer.board
        deskSize: Qt.size(viewer.width, viewer.height)
    }

    // The state notifies as a whole; these move only on a real change. Another size starts
    // the picture from its top left corner.
    readonly property bool actualShown: shotState.actualSize
    onActualShownChanged: {
        stage.contentX = 0
        stage.contentY = 0
    }
    readonly property url cardFile: shotState.svgCard
    onCardFileChanged: followCard()

    function followCard() {
        if (card.source.toString() !== shotState.svgCard.toString())
            card.setSource(shotState.svgCard, {"session": viewer.session})
    }
    Component.onCompleted: followCard()

    // A left click closes; a right click opens the picture menu where there is one.
    function pointed(mouse, withMenu) {
        if (mouse.button === Qt.RightButton) {
            if (withMenu)
                menu.popup()
        } else {
            shotState.close()
        }
    }

    Item {
        id: body
        objectName: "ChatShotBody"
        visible: shotState.present
        width: shotState.viewerWidth
        height: viewer.height
        // Nothing outside the viewer's width shows or takes a click.
        clip: true

        Rectangle {
            objectName: "ChatShotScrim"
            anchors.fill: parent
            color: ChatShotLayout.scrim
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: mouse => viewer.pointed(mouse, !shotState.svg)
            }
        }

        Loader {
            id: card
            objectName: "SvgCardSlot"
            anchors.fill: parent
            visible: shotState.svg && status === Loader.Ready
        }

        Item {
            objectName: "ChatShotRaster"
            anchors.fill: parent
            visible: !shotState.svg

            Flickable {
                id: stage
                objectName: "ChatShotStage"
                x: shotState.stage.x
                y: shotState.stage.y
                width: shotState.stage.width
                height: shotState.stage.height
                contentWidth: shotState.content.width
                contentHeight: shotState.content.height
                clip: true
                interactive: shotState.actualSize
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.horizontal: ScrollBar {
                    policy: shotState.actualSize ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                }
                ScrollBar.vertical: ScrollBar {
                    policy: shotState.actualSize ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                }

                // At 100 % the whole content closes on a click, around the picture too.
                MouseArea {
                    objectName: "ChatShotContent"
                    enabled: shotState.actualSize
                    width: stage.contentWidth
                    height: stage.contentHeight
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: mouse => viewer.pointed(mouse, true)
                }

                ShotPicture {
                    objectName: "ChatShotPicture"
                    visible: shotState.pictureRect.width > 0
                    x: shotState.pictureRect.x
                    y: shotState.pictureRect.y
                    width: shotState.pictureRect.width
                    height: shotState.pictureRect.height
                    image: shotState.picture
                    smooth: !shotState.actualSize
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: mouse => viewer.pointed(mouse, true)
                    }
                }
            }

            Column {
                objectName: "ChatShotChrome"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: shotState.chromeBottom
                spacing: ChatShotLayout.chromeSpacing

                Text {
                    objectName: "ChatShotMeta"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: shotState.metaLine
                    textFormat: Text.PlainText
                    color: ChatShotLayout.meta
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignHCenter
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: ChatShotLayout.chromeButtonGap
                    ShotControl {
                        objectName: shotState.toggleTitle
                        title: shotState.toggleTitle
                        help: shotState.toggleHelp
                        width: ChatShotLayout.chromeButtonWidth
                        onClicked: shotState.toggleActual()
                    }
                    ShotControl {
                        objectName: shotState.saveTitle
                        title: shotState.saveTitle
                        help: shotState.saveHelp
                        width: ChatShotLayout.chromeButtonWidth
                        onClicked: shotState.save()
                    }
                }
            }
        }
    }

    // A click beside the open menu only closes the menu, not the viewer under it.
    Menu {
        id: menu
        objectName: "ChatShotMenu"
        modal: true
        dim: false
        MenuItem {
            objectName: "ChatShotMenuToggle"
            text: shotState.menuToggleTitle
            onTriggered: shotState.menuToggle()
        }
        MenuItem {
            objectName: "ChatShotMenuSave"
            text: shotState.saveTitle
            onTriggered: shotState.save()
        }
    }
}

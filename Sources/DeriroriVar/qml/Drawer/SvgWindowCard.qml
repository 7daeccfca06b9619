import QtQuick
import QtQuick.Controls
import Voze

// The shot viewer's column for a drawing: a window-like card with the page title, its badge and
// a close button above, the current page fitted to the stage, and page stepping, folding and
// the hint below. It fills the viewer and insets itself; around the card the viewer's scrim
// stays visible and takes the clicks. Every value comes from the card's state; every button is
// one call of it.
Item {
    id: card
    required property SessionStore session

    objectName: "SvgWindowCard"

    // The viewer's colours for drawings.
    readonly property color diagramFill: "#0D1117"
    readonly property color headerFill: "#111827"
    readonly property color footerFill: "#0B0E14"
    readonly property color buttonFill: "#0F172A"

    DiagramCardState {
        id: cardState
        session: card.session
        stageWidth: stage.width
        stageHeight: stage.height
    }

    // The viewer's button: dimmed and deaf while disabled.
    component CardControl: Rectangle {
        id: control
        property string title
        property string help
        property bool active: true
        signal activated()
        implicitHeight: 28
        radius: 8
        color: card.buttonFill
        border.color: DeskChrome.cyan
        border.width: 1
        opacity: active ? 1 : 0.35
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.onPressAction: if (control.active) control.activated()
        ToolTip.text: help
        ToolTip.visible: help.length > 0 && controlArea.containsMouse
        ToolTip.delay: 500
        Text {
            anchors.centerIn: parent
            text: control.title
            textFormat: Text.PlainText
            color: DeskChrome.text
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        MouseArea {
            id: controlArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: control.active ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: if (control.active) control.activated()
        }
    }

    // A soft shadow 8 below the card.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            x: frame.x - index * 4
            y: frame.y + 8 - index * 4
            width: frame.width + index * 8
            height: frame.height + index * 8
            radius: 16 + index * 4
            color: Qt.rgba(0, 0, 0, 0.1)
        }
    }

    Rectangle {
        id: frame
        x: 16
        y: 64
        width: Math.max(card.width - 28, 0)
        height: Math.max(card.height - 112, 0)
        radius: 16
        color: card.diagramFill

        // Clicks on the card stay on it; only the scrim around it closes the viewer.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        Column {
            anchors.fill: parent

            Rectangle {
                id: header
                width: parent.width
                height: headerRow.implicitHeight + 16
                radius: 16
                color: card.headerFill
                // Square lower corners under the rounded upper ones.
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: parent.radius
                    color: parent.color
                }
                Row {
                    id: headerRow
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Text {
                        objectName: "MapHeading"
                        anchors.verticalCenter: parent.verticalCenter
                        text: cardState.heading
                        textFormat: Text.PlainText
                        color: DeskChrome.cyan
                        font.pixelSize: 13
                        font.bold: true
                    }
                    Text {
                        objectName: "MapPageTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, Math.max(header.width - 28 - 10 * 3 - x - badge.width
                                                                - closeButton.width, 0))
                        elide: Text.ElideRight
                        text: "· " + cardState.pageTitle
                        textFormat: Text.PlainText
                        color: DeskChrome.text
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Rectangle {
                        id: badge
                        objectName: "MapPageBadge"
                        property alias text: badgeText.text
                        anchors.verticalCenter: parent.verticalCenter
                        width: badgeText.implicitWidth + 16
                        height: badgeText.implicitHeight + 6
                        radius: height / 2
                        color: DeskChrome.pill
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: cardState.badge
                            textFormat: Text.PlainText
                            color: DeskChrome.muted
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                    }
                    Rectangle {
                        id: closeButton
                        objectName: "ChatShotClose"
                        property alias text: closeText.text
                        anchors.verticalCenter: parent.verticalCenter
                        width: closeText.implicitWidth + 24
                        height: closeText.implicitHeight + 10
                        radius: 8
                        color: Qt.rgba(0.031, 0.2, 0.267, 1)
                        border.color: Qt.rgba(0.082, 0.369, 0.459, 1)
                        border.width: 1
                        Accessible.role: Accessible.Button
                        Accessible.name: closeText.text
                        Accessible.onPressAction: cardState.close()
                        Text {
                            id: closeText
                            anchors.centerIn: parent
                            text: cardState.closeTitle
                            textFormat: Text.PlainText
                            color: Qt.rgba(0.404, 0.91, 0.976, 1)
                            font.pixelSize: 12
                            font.bold: true
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: cardState.close()
                        }
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: DeskChrome.cyanBorder
            }

            // The page, whole, fitted to the stage and centred in it.
            Item {
                id: stage
                objectName: "MapStage"
                width: parent.width
                height: Math.max(parent.height - header.height - footer.height - 2, 0)
                clip: true

                Item {
                    id: layer
                    objectName: "MapLayer"
                    property int shownPage: -1
                    width: cardState.drawingWidth
                    height: cardState.drawingHeight
                    x: (stage.width - width) / 2
                    y: (stage.height - height) / 2

                    SvgInline {
                        id: drawing
                        objectName: "MapDrawing"
                        anchors.fill: parent
                        enabled: false
                        svg: cardState.drawing
                        canvas: cardState.canvas
                        fillFrame: true
                    }

                    Repeater {
                        model: cardState.spots
                        Item {
                            id: spot
                            required property var modelData
                            readonly property string label: modelData.label
                            objectName: modelData.name
                            x: modelData.x - width / 2
                            y: modelData.y - height / 2
                            width: cardState.spotSize
                            height: cardState.spotSize
                            Accessible.role: Accessible.Button
                            Accessible.name: label
                            Accessible.onPressAction: cardState.toggleNode(spot.modelData.id)
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                // Only the inscribed circle answers; the corners pass the press on.
                                onPressed: mouse => {
                                    const dx = mouse.x - width / 2
                                    const dy = mouse.y - height / 2
                                    mouse.accepted = dx * dx + dy * dy <= width * width / 4
                                }
                                onClicked: cardState.toggleNode(spot.modelData.id)
                            }
                        }
                    }

                    // Another page comes in scaled from 0.98 and faded in; folding swaps at once.
                    ParallelAnimation {
                        id: pageIn
                        NumberAnimation { target: layer; property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.InOutQuad }
                        NumberAnimation { target: layer; property: "scale"; from: 0.98; to: 1; duration: 200; easing.type: Easing.InOutQuad }
                    }
                    Connections {
                        target: cardState
                        function onChanged() {
                            if (layer.shownPage >= 0 && layer.shownPage !== cardState.pageIndex)
                                pageIn.restart()
                            layer.shownPage = cardState.pageIndex
                        }
                    }
                    Component.onCompleted: shownPage = cardState.pageIndex
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: DeskChrome.cyanBorder
            }

            Rectangle {
                id: footer
                width: parent.width
                height: 28 + 16
                radius: 16
                color: card.footerFill
                // Square upper corners over the rounded lower ones.
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    height: parent.radius
                    color: parent.color
                }
                Row {
                    id: footerRow
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    CardControl {
                        objectName: "MapPrevPage"
                        width: 74
                        title: cardState.prevTitle
                        help: cardState.prevHelp
                        active: cardState.canPrev
                        onActivated: cardState.stepPage(-1)
                    }
                    Item {
                        width: Math.max(56, indicator.implicitWidth)
                        height: 28
                        Text {
                            id: indicator
                            objectName: "MapPageIndicator"
                            anchors.centerIn: parent
                            text: cardState.indicator
                            textFormat: Text.PlainText
                            color: DeskChrome.text
                            font.pixelSize: 13
                            font.bold: true
                        }
                    }
                    CardControl {
                        objectName: "MapNextPage"
                        width: 74
                        title: cardState.nextTitle
                        help: cardState.nextHelp
                        active: cardState.canNext
                        onActivated: cardState.stepPage(1)
                    }
                    Item { width: 8; height: 1 }
                    CardControl {
                        objectName: "MapCollapse"
                        width: 64
                        title: cardState.collapseTitle
                        help: cardState.collapseTitle
                        active: cardState.tree
                        onActivated: cardState.collapseAll()
                    }
                    CardControl {
                        objectName: "MapExpand"
                        width: 64
                        title: cardState.expandTitle
                        help: cardState.expandTitle
                        active: cardState.tree
                        onActivated: cardState.expandAll()
                    }
                }
                Text {
                    objectName: "MapPageDeckHint"
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Math.max(footer.width - footerRow.width - 28 - 8, 0))
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: cardState.hint
                    textFormat: Text.PlainText
                    color: DeskChrome.muted
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
            }
        }

        // The outline over the bars' corners.
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: "transparent"
            border.color: DeskChrome.cyanBorder
            border.width: 1
        }
    }
}

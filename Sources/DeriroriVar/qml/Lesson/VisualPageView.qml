import QtQuick
import QtQuick.Layouts
import Voze

// A lesson or animation page over the desk left of the chat drawer: a framed card with a header,
// the page in a web view and a footer of playback controls. The page deck shows it while the
// session holds a lesson page address; the page itself is made only then.
Item {
    id: root
    objectName: "VisualPageView"
    required property SessionStore session
    anchors.fill: parent
    activeFocusOnTab: false
    Keys.onEscapePressed: pageState.close()

    VisualPageState {
        id: pageState
        objectName: "VisualPageState"
        session: root.session
        deskWidth: root.width
    }

    Rectangle {
        objectName: "VisualPageDim"
        width: pageState.leftWidth
        height: root.height
        color: Qt.rgba(0, 0, 0, 0.28)
    }

    Item {
        id: frame
        x: 16
        y: 64
        width: Math.max(0, pageState.leftWidth - 16 - 12)
        height: Math.max(0, root.height - 64 - 48)

        // The card's soft shadow, black at 0.45 spread over about 18 points, 8 points down.
        Repeater {
            model: 6
            Rectangle {
                required property int index
                x: -index * 3
                y: 8 - index * 3
                width: frame.width + index * 6
                height: frame.height + index * 6
                radius: 16 + index * 3
                color: Qt.rgba(0, 0, 0, 0.45 / 6)
            }
        }

        Rectangle {
            id: card
            objectName: "VisualPageCard"
            anchors.fill: parent
            radius: 16
            color: pageState.cardFill

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                // The header keeps the card's round top corners; its lower half is square.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: header.implicitHeight + 16
                    radius: 16
                    color: pageState.headerFill
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: parent.height / 2
                        color: pageState.headerFill
                    }
                    RowLayout {
                        id: header
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        anchors.topMargin: 8
                        anchors.bottomMargin: 8
                        spacing: 10
                        Text {
                            text: pageState.headerTitle
                            textFormat: Text.PlainText
                            color: DeskChrome.cyan
                            font.pixelSize: 13
                            font.bold: true
                        }
                        Text {
                            objectName: "AnimHeaderSubtitle"
                            text: pageState.headerSubtitle
                            textFormat: Text.PlainText
                            color: DeskChrome.text
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                        Item { Layout.fillWidth: true }
                        Rectangle {
                            objectName: "AnimPageIndicatorHeader"
                            property alias text: headerIndicator.text
                            implicitWidth: headerIndicator.implicitWidth + 16
                            implicitHeight: headerIndicator.implicitHeight + 6
                            radius: height / 2
                            color: DeskChrome.pill
                            Text {
                                id: headerIndicator
                                anchors.centerIn: parent
                                text: pageState.headerIndicator
                                textFormat: Text.PlainText
                                color: DeskChrome.muted
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                            }
                        }
                        Rectangle {
                            objectName: "VisualPageClose"
                            implicitWidth: closeLabel.implicitWidth + 24
                            implicitHeight: closeLabel.implicitHeight + 10
                            radius: 8
                            color: pageState.closeFill
                            border.color: pageState.closeBorder
                            border.width: 1
                            Accessible.role: Accessible.Button
                            Accessible.name: pageState.closeTitle
                            Accessible.onPressAction: pageState.close()
                            Text {
                                id: closeLabel
                                anchors.centerIn: parent
                                text: pageState.closeTitle
                                textFormat: Text.PlainText
                                color: pageState.closeText
                                font.pixelSize: 12
                                font.bold: true
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: pageState.close()
                            }
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: DeskChrome.cyanBorder
                }

                // The page; without the web engine made ready in this process it stays empty.
                Loader {
                    id: web
                    objectName: "VisualPageWebSlot"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Component.onCompleted: {
                        if (DeskWeb.ready)
                            setSource("VisualPageWeb.qml", {"pageState": pageState})
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: DeskChrome.cyanBorder
                }

                // The footer keeps the card's round bottom corners; its upper half is square.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: footer.implicitHeight + 16
                    radius: 16
                    color: pageState.footerFill
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        height: parent.height / 2
                        color: pageState.footerFill
                    }
                    RowLayout {
                        id: footer
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        anchors.topMargin: 8
                        anchors.bottomMargin: 8
                        spacing: 8
                        PageControl {
                            objectName: "AnimPrevPage"
                            Layout.preferredWidth: 74
                            title: pageState.previousTitle
                            fill: pageState.buttonFill
                            active: pageState.previousEnabled
                            onAct: pageState.previous()
                        }
                        Text {
                            objectName: "AnimPageIndicator"
                            Layout.minimumWidth: 56
                            horizontalAlignment: Text.AlignHCenter
                            text: pageState.footerIndicator
                            textFormat: Text.PlainText
                            color: DeskChrome.text
                            font.pixelSize: 13
                            font.bold: true
                        }
                        PageControl {
                            objectName: "AnimNextPage"
                            Layout.preferredWidth: 74
                            title: pageState.nextTitle
                            fill: pageState.buttonFill
                            onAct: pageState.next()
                        }
                        PageControl {
                            objectName: "AnimPlayPause"
                            Layout.preferredWidth: 64
                            title: pageState.playPauseTitle
                            fill: pageState.buttonFill
                            onAct: pageState.togglePlay()
                        }
                        PageControl {
                            objectName: "AnimReplay"
                            Layout.preferredWidth: 64
                            title: pageState.replayTitle
                            fill: pageState.buttonFill
                            onAct: pageState.replay()
                        }
                        Item {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 8
                        }
                        Text {
                            objectName: "AnimPageDeckHint"
                            Layout.maximumWidth: Math.max(0, footer.width - 380)
                            text: pageState.hint
                            textFormat: Text.PlainText
                            color: DeskChrome.muted
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: 16
            color: "transparent"
            border.color: DeskChrome.cyanBorder
            border.width: 1
        }
    }
}

import QtQuick
import Voze

// The study record's capsule over the board: a dot that blinks red while a study run is
// recorded (steady amber with only a line) and the companion's line scrolling left. Hidden
// while there is neither.
Item {
    id: root
    objectName: "CompanionStrip"
    required property SessionStore session
    visible: strip.shown
    implicitWidth: visible ? capsule.width : 0
    implicitHeight: visible ? capsule.height : 0

    CompanionStripState {
        id: strip
        session: root.session
        onScreen: root.visible
    }

    Rectangle {
        id: capsule
        objectName: "CompanionCapsule"
        width: row.implicitWidth + 22
        height: 34
        radius: height / 2
        color: strip.capsuleColour
        border.color: strip.stateColour
        border.width: 1.5

        Row {
            id: row
            x: 11
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Rectangle {
                objectName: "CompanionDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                radius: 6
                color: strip.dotColour
            }

            Item {
                objectName: "CompanionTicker"
                visible: strip.line.length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: strip.tickerWidth
                height: strip.tickerHeight
                clip: true

                Row {
                    x: -strip.offset
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: strip.gap

                    Repeater {
                        model: 3
                        Text {
                            objectName: "CompanionLine" + index
                            required property int index
                            text: strip.line
                            textFormat: Text.PlainText
                            wrapMode: Text.NoWrap
                            font.pixelSize: 15
                            color: strip.tickerColour
                        }
                    }
                }
            }
        }
    }
}

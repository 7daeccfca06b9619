import QtQuick
import QtQuick.Controls
import Voze

// The two chips above the composer that ask about the last explanation again: in plain words
// and with an example. They sit at the leading edge; while the phone board is shown, or nothing
// can answer them (the newest line is a refusal a retry meets again, or no key), the row is
// empty and takes no space. A tap only calls the session; the result shows in the transcript
// or, when held, in the status line.
Item {
    id: chips
    objectName: "PlainTalkChips"
    required property SessionStore session

    implicitWidth: row.active ? row.implicitWidth : 0
    implicitHeight: row.active && row.item ? row.item.implicitHeight : 0

    PlainTalkChipsState {
        id: chipsState
        session: chips.session
    }

    Loader {
        id: row
        active: !chips.session.link.phoneBoardActive && chipsState.offered
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: Row {
            spacing: 6
            Repeater {
                model: [
                    {"ident": chipsState.plainID, "title": chipsState.plainTitle, "help": chipsState.plainHelp},
                    {"ident": chipsState.exampleID, "title": chipsState.exampleTitle, "help": chipsState.exampleHelp}
                ]
                delegate: ChatChip {
                    required property var modelData
                    objectName: modelData.ident
                    title: modelData.title
                    radius: 12
                    ToolTip.text: modelData.help
                    ToolTip.visible: hover.hovered
                    ToolTip.delay: 500
                    HoverHandler {
                        id: hover
                    }
                    onClicked: {
                        if (objectName === chipsState.plainID)
                            chipsState.plainTalk()
                        else
                            chipsState.exampleTalk()
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Voze

// The drawer's scrolling transcript: the empty hint while there is no message, one bubble per
// message, and an invisible tail. It shows its end whenever its state asks (a picture, a reply
// growing, a bubble added or removed, solving starting or stopping, the drawer opening).
Item {
    id: transcript
    objectName: "ChatTranscript"
    required property SessionStore session
    readonly property TranscriptViewState view: transcriptState
    // The reply text scale; the drawer may bind it, else the stored one is used.
    property alias textScale: transcriptState.textScale

    implicitWidth: 388
    implicitHeight: list.contentHeight

    TranscriptViewState {
        id: transcriptState
        session: transcript.session
        onScrollToEnd: list.showEnd()
        onGestureScrollWanted: list.gestureStep()
    }

    Component.onCompleted: {
        list.gestureStep()
        transcriptState.appeared()
    }

    // Only the bubbles on screen and a little either side are made: a reply growing lays out
    // its own bubble and the few near it, whatever the length of the conversation. A bubble
    // made again is made from its row, so it has the size it had.
    ListView {
        id: list
        objectName: "ChatTranscriptList"
        anchors.fill: parent
        clip: true
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        model: transcriptState.model
        // No current bubble: a list keeps its current row made wherever the view is.
        currentIndex: -1
        ScrollBar.vertical: ScrollBar {
            objectName: "ChatTranscriptScroll"
            policy: ScrollBar.AlwaysOn
        }

        // A hand-gesture scroll step, never past the first or the last line. The offsets count
        // from the list's first line (its origin moves as bubbles above are made); a step to
        // either end lands on that end, whatever the sizes the list guessed on the way.
        function gestureStep() {
            const span = contentHeight - height
            const from = contentY - originY
            const to = transcriptState.gestureStep(from, span)
            if (to === from)
                return
            if (to >= span - 0.5)
                showEnd()
            else if (to <= 0.5)
                positionViewAtBeginning()
            else
                contentY = originY + to
        }

        // The end is the tail's bottom, once what just arrived is laid out. The bubbles made
        // by the first step may differ from the sizes the list guessed for them: a second step
        // lands on the end they really make.
        function showEnd() {
            forceLayout()
            positionViewAtEnd()
            forceLayout()
            positionViewAtEnd()
        }

        // The hint while there is no message; nothing otherwise.
        header: Item {
            width: list.width - 12
            height: hint.visible ? hint.implicitHeight + 8 : 0
            Text {
                id: hint
                objectName: "ChatEmpty"
                visible: transcriptState.model.count === 0
                topPadding: 20
                leftPadding: 10
                rightPadding: 10
                width: parent.width
                text: transcriptState.emptyHint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: DeskChrome.muted
                font.pixelSize: 13
            }
        }

        delegate: MessageBubble {
            width: list.width - 12
            view: transcriptState
            // In steps of 200 points (the bubble draws 600 more either side): the reply's parts
            // look again only when the view moved that far, not at every pin of a tick.
            viewTop: Math.floor((list.contentY - y) / 200) * 200
            viewBottom: Math.ceil((list.contentY - y + list.height) / 200) * 200
        }

        // The tail, a spacing below the last bubble.
        footer: Item {
            width: list.width - 12
            height: transcriptState.model.count > 0 ? 9 : 1
            Item {
                objectName: "chat-tail"
                y: parent.height - 1
                width: parent.width
                height: 1
            }
        }
    }
}

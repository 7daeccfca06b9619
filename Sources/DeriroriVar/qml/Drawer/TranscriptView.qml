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
    implicitHeight: column.implicitHeight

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

    // Every bubble is made, so that the end is known exactly and a pin lands on it; a change
    // still reaches only its own bubble, and only the bubbles near the shown part are drawn.
    Flickable {
        id: list
        objectName: "ChatTranscriptList"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        // The part of the content that is drawn: what shows and at least one screen either
        // side. It moves in whole screens, so that scrolling within it reaches no bubble; the
        // bubbles beyond it keep their place and size but leave the scene, so that a frame
        // costs what the bubbles near the view cost, not the whole conversation.
        readonly property real drawStep: Math.max(height, 200)
        readonly property real drawTop: (Math.floor(contentY / drawStep) - 1) * drawStep
        readonly property real drawBottom: drawTop + 4 * drawStep
        ScrollBar.vertical: ScrollBar {
            objectName: "ChatTranscriptScroll"
            policy: ScrollBar.AlwaysOn
        }

        // A hand-gesture scroll step, never past the first or the last line.
        function gestureStep() {
            contentY = transcriptState.gestureStep(contentY, contentHeight - height)
        }

        // The column lays out what just arrived first, so the end is the new one.
        function showEnd() {
            column.forceLayout()
            contentY = Math.max(0, contentHeight - height)
        }

        Column {
            id: column
            width: list.width - 12
            spacing: 8

            Text {
                objectName: "ChatEmpty"
                visible: transcriptState.model.count === 0
                topPadding: 20
                leftPadding: 10
                rightPadding: 10
                width: parent.width
                text: ChatBubbleTexts.emptyHint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: DeskChrome.muted
                font.pixelSize: 13
            }

            Repeater {
                model: transcriptState.model
                delegate: MessageBubble {
                    width: column.width
                    view: transcriptState
                    drawTop: list.drawTop
                    drawBottom: list.drawBottom
                }
            }

            Item {
                objectName: "chat-tail"
                width: parent.width
                height: 1
            }
        }
    }
}

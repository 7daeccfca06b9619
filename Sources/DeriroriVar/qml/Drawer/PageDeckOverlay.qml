import QtQuick
import Voze

// The board's one place for a full-size page opened from the chat: the lesson page while it
// is open (it wins over a shot), else the shot viewer while a shot is open, else nothing at
// all (no room taken, no input). Each opening of a branch gets a fresh view, which never takes
// the keyboard focus from the board.
Item {
    id: deck
    objectName: "page-deck-overlay"
    required property SessionStore session
    property BoardViewState board: parent && parent.state ? parent.state : null
    readonly property PageDeckState deckState: pageDeck
    activeFocusOnTab: false

    PageDeckState {
        id: pageDeck
        board: deck.board
    }

    // Only a slot whose file changes is loaded again: a branch that stays keeps its view.
    function follow() {
        if (lessonSlot.source.toString() !== pageDeck.lessonPage.toString())
            lessonSlot.setSource(pageDeck.lessonPage, {"session": deck.session})
        if (shotSlot.source.toString() !== pageDeck.shotViewer.toString())
            shotSlot.setSource(pageDeck.shotViewer, {"session": deck.session, "board": deck.board})
    }
    Connections {
        target: pageDeck
        function onBranchChanged() { deck.follow() }
    }
    Component.onCompleted: follow()

    Loader {
        id: lessonSlot
        objectName: "VisualPageSlot"
        anchors.fill: parent
        visible: status === Loader.Ready
        focus: false
        onLoaded: item.activeFocusOnTab = false
    }
    Loader {
        id: shotSlot
        objectName: "ChatShotSlot"
        anchors.fill: parent
        visible: status === Loader.Ready
        focus: false
    }
}

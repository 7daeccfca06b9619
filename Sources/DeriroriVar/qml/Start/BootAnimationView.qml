import QtQuick
import Voze

// The start-up animation over the boot screen's colour. The desk draws the mark itself from the
// window's first frame on; the page comes once the mark has played, carries on from where the
// mark is and takes its place once loaded. done() comes exactly once: at the page's first
// message, 2.7 s after the page's view was made, or at once when there is no page.
Rectangle {
    id: root
    objectName: "BootAnimationView"
    property SessionStore session: null
    // When the mark started to play, in ms since the epoch.
    property double markStart: 0
    signal done()

    color: bootState.background

    BootAnimationState {
        id: bootState
        objectName: "BootAnimationState"
        session: root.session
        onFinished: root.done()
        onPlayingChanged: root.markStart = Date.now()
        onPageDue: web.setSource("BootAnimationWeb.qml", {"bootState": bootState, "from": root.markStart})
    }

    BootMark {
        id: mark
        anchors.centerIn: parent
        opacity: web.item && web.item.loaded ? 0 : 1
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 200 }
        }
    }

    Loader {
        id: web
        anchors.fill: parent
    }

    Component.onCompleted: {
        const shown = DeskWeb.ready && bootState.hasPage
        if (shown)
            bootState.pageAfterFrame(root)
        bootState.begin(shown)
    }
}

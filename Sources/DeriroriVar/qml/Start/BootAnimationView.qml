import QtQuick
import Voze

// The start-up animation over the boot screen's colour; its page comes once the window has
// shown a frame. done() comes exactly once: at the page's first message, 2.7 s after this view
// was made, or at once when there is no page.
Rectangle {
    id: root
    objectName: "BootAnimationView"
    property SessionStore session: null
    signal done()

    color: bootState.background

    BootAnimationState {
        id: bootState
        objectName: "BootAnimationState"
        session: root.session
        onFinished: root.done()
        onPageDue: web.setSource("BootAnimationWeb.qml", {"bootState": bootState})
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

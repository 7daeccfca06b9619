import QtQuick
import QtWebEngine
import Voze

// The boot page in a web view of its own restricted profile; it may load only what lies beside
// it, and any message to its "rodazaBoot" handler ends the boot phase.
Item {
    id: slot
    required property BootAnimationState bootState

    WebPageHost {
        id: host
        handlers: ["rodazaBoot"]
        scope: slot.bootState.page
        onMessage: slot.bootState.pageMessage()
    }

    WebEngineView {
        objectName: "BootAnimationWeb"
        anchors.fill: parent
        profile: host.profile
        webChannel: host.channel
        backgroundColor: "transparent"
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false
        settings.javascriptCanOpenWindows: false
        settings.pluginsEnabled: false
        settings.showScrollBars: false
        settings.focusOnNavigationEnabled: false
        // Once the profile is in place.
        Component.onCompleted: url = slot.bootState.page
    }
}

import QtQuick
import QtWebEngine
import Voze

// The boot page in a web view of its own restricted profile; it may load only what lies beside
// it, and any message to its "rodazaBoot" handler ends the boot phase. The page learns when the
// desk's own mark started ("#from=" and ms since the epoch) so that it plays on from there.
Item {
    id: slot
    required property BootAnimationState bootState
    property double from: 0
    // The page has loaded and paints in place of the desk's mark.
    readonly property bool loaded: view.loaded

    WebPageHost {
        id: host
        handlers: ["rodazaBoot"]
        scope: slot.bootState.page
        onMessage: slot.bootState.pageMessage()
    }

    WebEngineView {
        id: view
        objectName: "BootAnimationWeb"
        property bool loaded: false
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
        onLoadingChanged: request => {
            if (request.status === WebEngineView.LoadSucceededStatus)
                loaded = true
        }
        // Once the profile is in place.
        Component.onCompleted: {
            let page = slot.bootState.page.toString()
            if (slot.from > 0)
                page += "#from=" + Math.round(slot.from)
            url = page
        }
    }
}

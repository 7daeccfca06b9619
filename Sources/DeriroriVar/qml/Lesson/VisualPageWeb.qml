import QtQuick
import QtWebEngine
import Voze

// The lesson page's web view: its own restricted profile, the page's "zizivizo" handler, and
// the state's loads, commands and state reads carried out.
Item {
    id: slot
    required property VisualPageState pageState

    WebPageHost {
        id: host
        handlers: ["zizivizo"]
        scope: slot.pageState.scope
        pageStyle: slot.pageState.pageStyle
        onMessage: (handler, body) => slot.pageState.pageMessage(handler, body)
    }

    WebEngineView {
        id: web
        objectName: "VisualPageWeb"
        anchors.fill: parent
        profile: host.profile
        webChannel: host.channel
        // What a page without colours of its own is drawn on: as a browser's, so that its
        // black text stays readable over the card's dark fill.
        backgroundColor: "white"
        zoomFactor: 1
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false
        settings.javascriptCanOpenWindows: false
        settings.pluginsEnabled: false
        settings.showScrollBars: false
        settings.focusOnNavigationEnabled: false
        onLoadingChanged: request => {
            if (request.status === WebEngineView.LoadSucceededStatus)
                slot.pageState.loaded()
        }
        onFeaturePermissionRequested: (origin, feature) => grantFeaturePermission(origin, feature, false)
        // After the Connections below are in place.
        Component.onCompleted: Qt.callLater(slot.pageState.start)
    }

    Connections {
        target: slot.pageState
        function onLoadRequested(url) { web.url = url }
        function onCommandWanted(script) { web.runJavaScript(script, result => slot.pageState.commandDone(result)) }
        function onStateWanted(script) { web.runJavaScript(script, result => slot.pageState.stateRead(result)) }
    }
}

import QtQuick
import Voze

// What covers the desk window from launch: the boot screen until the boot animation ends, then
// the start page until the picture arrives (or the pupil dismisses it), then nothing. Only the
// end of the boot phase fades (0.18 s, ease-out); every other change is at once.
Item {
    id: overlay
    objectName: "StartOverlay"
    required property SessionStore session
    readonly property StartPageModel model: host.model
    readonly property bool booting: model ? !model.bootDone : false
    readonly property bool pageShown: model ? model.bootDone && model.visible : false
    // True while the end of the boot phase fades.
    property bool fading: false

    StartPageHost {
        id: host
        session: overlay.session
    }

    Component.onCompleted: {
        if (model)
            model.start()
        if (model && booting && host.bootAnimation.toString().length === 0)
            Qt.callLater(finishBoot)
    }

    function finishBoot() {
        if (!model || model.bootDone)
            return
        fading = true
        model.bootFinished()
    }

    Rectangle {
        id: bootScreen
        objectName: "start-boot"
        anchors.fill: parent
        color: StartColors.bg
        opacity: overlay.booting ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: overlay.fading
            NumberAnimation {
                duration: 180
                easing.type: Easing.OutQuad
                onRunningChanged: if (!running) overlay.fading = false
            }
        }

        // A mouse press on the boot screen stays here.
        MouseArea {
            anchors.fill: parent
        }

        Loader {
            id: bootAnimation
            anchors.fill: parent
            active: overlay.booting && host.bootAnimation.toString().length > 0
            Component.onCompleted: {
                if (active)
                    setSource(host.bootAnimation, {"session": overlay.session})
            }
            Connections {
                target: bootAnimation.item
                ignoreUnknownSignals: true
                function onDone() { overlay.finishBoot() }
            }
        }
    }

    StartPageView {
        id: page
        anchors.fill: parent
        model: overlay.model
        opacity: overlay.pageShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: overlay.fading
            NumberAnimation {
                duration: 180
                easing.type: Easing.OutQuad
            }
        }
    }
}

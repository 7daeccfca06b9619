import QtQuick
import QtQuick.Layouts
import Voze

// The system tab of the settings window: the account card, the checkup, version and update
// cards (each in its own file; a card the app does not carry leaves no gap), and the support
// card last, 14 apart. The page's state starts over each time it is made.
ColumnLayout {
    id: page
    objectName: "SystemSettingsPage"
    required property SessionStore session
    required property SettingsViewState view
    spacing: 14

    SystemPageState {
        id: account
        session: page.session
    }
    SupportCardState {
        id: support
        session: page.session
    }

    SystemAccountCard {
        account: account
        view: page.view
    }

    Repeater {
        model: ["SystemServiceCheckCard.qml", "SystemVersionCheckCard.qml", "SystemUpdateCard.qml"]
        delegate: Loader {
            required property string modelData
            readonly property url url: account.card(modelData)
            objectName: modelData.replace(".qml", "") + "Slot"
            visible: status === Loader.Ready
            Layout.fillWidth: true
            Component.onCompleted: {
                if (url.toString().length > 0)
                    setSource(url, {"session": page.session, "view": page.view})
            }
        }
    }

    SupportFeedbackCard {
        support: support
        title: account.copy.supportTitle
    }
}

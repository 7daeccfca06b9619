import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The account card of the system page: signed out it offers the web login page and the code
// field; signed in it names the account; while switching it keeps the old sign-in and offers
// both, as it does when the account service refused the sign-in, which it says. The buttons
// row and the logout confirmation are always there. Rules live in SystemPageState.
SystemCardFrame {
    id: card
    required property SystemPageState account
    required property SettingsViewState view
    readonly property var copy: account.copy
    objectName: "AccountMinimalPanel"

    Text {
        Layout.fillWidth: true
        text: card.copy.accountTitle
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.bold: true
        color: "white"
    }
    Text {
        Layout.fillWidth: true
        text: card.copy.accountSubtitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: DeskChrome.muted
    }
    Text {
        objectName: "AccountUserName"
        visible: card.account.showSummary
        Layout.fillWidth: true
        text: card.account.identityLine
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 16
        font.bold: true
        color: "white"
    }
    Text {
        objectName: "AuthStatus"
        visible: card.account.showSummary
        text: card.account.authText
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: DeskChrome.muted
        Accessible.name: card.account.authStatus
    }
    Rectangle {
        visible: card.account.keyringNote !== ""
        Layout.fillWidth: true
        implicitHeight: keyringNote.implicitHeight + 16
        radius: 8
        color: DeskChrome.amberBg
        border.width: 1
        border.color: DeskChrome.amberBorder
        Text {
            id: keyringNote
            objectName: "AccountKeyringNote"
            anchors.fill: parent
            anchors.margins: 8
            text: card.account.keyringNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: DeskChrome.amberText
        }
    }
    Rectangle {
        visible: card.account.showRefusedNote
        Layout.fillWidth: true
        implicitHeight: refusedNote.implicitHeight + 16
        radius: 8
        color: DeskChrome.amberBg
        border.width: 1
        border.color: DeskChrome.amberBorder
        Text {
            id: refusedNote
            objectName: "AccountRefusedNote"
            anchors.fill: parent
            anchors.margins: 8
            text: card.copy.refusedNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: DeskChrome.amberText
        }
    }
    Rectangle {
        visible: card.account.showSwitchNote
        Layout.fillWidth: true
        implicitHeight: switchNote.implicitHeight + 16
        radius: 8
        color: DeskChrome.amberBg
        border.width: 1
        border.color: DeskChrome.amberBorder
        Text {
            id: switchNote
            objectName: "AccountReloginNote"
            anchors.fill: parent
            anchors.margins: 8
            text: card.copy.switchNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: DeskChrome.amberText
        }
    }
    Rectangle {
        visible: card.account.showLoginControls
        Layout.fillWidth: true
        implicitHeight: codeHint.implicitHeight + 12
        radius: 8
        color: Qt.rgba(0.09, 0.145, 0.329, 1)
        border.width: 1
        border.color: Qt.rgba(0.145, 0.388, 0.922, 1)
        Text {
            id: codeHint
            objectName: "AccountCodeHint"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            text: card.copy.codeHint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Qt.rgba(0.749, 0.859, 0.996, 1)
        }
    }
    RowLayout {
        visible: card.account.showLoginControls
        Layout.fillWidth: true
        spacing: 10

        LoginButton {
            ident: "AccountOpenH5"
            text: card.copy.openLogin
            onClicked: card.account.openLogin()
        }
        TextField {
            id: codeField
            objectName: "AccountCodeInput"
            Layout.preferredWidth: 148
            Layout.preferredHeight: 36
            leftPadding: 10
            rightPadding: 10
            placeholderText: card.copy.codePlaceholder
            placeholderTextColor: DeskChrome.muted
            color: DeskChrome.text
            font.family: "monospace"
            font.pixelSize: 13
            verticalAlignment: TextInput.AlignVCenter
            text: card.account.accountCode
            // The filter may keep the same code: the field is put back to it.
            onTextEdited: {
                card.account.accountCode = text
                if (text !== card.account.accountCode)
                    text = card.account.accountCode
            }
            background: Rectangle {
                radius: 8
                color: Qt.rgba(0.059, 0.09, 0.165, 1)
                border.width: 1
                border.color: DeskChrome.border
            }
            Connections {
                target: card.account
                function onAccountCodeChanged() {
                    if (codeField.text !== card.account.accountCode)
                        codeField.text = card.account.accountCode
                }
            }
        }
        LoginButton {
            ident: "AccountCodeConfirm"
            text: card.copy.confirm
            onClicked: card.account.confirmCode()
        }
        Item { Layout.fillWidth: true }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        LoginButton {
            ident: "AccountRelogin"
            visible: card.account.signedIn
            text: card.copy.switchAccount
            tip: card.copy.switchNote
            onClicked: card.account.beginSwitch()
        }
        LoginButton {
            ident: "AccountLogout"
            visible: card.account.signedIn
            danger: true
            text: card.copy.logout
            onClicked: card.account.askLogout()
        }
        LoginButton {
            ident: "AccountExit"
            text: card.account.exitTitle
            tip: card.account.exitTip
            onClicked: card.account.exitDesk()
        }
        LoginButton {
            ident: "AccountProfile"
            text: card.copy.profile
            tip: card.copy.profileTip
            onClicked: card.account.openProfile()
        }
        LoginButton {
            ident: "AccountSupport"
            text: card.copy.support
            tip: card.copy.supportTip
            onClicked: card.view.scrollToSupport()
        }
        Item { Layout.fillWidth: true }
    }

    // Over any face while it is asked; only its first button signs out.
    Popup {
        id: confirm
        objectName: "AccountLogoutConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 20
        closePolicy: Popup.CloseOnEscape
        visible: card.account.confirmLogout
        onClosed: card.account.cancelLogout()
        background: Rectangle {
            radius: 12
            color: DeskChrome.panel
            border.width: 1
            border.color: DeskChrome.border
        }
        contentItem: ColumnLayout {
            spacing: 14
            Text {
                objectName: "AccountLogoutConfirmTitle"
                Layout.preferredWidth: 360
                text: card.copy.logoutConfirm
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.bold: true
                color: "white"
            }
            RowLayout {
                spacing: 10
                Item { Layout.fillWidth: true }
                LoginButton {
                    ident: "AccountLogoutConfirmed"
                    danger: true
                    text: card.copy.logout
                    onClicked: card.account.logout()
                }
                LoginButton {
                    ident: "AccountLogoutCancel"
                    text: card.copy.cancel
                    onClicked: card.account.cancelLogout()
                }
            }
        }
    }
}

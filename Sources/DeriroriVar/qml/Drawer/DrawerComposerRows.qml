import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The drawer's lowest rows: the note where no sound server answers; the microphone chip, the
// text field and the send button; the explanation buttons (with the stop button of an answer
// being generated); the step chips.
ColumnLayout {
    id: rows
    required property SessionStore session
    required property DrawerComposer composer
    spacing: 10

    // Where no sound server answers: a line of its own above the text field, which keeps the
    // row's width at the smallest window.
    ChatChip {
        objectName: "MicUnavailable"
        visible: rows.composer.micNote !== ""
        title: rows.composer.micNote
    }

    RowLayout {
        objectName: "ChatComposerRow"
        Layout.fillWidth: true
        spacing: 6

        ChatChip {
            objectName: rows.composer.micID
            visible: rows.composer.micShown
            title: rows.composer.micTitle
            bold: rows.composer.micActive
            foreground: rows.composer.micActive ? "white" : DeskChrome.text
            color: rows.composer.micActive ? DeskChrome.green : DeskChrome.pill
            stroke: rows.composer.micActive ? "white" : Qt.rgba(0.2, 0.255, 0.333, 1)
            strokeWidth: rows.composer.micActive ? 2 : 1
            onClicked: rows.composer.toggleMic()
        }

        TextField {
            id: field
            objectName: "ChatInput"
            Layout.fillWidth: true
            text: rows.session.chat.input
            onTextEdited: rows.session.chat.input = text
            onAccepted: rows.composer.send()
            placeholderText: rows.composer.placeholder
            placeholderTextColor: DeskChrome.muted
            color: "white"
            font.pixelSize: 13
            leftPadding: 12
            rightPadding: 12
            topPadding: 8
            bottomPadding: 8
            background: Rectangle {
                radius: 10
                color: Qt.rgba(0.102, 0.122, 0.173, 1)
                border.color: DeskChrome.border
                border.width: 1
            }
        }

        Rectangle {
            id: send
            objectName: "ChatSend"
            implicitWidth: sendLabel.implicitWidth + 32
            implicitHeight: sendLabel.implicitHeight + 16
            radius: 10
            color: DeskChrome.liveBorder
            border.color: DeskChrome.green
            border.width: 1
            Accessible.role: Accessible.Button
            Accessible.name: sendLabel.text
            Accessible.onPressAction: if (rows.composer.sendEnabled) rows.composer.send()
            Text {
                id: sendLabel
                objectName: "ChatSendTitle"
                anchors.centerIn: parent
                text: rows.composer.sendTitle
                textFormat: Text.PlainText
                color: DeskChrome.greenText
                font.pixelSize: 13
                font.bold: true
            }
            MouseArea {
                anchors.fill: parent
                enabled: rows.composer.sendEnabled
                onClicked: rows.composer.send()
            }
        }
    }

    RowLayout {
        objectName: "ChatExplainRow"
        Layout.fillWidth: true
        spacing: 6

        Repeater {
            model: rows.composer.explainButtons
            Rectangle {
                id: button
                required property var modelData
                objectName: modelData.ident
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: label.implicitHeight + 16
                radius: 10
                color: Qt.rgba(0.031, 0.2, 0.267, 1)
                border.color: DeskChrome.cyanBorder
                border.width: 1
                opacity: modelData.enabled ? 1 : 0.4
                Accessible.role: Accessible.Button
                Accessible.name: modelData.title
                Accessible.onPressAction: if (button.modelData.enabled) rows.composer.press(button.modelData.kind)
                Text {
                    id: label
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, button.width - 8)
                    text: button.modelData.title
                    textFormat: Text.PlainText
                    color: Qt.rgba(0.404, 0.91, 0.976, 1)
                    font.pixelSize: 12
                    font.bold: true
                    maximumLineCount: 1
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: button.modelData.enabled
                    onClicked: rows.composer.press(button.modelData.kind)
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6

        ChatChip {
            objectName: "ChatContinue"
            title: rows.composer.continueTitle
            disabled: !rows.composer.stepsEnabled
            onClicked: rows.composer.continueStep()
        }
        ChatChip {
            objectName: "ChatMultiShot"
            title: rows.composer.multiShotTitle
            disabled: !rows.composer.stepsEnabled
            onClicked: rows.composer.multiShot()
        }
        Item {
            Layout.fillWidth: true
        }
    }
}

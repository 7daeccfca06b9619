import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The voice page's card "模型选用 · 五步": the spoken-dialog chain as five rows (microphone,
// recognition, language model, synthesis, speaker), each a menu that applies its pick at once;
// with the capability catalogue on, trials of the items in use and the switch back to the
// system fallback.
Rectangle {
    id: card
    objectName: "ModelServicesPanel"
    required property SessionStore session
    // Given by the voice page's slot; the card keeps no window state of its own.
    property SettingsViewState view: null
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: DeskChrome.card
    border.width: 1
    border.color: DeskChrome.border

    VoiceFlowCardModel {
        id: flow
        session: card.session
    }
    Component.onCompleted: flow.appear()

    component CardButton: MacTextButton {
        id: cardButton
        font.pixelSize: 12
        contentItem: Text {
            text: cardButton.text
            textFormat: Text.PlainText
            font: cardButton.font
            color: cardButton.enabled ? DeskChrome.text : DeskChrome.muted
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: 26
            radius: 6
            color: cardButton.down ? DeskChrome.border : DeskChrome.pill
            border.width: 1
            border.color: DeskChrome.border
        }
    }

    // One step: its label, the menu, the source badge, the trial button and the last trial line.
    component StepRow: Rectangle {
        id: step
        property var row: ({})
        property int rowIndex: 0
        readonly property bool hasKind: (step.row.kind || "") !== ""
        objectName: step.row.ident || ""
        Layout.fillWidth: true
        implicitHeight: stepColumn.implicitHeight + 16
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.18)
        border.width: 1
        border.color: DeskChrome.border

        function sync() {
            const options = step.row.options || []
            let found = -1
            for (let i = 0; i < options.length; ++i) {
                if (options[i].id === step.row.current) {
                    found = i
                    break
                }
            }
            menu.currentIndex = found
        }
        onRowChanged: sync()

        ColumnLayout {
            id: stepColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Text {
                    Layout.preferredWidth: 92
                    text: (step.row.index || "") + " " + (step.row.title || "")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: DeskChrome.text
                    elide: Text.ElideRight
                }
                ComboBox {
                    id: menu
                    objectName: "VoiceFlowStep" + (step.row.index || "")
                    Layout.fillWidth: true
                    font.pixelSize: 13
                    model: step.row.options || []
                    textRole: "label"
                    valueRole: "id"
                    Component.onCompleted: step.sync()
                    // A new model puts the menu on its first entry; whether this runs before
                    // or after onRowChanged is not fixed, so both show the current entry.
                    onModelChanged: step.sync()
                    onActivated: index => {
                        const picked = step.row.options[index].id
                        // "＋ 新增" changes nothing, so the menu shows the current entry again.
                        flow.pick(step.rowIndex, picked)
                        step.sync()
                    }
                }
                Item {
                    visible: step.row.hasBadge || false
                    Layout.preferredWidth: 40
                    implicitHeight: capsule.implicitHeight
                    Rectangle {
                        id: capsule
                        objectName: (step.row.ident || "") + "Badge"
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: badgeText.implicitWidth + 12
                        implicitHeight: badgeText.implicitHeight + 4
                        radius: height / 2
                        color: step.row.local ? DeskChrome.greenBg : DeskChrome.amberBg
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: step.row.locality || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.bold: true
                            color: step.row.local ? DeskChrome.greenText : DeskChrome.amberText
                        }
                    }
                }
                Text {
                    objectName: (step.row.ident || "") + "Origin"
                    Layout.preferredWidth: 64
                    text: step.row.origin || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: DeskChrome.muted
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Item {
                    visible: step.hasKind && flow.hubEnabled
                    Layout.preferredWidth: 70
                    implicitHeight: tryButton.implicitHeight
                    CardButton {
                        id: tryButton
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        ident: "CapTry-" + (step.row.kind || "")
                        title: flow.testing === step.row.kind ? "测试中…" : "试一下"
                        enabled: flow.testing === ""
                        run: () => flow.runTry(step.row.kind)
                    }
                }
            }
            Text {
                visible: text !== ""
                objectName: "CapTryResult-" + (step.row.kind || "")
                Layout.fillWidth: true
                Layout.leftMargin: 102
                text: flow.testLines[step.row.kind || ""] || ""
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: DeskChrome.muted
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "模型选用 · 五步"
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.bold: true
                color: DeskChrome.text
            }
            Item {
                Layout.fillWidth: true
            }
            CardButton {
                ident: "VoiceFlowRefresh"
                title: "刷新"
                run: () => flow.refreshDevices()
            }
            CardButton {
                visible: flow.hubEnabled
                ident: "CapTryAll"
                title: "试一遍"
                enabled: flow.testing === ""
                run: () => flow.runTryAll()
            }
        }
        PageCaption {
            objectName: "VoiceFlowLegend"
            text: flow.legend
        }
        Repeater {
            model: 5
            delegate: StepRow {
                required property int index
                rowIndex: index
                row: flow.rows[index] || ({})
            }
        }
        PageCaption {
            text: "个人模型从账号同步。增删改在登录页完成，这里只选用。"
        }
        CardButton {
            visible: flow.hubEnabled
            ident: "CapFailoverButton"
            title: flow.failoverTitle
            run: () => flow.failover()
        }
    }
}

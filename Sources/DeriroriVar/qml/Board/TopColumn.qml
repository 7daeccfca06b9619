import QtQuick
import QtQuick.Layouts
import Voze

// The board's top column: the top bar with the external-screen notice and the status line
// under it, then the notice banner, the copilot banner and the permission banner. The bar is
// raised so the hardware card that hangs from it draws over the lines below.
Item {
    id: column
    objectName: "TopColumn"
    required property SessionStore session
    // The board's own state; a board layer finds it on its loader.
    property BoardViewState board: parent && parent.state ? parent.state : null
    readonly property TopBarState bar: topBar

    implicitHeight: lines.implicitHeight
    // What the open drawer takes of the board's right side: the lines and banners keep left of
    // it, so none of their words go under its card.
    readonly property real drawerRoom: board ? board.reserve : 0
    // The area the showing banners take, in the column's coordinates (empty while none shows):
    // the opening guide keeps its cards below it.
    readonly property rect bannerArea: {
        let top = Infinity, left = Infinity, bottom = -Infinity, right = -Infinity
        for (const b of [notice, copilot, permission]) {
            if (!b.visible || b.width <= 0 || b.height <= 0)
                continue
            top = Math.min(top, lines.y + b.y)
            left = Math.min(left, lines.x + b.x)
            bottom = Math.max(bottom, lines.y + b.y + b.height)
            right = Math.max(right, lines.x + b.x + b.width)
        }
        return bottom > top ? Qt.rect(left, top, right - left, bottom - top) : Qt.rect(0, 0, 0, 0)
    }

    TopBarState {
        id: topBar
        board: column.board
    }

    Column {
        id: lines
        width: parent.width
        spacing: 8

        Column {
            id: hud
            objectName: "HudStack"
            z: 1
            width: parent.width
            spacing: 8

            Rectangle {
                id: barRow
                objectName: "HudBar"
                z: 1
                width: parent.width
                height: 48
                radius: 14
                color: DeskChrome.panel
                border.color: DeskChrome.pill
                border.width: 1

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 8

                    Row {
                        objectName: "HudBrand"
                        spacing: 6
                        rightPadding: 4
                        Accessible.role: Accessible.StaticText
                        Accessible.name: topBar.deskTitle

                        Loader {
                            id: mark
                            width: 32
                            height: 32
                            anchors.verticalCenter: parent.verticalCenter
                            readonly property url url: column.board ? column.board.layer("Board/BrandMarkView.qml") : ""
                            function open() {
                                if (url.toString().length > 0)
                                    setSource(url, {"session": column.session})
                            }
                            onUrlChanged: open()
                            Component.onCompleted: open()
                            onLoaded: {
                                item.size = 32
                                item.accessibilityId = "hub-brand-mark"
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: topBar.deskTitle
                            textFormat: Text.PlainText
                            color: DeskChrome.text
                            font.pixelSize: 15
                            font.weight: Font.Bold
                        }
                    }

                    HudPill {
                        objectName: "HudStudy"
                        face: topBar.studyPill
                        onClicked: topBar.openStudyPage()
                        HudHelp { text: "打开学习过程页。书桌开着就在记，关掉页面也不停。空闲时一只手出现后的 10 分钟内，纸页有变化才记一条。" }
                    }
                    HudPill {
                        objectName: "HudDraw"
                        face: topBar.drawPill
                        onClicked: topBar.toggleDraw()
                    }
                    HudPill {
                        objectName: "HudChat"
                        face: topBar.chatPill
                        onClicked: topBar.toggleChat()
                    }
                    HudPill {
                        objectName: "HudFocusAuto"
                        face: topBar.focusPill
                        Accessible.name: "自动对焦"
                        onClicked: topBar.pressFocus()
                        HudHelp { text: column.session.link.focusHelp }
                    }

                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 8
                    }

                    HudPill {
                        objectName: "HudConnect"
                        visible: !topBar.livePicture
                        face: topBar.connectPill
                        onClicked: topBar.connectIPhone()
                        HudHelp {
                            objectName: "HudConnectHelp"
                            text: "连接手机：iPhone 或安卓手机，数据线或同一 Wi-Fi"
                        }
                    }
                    HudStatusCluster {
                        bar: topBar
                    }
                    StatusChip {
                        objectName: "HudKeyboard"
                        text: topBar.keyboardChip.text
                        fill: topBar.keyboardChip.fill
                        stroke: topBar.keyboardChip.stroke
                        foreground: topBar.keyboardChip.foreground
                    }
                    Rectangle {
                        objectName: "HudSettings"
                        implicitWidth: 32
                        implicitHeight: 32
                        radius: 16
                        color: DeskChrome.pill
                        border.color: DeskChrome.border
                        border.width: 1
                        Accessible.role: Accessible.Button
                        Accessible.name: "设置"
                        Accessible.onPressAction: topBar.openSettings()

                        Text {
                            anchors.centerIn: parent
                            text: "⚙️"
                            textFormat: Text.PlainText
                            color: DeskChrome.text
                            font.pixelSize: 14
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: topBar.openSettings()
                        }
                        HudHelp { text: "系统与大模型设置" }
                    }
                }
            }

            Rectangle {
                objectName: "ExternalScreenNotice"
                visible: column.session.link.externalNotice.length > 0
                width: parent.width
                height: 28
                radius: 10
                color: DeskChrome.panel
                Accessible.role: Accessible.StaticText
                Accessible.name: column.session.link.externalNotice

                Text {
                    x: 12
                    width: parent.width - 24 - column.drawerRoom
                    anchors.verticalCenter: parent.verticalCenter
                    text: column.session.link.externalNotice
                    textFormat: Text.PlainText
                    color: DeskChrome.text
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
            }

            Rectangle {
                objectName: "HudStatusLine"
                width: parent.width
                height: 28
                radius: 10
                color: DeskChrome.panel
                border.color: DeskChrome.border
                border.width: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: "状态行"

                Text {
                    objectName: "StatusLineText"
                    x: 12
                    width: parent.width - 24 - column.drawerRoom
                    anchors.verticalCenter: parent.verticalCenter
                    text: column.session.chat.statusLine
                    textFormat: Text.PlainText
                    color: DeskChrome.cyan
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
            }
        }

        HudBanner {
            id: notice
            objectName: "NoticeBanner"
            visible: topBar.bannerShown
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.horizontalCenterOffset: -column.drawerRoom / 2
            maxWidth: lines.width - column.drawerRoom
            text: topBar.bannerNotice
            buttonTitle: topBar.bannerButton
            buttonIdent: "NoticeBannerGuide"
            closable: true
            onPressed: topBar.pressBanner()
            onClosed: topBar.dismissBanner()
        }

        Loader {
            id: copilot
            objectName: "CopilotBannerSlot"
            z: 2
            visible: topBar.copilotShown && item !== null
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.horizontalCenterOffset: -column.drawerRoom / 2
            readonly property url url: column.board ? column.board.layer("Board/CopilotBannerView.qml") : ""
            function open() {
                if (url.toString().length > 0)
                    setSource(url, {"session": column.session})
            }
            onUrlChanged: open()
            Component.onCompleted: open()
        }

        HudBanner {
            id: permission
            objectName: "PermissionBanner"
            visible: topBar.permissionShown
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.horizontalCenterOffset: -column.drawerRoom / 2
            maxWidth: lines.width - column.drawerRoom
            text: topBar.permissionText
            textIdent: "PermissionLine"
            buttonTitle: topBar.permissionButton
            buttonIdent: "PermissionSettings"
            onPressed: topBar.openPermissionSettings()
        }
    }
}

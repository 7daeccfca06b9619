import QtQuick
import QtQuick.Controls
import Voze
import "../Board"

// One message of the transcript as a card: who speaks, the question picture with its
// false-touch button, the reply as far as it is revealed, a drawing's thumbnail, the animation
// button, the action row and, under a graded page, the grade strip. It holds nothing of its
// own: every button is one call of the transcript's state.
Rectangle {
    id: bubble
    required property TranscriptViewState view
    required property string messageId
    required property string speaker
    required property string roleLabel
    required property string modelTag
    required property ReplyParts parts
    required property bool writing
    required property bool cursor
    required property bool hasPicture
    required property var picture
    required property size pictureSize
    required property bool local
    required property bool hasDrawing
    required property string drawing
    required property string pageUrl
    required property bool canRetry
    required property bool offersModelSettings
    required property bool answered
    required property bool reading
    required property bool followed
    required property bool copied
    required property bool gradeSheet
    required property var gradeChips

    // The part of the bubble the transcript shows, in the bubble's own coordinates: the parts
    // of a long reply are drawn only near it. Everywhere, unless the transcript says.
    property real viewTop: -Infinity
    property real viewBottom: Infinity
    readonly property real viewMargin: 600

    readonly property bool isUser: speaker === "user"
    readonly property bool isAssistant: speaker === "assistant"
    readonly property color actionText: Qt.rgba(0.796, 0.835, 0.882, 1)
    readonly property color orange: Qt.rgba(1.0, 0.584, 0.0, 1)
    readonly property color slate: Qt.rgba(0.2, 0.255, 0.333, 1)

    objectName: "ChatBubble-" + messageId
    implicitHeight: rows.implicitHeight + 24
    radius: 8
    color: Qt.rgba(0.071, 0.082, 0.11, 0.92)
    border.width: 1.5
    border.color: reading ? DeskChrome.cyan : "transparent"

    // The small action buttons' look; dimmed and deaf while disabled.
    component ActionButton: Rectangle {
        id: action
        property string title
        property bool disabled: false
        signal activated()
        implicitWidth: actionLabel.implicitWidth + 16
        implicitHeight: actionLabel.implicitHeight + 6
        radius: 6
        color: Qt.rgba(0.059, 0.09, 0.165, 0.65)
        border.color: Qt.rgba(0.58, 0.639, 0.722, 0.24)
        border.width: 1
        opacity: disabled ? 0.4 : 1
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.onPressAction: if (!action.disabled) action.activated()
        Text {
            id: actionLabel
            anchors.centerIn: parent
            text: action.title
            textFormat: Text.PlainText
            color: bubble.actionText
            font.pixelSize: 12
        }
        MouseArea {
            anchors.fill: parent
            enabled: !action.disabled
            cursorShape: Qt.PointingHandCursor
            onClicked: action.activated()
        }
    }

    Column {
        id: rows
        x: 14
        y: 12
        width: bubble.width - 28
        spacing: 6

        Row {
            spacing: 6
            Text {
                objectName: "BubbleRole"
                anchors.verticalCenter: parent.verticalCenter
                text: bubble.roleLabel
                textFormat: Text.PlainText
                color: bubble.speaker === "parent" ? bubble.orange : Qt.rgba(0.196, 0.678, 0.902, 1)
                font.pixelSize: 11
            }
            Rectangle {
                objectName: "BubbleModelTag"
                visible: bubble.modelTag.length > 0
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: tag.implicitWidth + 12
                implicitHeight: tag.implicitHeight + 4
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.12)
                Text {
                    id: tag
                    anchors.centerIn: parent
                    text: bubble.modelTag
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.85)
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                }
            }
        }

        Column {
            visible: bubble.hasPicture
            spacing: 4
            Item {
                id: thumb
                objectName: "ChatShotThumb"
                readonly property real aspect: bubble.pictureSize.height > 0
                                               ? bubble.pictureSize.width / bubble.pictureSize.height : 1
                width: Math.min(260, 120 * aspect)
                height: width / aspect
                Accessible.role: Accessible.Button
                Accessible.name: ChatBubbleTexts.thumbLabel
                Accessible.onPressAction: bubble.view.openShot(bubble.messageId, false)
                ToolTip.text: ChatBubbleTexts.thumbHelp
                ToolTip.visible: thumbArea.containsMouse
                ToolTip.delay: 500
                MultiShotThumbnail {
                    anchors.fill: parent
                    radius: 8
                    image: bubble.picture
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: "transparent"
                    border.color: Qt.rgba(51 / 255, 65 / 255, 85 / 255, 1)
                    border.width: 1
                }
                MouseArea {
                    id: thumbArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: mouse => {
                        if (mouse.button === Qt.RightButton) {
                            if (!thumb.menu)
                                thumb.menu = thumbMenu.createObject(thumb)
                            thumb.menu.popup()
                        } else {
                            bubble.view.openShot(bubble.messageId, false)
                        }
                    }
                }
                // Made at the first right click: a screen of bubbles made at once (a drawer
                // opening on thousands of restored questions) makes no menus nobody opens.
                property Menu menu: null
                Component {
                    id: thumbMenu
                    Menu {
                        objectName: "ChatShotMenu"
                        MenuItem {
                            text: ChatBubbleTexts.menuActual
                            onTriggered: bubble.view.openShot(bubble.messageId, true)
                        }
                        MenuItem {
                            text: ChatBubbleTexts.saveTitle
                            onTriggered: bubble.view.saveShot(bubble.messageId)
                        }
                        MenuItem {
                            text: FalseTouchText.buttonTitle
                            onTriggered: bubble.view.markFalseTouch(bubble.messageId)
                        }
                    }
                }
            }
            FalseTouchButton {
                identifier: ChatBubbleTexts.falseTouchID
                onClicked: bubble.view.markFalseTouch(bubble.messageId)
            }
        }

        // The reply: the writing placeholder, or the revealed text with the cyan cursor after
        // its last character while more is coming. A long reply's text stands in parts that no
        // longer change, each drawn only near the part of the transcript on screen, then the
        // growing rest; while it comes, its last line is a plain text of its own under the
        // editor's lines, so a tick lays out that one line.
        Item {
            id: replyArea
            // A question asked as its picture alone has no line of words under the picture.
            visible: !bubble.isUser || !bubble.hasPicture || replyText.length > 0
            width: rows.width
            implicitHeight: bubble.writing ? writingText.implicitHeight
                          : growing.splitting ? replyText.y + growing.tailY + growing.tailHeight
                          : replyText.y + replyText.contentHeight + 2
            Text {
                id: writingText
                objectName: "BubbleWriting"
                visible: bubble.writing
                text: ChatBubbleTexts.writing
                textFormat: Text.PlainText
                color: DeskChrome.muted
                font.pixelSize: bubble.view.fontSize
            }
            Column {
                id: sealedParts
                objectName: "BubbleParts"
                visible: !bubble.writing
                y: bubble.cursor ? 0 : 2
                width: parent.width
                Repeater {
                    model: bubble.parts
                    delegate: Item {
                        id: part
                        objectName: "BubblePart"
                        required property string text
                        required property int index
                        // Its height as laid out, without drawing it; its own once drawn.
                        readonly property real measured: bubble.parts ? bubble.parts.partHeight(index, width, replyText.font, bubble.view.lineSpacing) : 0
                        readonly property real topInBubble: y + sealedParts.y + replyArea.y + rows.y
                        readonly property bool near: topInBubble + measured > bubble.viewTop - bubble.viewMargin
                                                     && topInBubble < bubble.viewBottom + bubble.viewMargin
                        width: sealedParts.width
                        height: partText.item ? partText.item.contentHeight : measured
                        Loader {
                            id: partText
                            active: part.near
                            width: part.width
                            sourceComponent: TextEdit {
                                id: partEditor
                                objectName: "BubblePartText"
                                width: part.width
                                text: part.text
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                readOnly: true
                                selectByMouse: true
                                color: replyText.color
                                selectionColor: replyText.selectionColor
                                font: replyText.font
                                TextLineSpacing {
                                    document: partEditor.textDocument
                                    spacing: bubble.view.lineSpacing
                                }
                            }
                        }
                    }
                }
            }
            // Selectable, as plain text; the spacing between its lines comes from the scale.
            TextEdit {
                id: replyText
                objectName: "BubbleText"
                visible: !bubble.writing
                y: sealedParts.y + sealedParts.height
                width: parent.width
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                color: "white"
                selectionColor: DeskChrome.cyanBorder
                font.pixelSize: bubble.view.fontSize
                // The shown text after the parts, its new end appended while the reply is
                // revealed; its last line stays out while more is coming.
                GrowingText {
                    id: growing
                    document: replyText.textDocument
                    splitting: bubble.cursor
                    width: replyText.width
                    font: replyText.font
                    text: bubble.parts ? bubble.parts.tail : ""
                }
                TextLineSpacing {
                    document: replyText.textDocument
                    spacing: bubble.view.lineSpacing
                }
            }
            // The last line while more is coming, where the editor would put it.
            Text {
                id: tailText
                objectName: "BubbleTail"
                visible: growing.splitting && !bubble.writing
                y: replyText.y + growing.tailY
                text: growing.tail
                textFormat: Text.PlainText
                color: replyText.color
                font: replyText.font
                renderType: replyText.renderType
            }
            Text {
                objectName: "BubbleCursor"
                readonly property bool wraps: growing.tailEnd + implicitWidth > replyText.width
                visible: bubble.cursor && !bubble.writing
                x: wraps ? 0 : growing.tailEnd
                y: replyText.y + growing.tailY + (wraps ? growing.tailHeight : 0)
                text: ChatBubbleTexts.cursor
                textFormat: Text.PlainText
                color: DeskChrome.cyan
                font.pixelSize: bubble.view.fontSize
            }
        }

        Item {
            objectName: "ChatShotSVG"
            visible: bubble.hasDrawing
            width: rows.width
            height: 180
            Accessible.role: Accessible.Button
            Accessible.name: ChatBubbleTexts.diagramLabel
            Accessible.onPressAction: bubble.view.openDrawing(bubble.messageId)
            ToolTip.text: ChatBubbleTexts.diagramHelp
            ToolTip.visible: drawingArea.containsMouse
            ToolTip.delay: 500
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Qt.rgba(13 / 255, 17 / 255, 23 / 255, 1)
                border.color: DeskChrome.cyanBorder
                border.width: 1
            }
            // The drawing (a mind map's overview) fills the frame, its proportions kept; inside
            // the rounded outline so that the corners stay round.
            SvgInline {
                id: drawingView
                anchors.fill: parent
                anchors.margins: 3
                enabled: false
                svg: bubble.drawing
                canvas: drawingView.pageFill
                fillFrame: true
            }
            MouseArea {
                id: drawingArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: bubble.view.openDrawing(bubble.messageId)
            }
        }

        // Made only for a bubble with an animation page, like the menu above.
        Loader {
            active: bubble.pageUrl.length > 0
            visible: active
            sourceComponent: Button {
                objectName: "ChatPlayAnim"
                text: ChatBubbleTexts.playTitle
                onClicked: bubble.view.openPage(bubble.messageId)
            }
        }

        Flow {
            width: rows.width
            spacing: 6

            Rectangle {
                id: play
                objectName: "ChatPlay"
                readonly property string title: bubble.view.readTitle(bubble.reading, muted)
                readonly property bool muted: bubble.view.muted
                implicitWidth: playLabel.implicitWidth + 16
                implicitHeight: playLabel.implicitHeight + 6
                radius: 8
                color: bubble.reading ? DeskChrome.cyanBg : DeskChrome.pill
                border.width: 1
                border.color: bubble.reading ? DeskChrome.cyanBorder
                                             : muted ? Qt.rgba(1.0, 0.584, 0.0, 0.7) : bubble.slate
                Accessible.role: Accessible.Button
                Accessible.name: title
                Accessible.onPressAction: bubble.view.toggleRead(bubble.messageId)
                Text {
                    id: playLabel
                    anchors.centerIn: parent
                    text: play.title
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: bubble.reading ? DeskChrome.cyan : play.muted ? bubble.orange : "white"
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: bubble.view.toggleRead(bubble.messageId)
                }
            }
            ActionButton {
                objectName: "ChatCopy"
                visible: !bubble.isUser
                title: bubble.copied ? "已复制" : "复制 [C]"
                onActivated: bubble.view.copyPlain(bubble.messageId)
            }
            ActionButton {
                objectName: "ChatRetry"
                visible: bubble.canRetry
                title: "重试"
                disabled: bubble.view.solving
                onActivated: bubble.view.retry()
            }
            ActionButton {
                objectName: "ChatSwitchModel"
                visible: bubble.offersModelSettings
                title: "换模型"
                onActivated: bubble.view.openModelSettings()
            }
            ActionButton {
                objectName: "ChatFollow"
                // A line in place of an answer is no context for a follow-up.
                visible: !bubble.isUser && bubble.answered
                title: bubble.followed ? "追问中 [Q]" : "追问 [Q]"
                onActivated: bubble.view.follow(bubble.messageId)
            }
            ActionButton {
                objectName: "ChatContinue"
                visible: !bubble.isUser && bubble.answered
                title: "继续 [Space]"
                disabled: bubble.view.solving
                onActivated: bubble.view.continueStep(bubble.messageId)
            }
            ActionButton {
                objectName: "AnswerReply"
                visible: bubble.isAssistant && bubble.answered
                title: "答案 [A]"
                ToolTip.text: "获取答案：未登录引导登录，已登录推送导师审核"
                ToolTip.visible: answerHover.hovered
                ToolTip.delay: 500
                HoverHandler { id: answerHover }
                onActivated: bubble.view.requestAnswer(bubble.messageId)
            }
            ActionButton {
                objectName: "SwitchModelRetry"
                // A failure that offers the model settings has its own "换模型" already.
                visible: bubble.isAssistant && !bubble.local && !bubble.offersModelSettings
                title: "换模型 [⇧A]"
                disabled: bubble.view.solving
                onActivated: bubble.view.switchModelRetry()
            }
        }

        GradeStrip {
            visible: bubble.gradeSheet
            width: rows.width
            view: bubble.view
            messageId: bubble.messageId
            chips: bubble.gradeChips
        }
    }
}

import QtQuick
import Voze

// The opening guide over the whole desk board (the board gives it the session); clicks pass
// through to the board below.
OpeningGuideCanvas {
    objectName: "opening-guide"
    anchors.fill: parent
    enabled: false
    opacity: showing ? 1 : 0
}

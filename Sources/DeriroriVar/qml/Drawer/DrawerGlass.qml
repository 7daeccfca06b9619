import QtQuick
import Voze

// The drawer's backdrop under its tinted card, rounded like it.
Rectangle {
    color: Qt.rgba(0.051, 0.067, 0.09, 0.55)
}

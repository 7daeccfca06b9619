import QtQuick
import Voze

// The product's logo as a square of `size` points carrying the given identifier; a blue
// rounded square while no logo can be found.
BrandMark {
    id: mark
    // Hosts hand every view the session; the mark does not need it.
    property SessionStore session
    property real size: 32
    property string accessibilityId
    objectName: accessibilityId
    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "voze"
    Accessible.ignored: false
}

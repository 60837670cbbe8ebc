import QtQuick
import Morvane.Globals

Item {
    property color tint: ThemeState.palette.no_such_colour
}

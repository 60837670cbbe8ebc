import QtQuick
import Morvane.Globals

Item {
    // "preview_maximized" is a settled alias; the property is preview_fullscreen.
    property bool big: LayoutState.preview_maximized
}

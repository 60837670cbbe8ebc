import QtQuick
import Morvane.Globals

Item {
    // "playhead" is an alias spelling; the property is playhead_tick.
    property int frame: TimelineState.playhead
}

pragma Singleton
import QtQuick

QtObject {
    property string section: "media"
    property string audio_source: "local"
    property string media_source: "local"
    property string sticker_source: "shapes"
    property string text_source: "titles"
}

// The main window (made frameless by its native side), with its own title bar (minimise,
// maximise/restore, close; drag to move, double-click to maximise) and the
// preview frame, which reports its size to the preview worker and asks for
// the frame under the playhead. The window's native side adds the top
// resize band and routes the system close through the same close as the
// title bar.
import QtQuick
import Morvane.Globals
import Morvane.Shell

Window {
    id: root
    width: 1280
    height: 760
    minimumWidth: 640
    minimumHeight: 400
    title: EditorState.project_name.length > 0 ? "Morvane - " + EditorState.project_name : "Morvane"
    color: "#16171a"

    // The handlers are installed after the window is made; once it shows,
    // the worker learns the panel's size and is asked for the frame.
    onVisibleChanged: {
        if (visible) {
            preview.report()
            EditorState.refresh_frame()
        }
    }

    Rectangle {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 36
        color: "#1f2024"

        MouseArea {
            anchors.fill: parent
            onPressed: WindowChrome.start_drag()
            onDoubleClicked: WindowChrome.toggle_maximized()
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 12
            text: root.title
            color: "#e6e6e6"
            font.pixelSize: 13
        }

        Row {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom

            Repeater {
                model: [
                    { label: "\u2013", action: "minimize" },
                    { label: WindowChrome.maximized ? "\u2750" : "\u25a1", action: "maximize" },
                    { label: "\u2715", action: "close" }
                ]

                delegate: Rectangle {
                    id: button
                    required property var modelData
                    width: 46
                    height: 36
                    color: hover.hovered ? (button.modelData.action === "close" ? "#c42b1c" : "#33353a") : "transparent"

                    HoverHandler { id: hover }

                    Text {
                        anchors.centerIn: parent
                        text: button.modelData.label
                        color: "#e6e6e6"
                        font.pixelSize: 14
                    }

                    TapHandler {
                        onTapped: {
                            if (button.modelData.action === "minimize")
                                WindowChrome.minimize()
                            else if (button.modelData.action === "maximize")
                                WindowChrome.toggle_maximized()
                            else
                                WindowChrome.close()
                        }
                    }
                }
            }
        }
    }

    // Shows PreviewState.frame.
    FrameView {
        id: preview
        objectName: "previewFrame"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom

        function report() {
            if (width > 0 && height > 0)
                PreviewState.set_viewport_size(width, height)
        }

        onWidthChanged: report()
        onHeightChanged: report()
    }
}

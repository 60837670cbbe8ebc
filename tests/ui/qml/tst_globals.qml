import QtQuick
import QtTest
import Morvane.Globals

TestCase {
    name: "Globals"

    SignalSpy {
        id: themeSpy
        target: ThemeState
        signalName: "themeChanged"
    }

    // Members named after the components that write them, and the row models.
    function test_component_members_and_row_models() {
        compare(EditorState.tracks.count, 0)
        compare(EditorState.markers.count, 0)
        compare(EditorState.media_items.count, 0)
        compare(EditorState.clips_of("none").count, 0)
        compare(LayoutState.library_drag_active, false)
        compare(LayoutState.drop_file_count, 0)
        compare(LayoutState.timeline_row_pitch, 0)
        compare(TimelineViewport.drag_clip_id, "")
        compare(TimelineViewport.scroll_activity, 0)
        compare(PreviewState.override_active, false)
        compare(ThemeState.palette.clip_height, 58)
    }

    function test_initial_values() {
        compare(AccountState.state, "signed-out")
        compare(ThemeState.theme, 2)
        compare(TimelineState.speed_num, 1)
        compare(TimelineState.speed_den, 1)
        compare(TimelineState.range_in_tick, -1)
        compare(TimelineState.range_out_tick, -1)
        compare(TimelineState.zoom, 3.0)
        compare(TimelineState.row_size_mode, 1)
        verify(TimelineState.link_mode_enabled && TimelineState.magnet_enabled)
        verify(TimelineState.preview_enabled && TimelineState.snap_enabled)
        compare(TimelineControls.max_zoom, 40.0)
        fuzzyCompare(TimelineControls.min_zoom, 0.05, 1e-6)
        compare(EditorState.sequence.fps_num, 24)
        compare(EditorState.sequence.fps_den, 1)
        compare(EditorState.sequence.width, 1920)
        compare(EditorState.sequence.height, 1080)
        verify(Qt.colorEqual(EditorState.sequence.background, "#000000"))
        compare(LibraryNavState.section, "media")
        compare(LibraryNavState.sticker_source, "shapes")
        compare(LibraryNavState.audio_source, "local")
        compare(LibraryNavState.media_source, "local")
        compare(LibraryNavState.text_source, "titles")
        verify(StyleTokens.is_dark)
        verify(Qt.colorEqual(StyleTokens.foreground, "#ffffff"))
    }

    function test_theme_palettes() {
        const accents = [[0, "#00e5c7"], [1, "#ffb454"], [2, "#d4a017"], [5, "#d4a017"]]
        for (const [index, accent] of accents) {
            ThemeState.theme = index
            verify(Qt.colorEqual(ThemeState.palette.accent, accent), "theme " + index)
        }
        compare(ThemeState.palette.body_font.size, 13)
        compare(ThemeState.palette.mono_font_family, "monospace")
        themeSpy.clear()
        ThemeState.theme = 5
        compare(themeSpy.count, 0)
        ThemeState.theme = 2
        compare(themeSpy.count, 1)
    }

    function test_controls_from_qml() {
        TimelineState.row_size_mode = 1
        TimelineControls.cycle_row_size()
        compare(TimelineState.row_size_mode, 2)
        compare(TimelineControls.track_row_height(), 80)
        // No sequence length handler: play is inert.
        TimelineControls.play()
        verify(!TimelineState.playing)
        TimelineState.row_size_mode = 1
    }
}

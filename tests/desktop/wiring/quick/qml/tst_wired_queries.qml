import QtTest
import Morvane.Globals

// Every callback raised by its canonical name, one result checked each.
TestCase {
    name: "WiredQueries"

    // Two tracks: clips "1" (0-30) and "2" (30-60, linked to "3") on track
    // "10"; clip "3" (30-60) on the audio track "11". 30/1.
    function sequence() {
        var s = EditorState.sequence
        s.fps_num = 30
        s.fps_den = 1
        s.width = 1920
        s.height = 1080
        s.tracks = [
            { "id": "10", "kind": 0, "main": true, "enabled": true,
              "clips": [{ "id": "1", "start": 0, "length": 30, "media_id": "5" },
                        { "id": "2", "start": 30, "length": 30, "link_id": "g", "media_id": "5" }] },
            { "id": "11", "kind": 1, "enabled": true,
              "clips": [{ "id": "3", "start": 30, "length": 30, "link_id": "g", "media_id": "6" }] }
        ]
        return s
    }

    function test_timecode_helpers() {
        compare(TimecodeHelpers.format_timecode(17982, 30000, 1001, true), "00:10:00;00")
        compare(TimecodeHelpers.sequence_end_frame(sequence()), 60)
    }

    function test_ruler_helpers() {
        verify(RulerHelpers.ruler_ticks({ "origin_x": 0, "width": 600, "px_per_frame": 2,
                                          "fps_num": 30, "fps_den": 1 }).length > 0)
    }

    function test_clip_queries() {
        var s = sequence()
        verify(!ClipQueries.selection_contains([], "1"))
        verify(ClipQueries.has_linked_clips(s, ["2"]))
        compare(ClipQueries.selection_anchor(s, ["1", "2"], "2")[0], "2")
        compare(ClipQueries.marquee_selection({ "sequence": s, "from": 0, "to": 10, "top": 0, "bottom": 0.5,
                                                "linked": false }), ["1"])
        compare(ClipQueries.click_selection({ "sequence": s, "track_id": "10", "clip_id": "2",
                                              "linked": true }).length, 2)
        compare(ClipQueries.toggle_selection({ "sequence": s, "selection": ["1"], "track_id": "10",
                                               "clip_id": "1", "linked": false }).length, 0)
    }

    function test_snap_helpers() {
        var s = sequence()
        compare(SnapHelpers.selection_rects({ "sequence": s, "selection": ["1"] }).length, 1)
        verify(SnapHelpers.clip_move_target({ "sequence": s, "track_id": "10", "clip_id": "1", "delta": 0,
                                              "row": 0, "playhead": 0, "threshold": 0 }).valid)
        compare(SnapHelpers.group_move_targets({ "sequence": s, "selection": ["1"], "track_id": "10",
                                                 "clip_id": "1", "delta": 0, "row": 0, "playhead": 0,
                                                 "threshold": 0 }).length, 1)
        verify(SnapHelpers.drag_rows({ "sequence": s, "selection": ["1"], "track_id": "10", "clip_id": "1",
                                       "delta": 0, "row": 0, "playhead": 0, "threshold": 0 }).valid)
        compare(SnapHelpers.drop_target({ "sequence": s, "kind": 0, "length": 10, "start": 100, "row": 0,
                                          "playhead": 0, "threshold": 0 }).start, 100)
        compare(SnapHelpers.nearest_cut_point({ "sequence": s, "frame": 29, "row": 0,
                                                "threshold": 5 }).frame, 30)
        var snapped = SnapHelpers.snap_span({ "sequence": s, "track_id": "10", "clip_id": "1", "start": 38,
                                              "length": 2, "threshold": 0, "playhead": 0 })
        verify(!snapped.snapped)
        compare(snapped.start, 38)
        verify(SnapHelpers.resolve_trim({ "sequence": s, "track_id": "10", "clip_id": "1", "delta": -5,
                                          "playhead": 0, "threshold": 0, "left_edge": false }).valid)
    }

    function test_canvas_geometry_view() {
        var size = { "canvas_width": 1920, "canvas_height": 1080, "viewport_width": 960,
                     "viewport_height": 540 }
        var clamp = Object.assign({ "zoom": NaN, "pan_x": 50, "pan_y": 50 }, size)
        compare(CanvasGeometry.clamp_pan(clamp).zoom, 1)
        var pan = Object.assign({ "zoom": 2, "pan_x": 400, "pan_y": 0, "dx": 200, "dy": 0 }, size)
        compare(CanvasGeometry.pan_by(pan).pan_x, 480)
        var zoom = Object.assign({ "zoom": 1, "pan_x": 0, "pan_y": 0, "pointer_x": 580, "pointer_y": 270,
                                   "requested_zoom": 20 }, size)
        compare(CanvasGeometry.zoom_at(zoom).zoom, 8)
    }

    function canvas_args(extra) {
        var s = sequence()
        var tracks = s.tracks
        tracks[0].clips[0].source_width = 1920
        tracks[0].clips[0].source_height = 1080
        s.tracks = tracks
        return Object.assign({ "sequence": s, "clip_id": "1", "frame": 5, "viewport_width": 960,
                               "viewport_height": 540, "zoom": 1, "pan_x": 0, "pan_y": 0 }, extra)
    }

    function test_canvas_geometry_clips() {
        verify(CanvasGeometry.clip_row_at(canvas_args({})).found)
        verify(CanvasGeometry.clip_hit(canvas_args({ "x": 480, "y": 270 })))
        verify(CanvasGeometry.clip_geometry(canvas_args({})).valid)
        compare(CanvasGeometry.clip_outline(canvas_args({})).corners.length, 4)
        compare(CanvasGeometry.clip_rows_query(canvas_args({ "x": 480, "y": 270 })).clip_id, "1")
        verify(CanvasGeometry.anchor_at_point(canvas_args({ "x": 500, "y": 280 })).valid)
        verify(CanvasGeometry.place_clip(canvas_args({})).valid)
        verify(CanvasGeometry.move_gesture(canvas_args({ "x0": 480, "y0": 270, "x1": 580, "y1": 270,
                                                         "tolerance": 0 })).position_x > 0)
        verify(CanvasGeometry.rotate_gesture(canvas_args({ "x0": 700, "y0": 270, "x1": 480, "y1": 500,
                                                           "tolerance": 0 })).valid)
        verify(CanvasGeometry.scale_gesture(canvas_args({ "x0": 600, "y0": 270, "x1": 720,
                                                          "y1": 270 })).scale > 1)
        verify(CanvasGeometry.anchor_gesture(canvas_args({ "x0": 480, "y0": 270, "x1": 500,
                                                           "y1": 280 })).valid)
        var nudged = CanvasGeometry.nudge_clip(canvas_args({ "dx": 192, "dy": 0 }))
        verify(nudged.changed)
        fuzzyCompare(nudged.position_x, 0.1, 1e-6)
        verify(!CanvasGeometry.nudge_clip(canvas_args({ "clip_id": "9", "dx": 1, "dy": 1 })).valid)
    }

    function test_playback_control() {
        PlaybackControl.play(100, 2, 1)
        compare(PlaybackControl.current_frame(100, 0, 1000, 30, 1, 2, 1), 160)
        PlaybackControl.pause()
        TimelineState.playing = true
        PlaybackControl.stop()
        compare(TimelineState.playing, true)
        tryCompare(TimelineState, "playing", false)
    }
}

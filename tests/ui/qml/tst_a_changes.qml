import QtQuick
import QtTest
import Morvane.Globals

// Runs before the other files and leaves the globals changed: each file has
// its own engine, so the next file still sees the initial values.
TestCase {
    name: "Changes"

    function test_change_everything() {
        AccountState.state = "signed-in"
        ThemeState.theme = 0
        TimelineState.zoom = 12.5
        TimelineState.range_in_tick = 4
        LibraryNavState.section = "audio"
        compare(AccountState.state, "signed-in")
        compare(LibraryNavState.section, "audio")
    }
}

"""What quilldesk tells after a run, read the way a screen reader and an eye
take it in: the summary box with its icon and the failures in its details,
About's update line without a server, and the bar of one large file. The real
program in a real X server under openbox with the AT-SPI bus (xvfb-run inside
dbus-run-session, see tests/win/CMakeLists.txt)."""

import os
import re

from test_access_x11 import (KEY_RETURN, Atspi, application, has, keys, menu_key, named, nodes,  # noqa: F401
                             press, reader, started, tree, window)
from test_quilldesk_drop_x11 import window_named
from test_quilldesk_x11 import DEADLINE, desktop, run, screen_pixels, wait_for  # noqa: F401

PASSWORD = "Told & Shown 7"
FORMAT_SIZE = 1088 + 2 * 16  # the size of one of our files: a mistyped password fails it


def type_passwords(main):
    for field in ("Password", "Re-type password:"):
        assert Atspi.EditableText.set_text_contents(named(main, "password text", field), PASSWORD)


def icon_colours(box):
    """How many pixels of the box's icon are yellow (the warning's triangle)
    and how many blue (the information's disc), as the screen shows them."""
    icons = [n for n in nodes(box) if n.get_role_name() == "image"]
    assert len(icons) == 1, tree(box)
    place = Atspi.Component.get_extents(icons[0], Atspi.CoordType.SCREEN)
    pixels = screen_pixels(place.x, place.y, place.width, place.height)
    yellow = sum(1 for r, g, b in pixels if r > 200 and g > 180 and b < 100)
    blue = sum(1 for r, g, b in pixels if b > 150 and r < 100)
    return yellow, blue


def summary_of(program):
    """The summary box: its text, whether its icon is the warning, and the
    text of its details (shown first with its button), '' without any; the
    box is closed with Esc."""
    box = window(program, "REPORT SUMMARY")
    text = " ".join(n.get_name() for n in nodes(box) if n.get_role_name() == "label")
    yellow, blue = icon_colours(box)
    warning = yellow > 20 and blue < yellow // 4
    assert warning or (blue > 20 and yellow < blue // 4), (yellow, blue)
    buttons = {n.get_name(): n for n in nodes(box) if n.get_role_name() == "push button"}
    details = ""
    if "Show Details..." in buttons:
        press(buttons["Show Details..."])
        field = wait_for("the details", lambda: [n for n in nodes(box) if n.get_role_name() == "text"
                                                 and has(n, Atspi.StateType.SHOWING)])
        details = Atspi.Text.get_text(field[0], 0, Atspi.Text.get_character_count(field[0]))
    # Esc closes it, as OK does, whatever buttons it has.
    run("xdotool", "windowactivate", "--sync", window_named("REPORT SUMMARY"), "key", "Escape")
    wait_for("the summary's end", lambda: not window_named("REPORT SUMMARY"))
    return text, warning, details


def test_the_summary_lists_failures_with_the_warning_and_about_says_the_check_is_off(
        started, reader, tmp_path):
    _, settings = reader
    ours = tmp_path / "ours.txt.aes"  # of our format's size, under another password
    ours.write_bytes(os.urandom(FORMAT_SIZE))
    before = ours.read_bytes()
    letter = tmp_path / "letter.txt"
    letter.write_bytes(b"Dear reader,\n" * 100)

    # Automatic with the wrong password: the letter is encrypted, the other
    # file is left as it was and the summary says which and why.
    app = started("--automatic", ours, letter)
    program = application(app)
    main = window(program, "Quillvane Lite")
    type_passwords(main)
    keys(KEY_RETURN)
    text, warning, details = summary_of(program)
    assert re.match(r"1 file\(s\) processed \(\S+ bytes\), 1 error\(s\)\s", text), text
    assert warning
    assert details.splitlines() == [
        f">>> ERROR(-20): Unable to decrypt {ours} (Not Quillvane file or wrong password?)"]
    assert ours.read_bytes() == before
    assert (tmp_path / "letter.txt.aes").exists() and not letter.exists()

    # About with no update server set asks nothing and says the check is off.
    menu_key(app, "a")
    about = window(program, "About Quillvane Lite")
    off = "Update check is off: no update server is set (see the README)"
    wait_for("the check's line", lambda: [n for n in nodes(about) if n.get_name() == off])
    said = [n.get_name() for n in nodes(about)]
    assert not [name for name in said if "Internet is down" in name], tree(about)
    press(named(about, "push button", "OK"))
    wait_for("About's end", lambda: not window_named("About Quillvane Lite"))

    # A pattern that matches nothing: the warning, not a quiet success.
    app.terminate()
    app.wait(timeout=DEADLINE)
    settings.write_text(settings.read_text() + "searchPattern=*.none\n")
    app = started("--encrypt", tmp_path)
    program = application(app)
    main = window(program, "Quillvane Lite")
    type_passwords(main)
    keys(KEY_RETURN)
    text, warning, details = summary_of(program)
    assert text.startswith("0 file(s) processed (0 bytes), 0 error(s)"), text
    assert warning
    assert details == f">>> WARNING: no file matches '*.none' in {tmp_path}/ (nor below it)"


def test_one_large_file_moves_the_bar_while_it_runs(started, reader, tmp_path):
    large = tmp_path / "large.bin"
    with open(large, "wb") as f:
        f.truncate(2 << 30)  # sparse: nothing on the disk but what the run writes
    app = started("--encrypt", large)
    program = application(app)
    main = window(program, "Quillvane Lite")
    type_passwords(main)
    keys(KEY_RETURN)

    def under_way():
        """The progress dialog while the bar and the caption's percentage
        are past 0 and short of the end, None before."""
        for i in range(program.get_child_count()):
            dialog = program.get_child_at_index(i)
            found = dialog is not None and re.match(r"Progress (\d+)%", dialog.get_name())
            if not found or not has(dialog, Atspi.StateType.SHOWING):
                continue
            bar = named(dialog, "progress bar", "Done")
            value = Atspi.Value.get_current_value(bar)
            if 0 < value < Atspi.Value.get_maximum_value(bar) and 0 < int(found.group(1)) < 100:
                return dialog
        return None

    progress = wait_for("the bar past 0", under_way)
    press(named(progress, "push button", "Cancel"))
    press(named(window(program, "USER BREAK"), "push button", "OK"))
    text, warning, _ = summary_of(program)
    assert text.startswith("0 file(s) processed"), text
    assert warning
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("large")) == ["large.bin"]
    assert large.stat().st_size == 2 << 30

"""quilldesk for a screen reader and for the keyboard alone, in a real X
server under openbox with a D-Bus session and the AT-SPI bus (the CTest entry
runs xvfb-run inside dbus-run-session). What a screen reader reads is taken
from the AT-SPI tree; the keyboard test gives keys with xdotool only, and
reads from the tree no more than which control has the focus."""

import os
import subprocess

import pytest

from test_quilldesk_drop_x11 import window_named
from test_quilldesk_x11 import DEADLINE, PROGRAM, desktop, run, wait_for, window_of  # noqa: F401

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as missing:  # reported by the fixture, with the fix
    Atspi, ATSPI_MISSING = None, missing

PASSWORD = "Keys & Names 7"


@pytest.fixture
def reader(desktop, tmp_path):
    """The desktop with the accessibility bridge on, a log in the test's
    folder and no viewer opened after a run."""
    assert Atspi is not None, (f"AT-SPI for Python is missing ({ATSPI_MISSING}): "
                               "scripts/install-deps.sh installs gir1.2-atspi-2.0 and python3-gi")
    assert os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "run inside dbus-run-session"
    env, settings = desktop
    settings.parent.mkdir(parents=True)
    settings.write_text("[1.3]\ncheckLogOpenOnError=false\ncheckLogDeleteOnExit=false\n")
    Atspi.init()
    yield dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"), settings


def nodes(node, into_combo_boxes=True):
    """node and everything under it."""
    yield node
    if not into_combo_boxes and node.get_role_name() == "combo box":
        return  # its list is its own, no stop of the window's
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from nodes(child, into_combo_boxes)


def has(node, state):
    return node.get_state_set().contains(state)


def application(app):
    """The program's node on the AT-SPI desktop, once it shows a window."""

    def found():
        root = Atspi.get_desktop(0)
        for i in range(root.get_child_count()):
            child = root.get_child_at_index(i)
            if child is not None and child.get_process_id() == app.pid and child.get_child_count():
                return child
        return None

    return wait_for("the program on the AT-SPI bus", found)


def window(application_node, title):
    """The program's showing window of that title."""

    def found():
        for i in range(application_node.get_child_count()):
            child = application_node.get_child_at_index(i)
            if child is not None and child.get_name() == title and has(child,
                                                                      Atspi.StateType.SHOWING):
                return child
        return None

    return wait_for(f"the window {title!r} on the AT-SPI bus", found)


def tree(node, depth=0):
    """The tree as text, for a failure's message."""
    lines = [f"{'  ' * depth}{node.get_role_name()} {node.get_name()!r}"]
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            lines.append(tree(child, depth + 1))
    return "\n".join(lines)


def spoken_name(node):
    """What a screen reader says a control is: the labels and groups it is
    labelled by, then its own name (a combo box's own name is its value)."""
    labels = [target.get_name()
              for relation in node.get_relation_set()
              if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY
              for target in (relation.get_target(i) for i in range(relation.get_n_targets()))]
    return " ".join(labels + [node.get_name()]).strip()


def focusable_names(window_node):
    """The own names of the window's focusable controls, hidden pages' too,
    once every one has been found to have a spoken name, and no two of one
    kind the same (a tab row is named after its current tab, as a screen
    reader says "page tab list" and "page tab" with them)."""
    controls = [n for n in nodes(window_node, into_combo_boxes=False)
                if has(n, Atspi.StateType.FOCUSABLE)]
    spoken = [(n.get_role_name(), spoken_name(n)) for n in controls]
    unnamed = [role for role, name in spoken if not name]
    assert controls and not unnamed, f"unnamed: {unnamed}\n{tree(window_node)}"
    assert len(set(spoken)) == len(spoken), f"{spoken}\n{tree(window_node)}"
    return [n.get_name() for n in controls]


def named(window_node, role, name):
    found = [n for n in nodes(window_node) if n.get_role_name() == role and n.get_name() == name]
    assert len(found) == 1, f"{role} {name!r}\n{tree(window_node)}"
    return found[0]


def press(node):
    """The control's first action (press, toggle), as a screen reader does it."""
    action = node.get_action_iface()
    assert action is not None and action.do_action(0), node.get_name()


def keys(*syms):
    """Keys given through AT-SPI itself, as a screen reader passes them on."""
    for sym in syms:
        Atspi.generate_keyboard_event(sym, None, Atspi.KeySynthType.SYM)


def focused(window_node):
    found = [n for n in nodes(window_node) if has(n, Atspi.StateType.FOCUSED)]
    return found[0].get_name() if found else None


@pytest.fixture
def started(reader, tmp_path):
    """quilldesk with its arguments, killed at the end unless it ended."""
    env, _ = reader
    apps = []

    def start(*args):
        apps.append(subprocess.Popen([PROGRAM, *map(str, args)], env=env))
        return apps[-1]

    yield start
    for app in apps:
        if app.poll() is None:
            app.kill()
            app.wait()


KEY_RETURN, KEY_F10, SHIFT_MASK = 0xFF0D, 0xFFC7, 1


def wait_for_menu(app):
    wait_for("the menu", lambda: len(run("xdotool", "search", "--onlyvisible", "--pid",
                                         str(app.pid)).split()) > 1)


def menu_key(app, letter):
    """Shift+F10, then the access key of a menu command, through AT-SPI."""
    Atspi.generate_keyboard_event(SHIFT_MASK, None, Atspi.KeySynthType.LOCKMODIFIERS)
    keys(KEY_F10)
    Atspi.generate_keyboard_event(SHIFT_MASK, None, Atspi.KeySynthType.UNLOCKMODIFIERS)
    wait_for_menu(app)
    keys(ord(letter))


def test_a_screen_reader_names_every_control_and_runs_the_program(started, reader, tmp_path):
    env, settings = reader
    plain = tmp_path / "letter.txt"
    plain.write_bytes(b"Dear reader,\n" * 100)
    app = started(plain)
    program = application(app)
    main = window(program, "Quillvane Lite")
    assert focusable_names(main) == ["Encryption", "Decryption", "Automatic", "Password",
                                     "Re-type password:"]
    picture = [n for n in nodes(main) if n.get_role_name() == "image"][0]
    assert "[Double Left Click]" in picture.get_description()

    # The modality, the two passwords, and Enter for the file given.
    press(named(main, "radio button", "Encryption"))
    for field in ("Password", "Re-type password:"):
        text = named(main, "password text", field).get_editable_text_iface()
        assert text.set_text_contents(PASSWORD)
    rating = named(main, "password text", "Password").get_description()
    assert rating.startswith("14 characters, "), rating
    assert named(main, "label", "Password: " + rating)
    keys(KEY_RETURN)
    summary = window(program, "REPORT SUMMARY")
    focusable_names(summary)
    press(named(summary, "push button", "OK"))
    wait_for("the summary's end", lambda: not window_named("REPORT SUMMARY"))
    assert (tmp_path / "letter.txt.aes").exists()
    assert not plain.exists()

    # The settings' six pages, and About.
    menu_key(app, "s")
    configuration = window(program, "Quillvane Lite Configuration")
    pages = [n.get_name() for n in nodes(configuration) if n.get_role_name() == "page tab"]
    assert len(pages) == 6, tree(configuration)
    focusable_names(configuration)
    press(named(configuration, "push button", "Cancel"))
    wait_for("the settings' end", lambda: not window_named("Quillvane Lite Configuration"))
    menu_key(app, "a")
    about = window(program, "About Quillvane Lite")
    focusable_names(about)
    press(named(about, "push button", "OK"))
    wait_for("About's end", lambda: not window_named("About Quillvane Lite"))

    # The progress dialog, held open by the box of a log that cannot be
    # written: its bars and its heading are read out.
    settings.write_text(settings.read_text() +
                        f"editLogFilename={tmp_path / 'missing' / 'log.txt'}\n")
    app.terminate()
    app.wait(timeout=DEADLINE)
    app = started("--decrypt", tmp_path / "letter.txt.aes")
    program = application(app)
    main = window(program, "Quillvane Lite")
    for field in ("Password", "Re-type password:"):
        named(main, "password text", field).get_editable_text_iface().set_text_contents(PASSWORD)
    keys(KEY_RETURN)
    box = window(program, "ERROR MESSAGE")
    focusable_names(box)
    progress = [n for n in (program.get_child_at_index(i) for i in range(program.get_child_count()))
                if n is not None and any(c.get_role_name() == "progress bar" for c in nodes(n))]
    assert len(progress) == 1, tree(program)
    # Named "Progress" until its title says how far the run is.
    assert progress[0].get_name() == "Progress", tree(progress[0])
    assert focusable_names(progress[0]) == ["Cancel"]
    bars = [n.get_name() for n in nodes(progress[0]) if n.get_role_name() == "progress bar"]
    assert sorted(bars) == ["Done", "File under way"], tree(progress[0])
    press(named(box, "push button", "OK"))
    summary = window(program, "REPORT SUMMARY")
    press(named(summary, "push button", "OK"))
    wait_for("the summary's end", lambda: not window_named("REPORT SUMMARY"))
    assert plain.read_bytes() == b"Dear reader,\n" * 100


def test_the_keyboard_alone_chooses_files_and_runs_them(started, reader, tmp_path):
    _, settings = reader
    settings.write_text(settings.read_text() + "encrypt=0\n")  # Encryption
    data = tmp_path / "data"
    data.mkdir()
    contents = {name: f"contents of {name}\n".encode() * 40 for name in ("a.txt", "b.txt")}
    for name, content in contents.items():
        (data / name).write_bytes(content)
    app = started()
    main = window(application(app), "Quillvane Lite")
    run("xdotool", "windowactivate", "--sync", wait_for("the window", lambda: window_of(app)))

    # Tab goes round the window: the modality, the password, the re-type field
    # (once there is a password to re-type).
    assert wait_for("the first focus", lambda: focused(main)) == "Password"
    run("xdotool", "key", "shift+Tab")
    assert wait_for("the modality", lambda: focused(main) in ("Encryption", "Decryption",
                                                              "Automatic"))
    run("xdotool", "key", "Tab")
    assert wait_for("the password", lambda: focused(main) == "Password")
    run("xdotool", "type", "--delay", "20", PASSWORD)
    run("xdotool", "key", "Tab")
    assert wait_for("the re-type field", lambda: focused(main) == "Re-type password:")
    run("xdotool", "type", "--delay", "20", PASSWORD)

    # Shift+F10 and "Choose files...": the folder first, then both names.
    run("xdotool", "key", "shift+F10")
    wait_for_menu(app)
    run("xdotool", "key", "c")
    chooser = wait_for("the file chooser", lambda: window_named("Choose files to encrypt"))
    run("xdotool", "windowactivate", "--sync", chooser)
    run("xdotool", "type", "--delay", "10", str(data) + "/")
    run("xdotool", "key", "Return")  # into the folder; the field is empty again
    run("xdotool", "type", "--delay", "10", '"a.txt" "b.txt"')
    run("xdotool", "key", "Return")
    summary = wait_for("the summary", lambda: window_named("REPORT SUMMARY"))
    run("xdotool", "windowactivate", "--sync", summary, "key", "Return")
    wait_for("the summary's end", lambda: not window_named("REPORT SUMMARY"))
    assert sorted(p.name for p in data.iterdir()) == ["a.txt.aes", "b.txt.aes"]

    # The menu's access keys: "&Zoom in/out" makes the window compact, and
    # Esc ends the program.
    window_id = window_of(app)
    run("xdotool", "windowactivate", "--sync", window_id, "key", "shift+F10")
    wait_for_menu(app)
    run("xdotool", "key", "z")
    wait_for("the compact window", lambda: (w := window_of(app)) and
             run("xdotool", "getwindowgeometry", w).split()[-1] == "46x42")
    run("xdotool", "key", "Escape")
    assert app.wait(timeout=DEADLINE) == 0

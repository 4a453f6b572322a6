#!/usr/bin/env python3
"""Tessaro as a person uses it: real mouse and keyboard on a real X display, a real sshd.

    tessaro_desktop_test.py SCENARIO

Each scenario starts a fresh desktop and a fresh Tessaro (desktop.py) and checks what a person
would check: a file on disk, a line in the list, bytes through a forward, a window that opens
or closes, a text on the screen.
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Failure, echo_through, free_port, run, tunnel_file_text, wait_for  # noqa: E402

GROUP_FILE = "BF863C58-DB59-4D5C-A5C5-68A88335E216.xmlt"
MAIN = "^Tessaro$"
EDITOR = "^Tunnel Settings$"


def sections(path):
    """The sections of a settings file: {name: {key: value}}."""
    root = ET.parse(path).getroot()
    return {s.get("name"): {d.get("name"): (d.text or "") for d in s.findall("data")} for s in root.findall("section")}


def expect(what, condition):
    if not condition:
        raise Failure(what)


def checked(node):
    import pyatspi
    return node.getState().contains(pyatspi.STATE_CHECKED)


def write_tunnel(desk, name, **values):
    """A tunnel file of a -L tunnel from a free local port to the echo server, over the sshd."""
    os.makedirs(desk.tunnels_dir, exist_ok=True)
    settings = dict(User=desk.sshd.user, ListenPort=free_port(), RemotePort=desk.echo.port, SSHPort=desk.sshd.port,
                    TunnelHost="127.0.0.1", RemoteHost="127.0.0.1", LocalHost="127.0.0.1", LocalForwarding=1,
                    NoLoginShell=1, AskPassword=1)
    settings.update(values)
    with open(os.path.join(desk.tunnels_dir, name + ".xmlt"), "w") as f:
        f.write(tunnel_file_text(name, settings))
    return settings["ListenPort"]


def list_item(desk, name, window=MAIN):
    return desk.accessible(window, "list item", name)


def list_has(desk, name, window=MAIN):
    return desk.find_in_window(window, "list item", name) is not None


def forward_works(port):
    wait_for("bytes to come back through the forward on port %d" % port, lambda: echo_through(port), timeout=30,
             step=0.3)


def answer_password(desk, name, timeout=30):
    """Types the test account's password into the prompt of tunnel `name` and presses Ok."""
    prompt = "^Enter password - %s$" % name
    desk.wait_window(prompt, timeout)
    desk.type_into(prompt, "Password:", desk.sshd.password, role="password text")
    desk.press(prompt, "Ok")


def first_tunnel(desk):
    """First start with no files; Tunnel > Add..., every field of a -L tunnel, Save; double click."""
    expect("the program folder holds only the programs at the first start",
           not os.path.exists(desk.tunnels_dir) and not os.path.exists(os.path.join(desk.program_dir, "Tessaro.ini")))
    expect("no settings of an older version at the first start",
           not os.path.exists(os.path.join(desk.home, ".config", "Tessaro")))
    desk.start_tessaro()
    wait_for("the status text 'No Tunnel connected'", lambda: "No Tunnel connected" in desk.texts(MAIN))
    expect("the list is empty at the first start", desk.find_in_window(MAIN, "list item", None) is None)

    desk.menu("Tunnel", "Add...")
    desk.wait_window(EDITOR)
    local_port = free_port()
    desk.type_into(EDITOR, "Tunnel name", "Echo service")
    desk.type_into(EDITOR, "Username", desk.sshd.user)
    if not checked(desk.accessible(EDITOR, "check box", "Save password")):
        desk.click(EDITOR, "check box", "Save password")
    wait_for("the password field to take input", lambda: desk.enabled(EDITOR, "password text", ""))
    desk.type_into(EDITOR, "", desk.sshd.password, role="password text")
    desk.type_into(EDITOR, "SSH host", "127.0.0.1")
    desk.type_into(EDITOR, "SSH port", str(desk.sshd.port))
    desk.type_into(EDITOR, "SSH identity file", "")
    desk.type_into(EDITOR, "Local host", "127.0.0.1")
    desk.choose(EDITOR, "Lokal zu Remote")
    desk.type_into(EDITOR, "Local Port", str(local_port))
    desk.type_into(EDITOR, "Remote host", "127.0.0.1")
    desk.type_into(EDITOR, "Remote port", str(desk.echo.port))
    if not checked(desk.accessible(EDITOR, "check box", "Use no login shell")):
        desk.click(EDITOR, "check box", "Use no login shell")
    desk.press(EDITOR, "Save")
    desk.wait_window_gone(EDITOR)

    path = os.path.join(desk.tunnels_dir, "Echo service.xmlt")
    wait_for("the tunnel file " + path, lambda: os.path.exists(path))
    saved = sections(path).get("Echo service", {})
    want = {"User": desk.sshd.user, "TunnelHost": "127.0.0.1", "SSHPort": str(desk.sshd.port),
            "LocalHost": "127.0.0.1", "ListenPort": str(local_port), "RemoteHost": "127.0.0.1",
            "RemotePort": str(desk.echo.port), "LocalForwarding": "1", "SocksForwarding": "0", "AskPassword": "0",
            "NoLoginShell": "1"}
    wrong = {k: (saved.get(k), v) for k, v in want.items() if saved.get(k) != v}
    expect("the tunnel file holds what was typed; differs (file, typed): %s" % wrong, not wrong)
    expect("the password is stored, enciphered", saved.get("Password") not in (None, "", desk.sshd.password))

    list_item(desk, "Echo service")
    desk.click(MAIN, "list item", "Echo service", repeat=2)
    forward_works(local_port)
    wait_for("the status text '1 SSH Tunnel connected'", lambda: "1 SSH Tunnel connected" in desk.texts(MAIN))


def ask_password(desk):
    """A tunnel that asks for its password: the prompt, the password typed, Ok: the tunnel opens."""
    port = write_tunnel(desk, "Asking")
    desk.start_tessaro()
    desk.click(MAIN, "list item", "Asking", repeat=2)
    prompt = "^Enter password - Asking$"
    desk.wait_window(prompt, timeout=30)
    expect("the prompt names the tunnel", "Enter password for tunnel Asking" in desk.texts(prompt))
    desk.type_into(prompt, "Password:", desk.sshd.password, role="password text")
    desk.press(prompt, "Ok")
    desk.wait_window_gone(prompt)
    forward_works(port)


def about(desk):
    """Help > About...: PuTTY License opens the licence, each Close closes its own window."""
    desk.start_tessaro()
    desk.menu("Help", "About...")
    desk.wait_window("^About Tessaro$")
    expect("the about box tells that plink is needed", "requires PLINK.EXE" in desk.texts("^About Tessaro$"))
    desk.press("^About Tessaro$", "PuTTY License")
    desk.wait_window("^PuTTY License$")
    text = desk.texts("^PuTTY License$")
    expect("the licence window shows PuTTY's licence", "Permission is hereby granted" in text and "WARRANTY" in text)
    desk.press("^PuTTY License$", "Close")
    desk.wait_window_gone("^PuTTY License$")
    expect("the about box stays open behind the licence", desk.window("^About Tessaro$"))
    desk.press("^About Tessaro$", "Close")
    desk.wait_window_gone("^About Tessaro$")
    expect("the main window is still there", desk.window(MAIN))


def tray(desk):
    """The close box hides the window in the tray with the tunnel still open; a click on the tray
    icon shows it again; the tray menu's Close quits and writes the settings."""
    port = write_tunnel(desk, "Kept open")
    desk.start_tessaro()
    desk.click(MAIN, "list item", "Kept open", repeat=2)
    answer_password(desk, "Kept open")
    forward_works(port)

    desk.click_at(*desk.close_box(MAIN))
    desk.wait_window_gone(MAIN)
    expect("Tessaro keeps running in the tray", desk.tessaro.poll() is None)
    expect("the tunnel stays open while the window is hidden", echo_through(port))
    icon = wait_for("Tessaro's icon in the tray", desk.tray_icon)
    desk.click_at(*icon)
    desk.wait_window(MAIN)

    # The tray menu is a window of its own that the accessibility tree does not list: wait for it
    # to be mapped, then choose Clo&se by its accelerator.
    shown = set(desk.search("--class", "^Tessaro$"))
    desk.x("mousemove", "--sync", *icon)
    desk.x("click", 3)
    wait_for("the tray menu", lambda: set(desk.search("--class", "^Tessaro$")) - shown)
    desk.key("s")
    wait_for("Tessaro to end", lambda: desk.tessaro.poll() is not None)
    expect("Tessaro ends normally (exit code %s)" % desk.tessaro.returncode, desk.tessaro.returncode == 0)
    expect("quitting closes the tunnel", not echo_through(port))
    expect("quitting writes the settings", os.path.exists(os.path.join(desk.program_dir, "Tessaro.ini")))


def groups(desk):
    """Tunnel > Groups...: New group, tick a tunnel, Close: the group file holds the group and its tunnel."""
    write_tunnel(desk, "Member")
    desk.start_tessaro()
    desk.menu("Tunnel", "Groups...")
    window = "^Groups$"
    desk.wait_window(window)
    desk.press(window, "New group")
    list_item(desk, "New Group", window)
    tick = desk.accessible(window, "list item", "Member")
    expect("a tunnel without group starts unticked", not checked(tick))
    desk.click(window, "list item", "Member", dx=10)
    wait_for("the tick at 'Member'", lambda: checked(desk.accessible(window, "list item", "Member")))
    desk.press(window, "Close")
    desk.wait_window_gone(window)

    group_file = os.path.join(desk.tunnels_dir, GROUP_FILE)
    wait_for("the group file", lambda: os.path.exists(group_file))
    found = {name: s for name, s in sections(group_file).items() if s.get("Type") == "2"}
    expect("the group file holds the new group: %s" % found,
           len(found) == 1 and list(found.values())[0].get("Caption") == "New Group")
    guid = list(found)[0]
    member = sections(os.path.join(desk.tunnels_dir, "Member.xmlt"))["Member"]
    expect("the ticked tunnel belongs to the group (GroupName %r, group %r)" % (member.get("GroupName"), guid),
           member.get("GroupName") == guid)


def export_import(desk):
    """Export to a name typed without extension, delete the tunnel, import the same name: it comes back."""
    write_tunnel(desk, "Travelling", RemotePort=2222)
    desk.start_tessaro()
    desk.menu("Tunnel", "Export...")
    window = "^Export tunnel$"
    desk.wait_window(window)
    desk.click(window, "list item", "Travelling", dx=10)
    wait_for("the tick at 'Travelling'", lambda: checked(desk.accessible(window, "list item", "Travelling")))
    typed = os.path.join(desk.home, "tunnels-backup")
    desk.type_into(window, "Filename to export:", typed)
    desk.press(window, "Export")
    desk.wait_window("^Information$")
    expect("the export reports success", "Export successfully finished." in desk.texts("^Information$"))
    desk.press("^Information$", "OK")
    desk.wait_window_gone("^Information$")
    desk.press(window, "Close")
    desk.wait_window_gone(window)
    written = os.listdir(desk.home)
    expect("the export is written with the default extension: %s holds %s" % (desk.home, written),
           "tunnels-backup.xmlt" in written)

    desk.click(MAIN, "list item", "Travelling")
    desk.menu("Tunnel", "Delete")
    desk.wait_window("^Confirm$")
    desk.press("^Confirm$", "Yes")
    wait_for("the tunnel to leave the list", lambda: not list_has(desk, "Travelling"))
    tunnel_file = os.path.join(desk.tunnels_dir, "Travelling.xmlt")
    expect("the deleted tunnel's file is gone", not os.path.exists(tunnel_file))

    desk.menu("Tunnel", "Import...")
    dialog = "^Import tunnel from file$"
    desk.wait_window(dialog)
    desk.type_into(dialog, "File name:", typed, role="text")
    desk.key("Return")
    desk.wait_window_gone(dialog)
    list_item(desk, "Travelling")
    wait_for("the imported tunnel's file", lambda: os.path.exists(tunnel_file))
    expect("the imported tunnel keeps its settings", sections(tunnel_file)["Travelling"].get("RemotePort") == "2222")


def import_from_below(desk):
    """Import a tunnel file kept in a folder below the tunnels folder, then delete the tunnel: the
    tunnel had a file of its own in the tunnels folder, and the kept file stays."""
    backup_dir = os.path.join(desk.tunnels_dir, "backup")
    os.makedirs(backup_dir)
    with open(os.path.join(backup_dir, "Kept.xmlt"), "w") as f:
        f.write(tunnel_file_text("Kept", dict(TunnelHost="127.0.0.1", ListenPort=free_port(), RemotePort=2222)))
    with open(os.path.join(backup_dir, "Kept.xmlt")) as f:
        kept = f.read()
    desk.start_tessaro()
    desk.menu("Tunnel", "Import...")
    dialog = "^Import tunnel from file$"
    desk.wait_window(dialog)
    desk.type_into(dialog, "File name:", os.path.join(backup_dir, "Kept.xmlt"), role="text")
    desk.key("Return")
    desk.wait_window_gone(dialog)
    list_item(desk, "Kept")
    own = os.path.join(desk.tunnels_dir, "Kept.xmlt")
    wait_for("the imported tunnel's own file", lambda: os.path.exists(own))

    desk.click(MAIN, "list item", "Kept")
    desk.menu("Tunnel", "Delete")
    desk.wait_window("^Confirm$")
    desk.press("^Confirm$", "Yes")
    wait_for("the tunnel to leave the list", lambda: not list_has(desk, "Kept"))
    expect("the deleted tunnel's own file is gone", not os.path.exists(own))
    with open(os.path.join(backup_dir, "Kept.xmlt")) as f:
        expect("the imported file stays as it was", f.read() == kept)


def editor_alt_s(desk):
    """In German, Alt+S in the tunnel editor ("&Speichern", "&Schliessen") saves, every time."""
    with open(os.path.join(desk.program_dir, "Tessaro.ini"), "w") as f:
        f.write("[Global]\nLanguage=1\n")
    desk.start_tessaro()
    editor = "^Tunnel Einstellungen$"
    for name in ("Erster", "Zweiter"):
        desk.menu("Tunnel", "Hinzuf\u00fcgen...")
        desk.wait_window(editor)
        desk.type_into(editor, "Tunnel Name", name)
        desk.type_into(editor, "Lokaler Port", str(free_port()))
        desk.key("alt+s")
        desk.wait_window_gone(editor)
        wait_for("the tunnel file of " + name, lambda: os.path.exists(os.path.join(desk.tunnels_dir, name + ".xmlt")))
        list_item(desk, name)


def export_keyboard(desk):
    """Export with the keyboard alone: the tunnel list has the focus at the showing, arrows move,
    Space ticks, Tab goes on to the options, the file name and Export; Shift+Tab reaches the page
    tabs, whose arrows switch to the groups, and Tab their list."""
    write_tunnel(desk, "Alpha")
    write_tunnel(desk, "Beta")
    write_tunnel(desk, "Gamma", GroupName="{0C0FFEE0-0000-4000-8000-000000000001}")
    with open(os.path.join(desk.tunnels_dir, GROUP_FILE), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<inifile>\n'
                '  <section name="{0C0FFEE0-0000-4000-8000-000000000002}">\n    <data name="Type">2</data>\n'
                '    <data name="Caption">Empty</data>\n  </section>\n'
                '  <section name="{0C0FFEE0-0000-4000-8000-000000000001}">\n    <data name="Type">2</data>\n'
                '    <data name="Caption">Lab</data>\n  </section>\n</inifile>\n')
    desk.start_tessaro()
    window = "^Export tunnel$"

    def ticked(name):
        return checked(desk.accessible(window, "list item", name))

    def export(path):
        desk.key("ctrl+a", "BackSpace")
        desk.x("type", "--delay", 8, path)
        desk.key("Tab", "Tab", "space")  # past "...", onto Export
        desk.wait_window("^Information$")
        expect("the export reports success", "Export successfully finished." in desk.texts("^Information$"))
        desk.key("Return")
        desk.wait_window_gone("^Information$")
        wait_for("the export window to have the keyboard again", lambda: desk.x("getactivewindow") ==
                 desk.window(window))
        desk.key("Escape")
        desk.wait_window_gone(window)

    desk.menu("Tunnel", "Export...")
    desk.wait_window(window)
    list_item(desk, "Beta", window)
    desk.key("Down", "space")  # the first tunnel is current when the list gets the focus
    wait_for("the tick at 'Beta'", lambda: ticked("Beta"))
    expect("only the tunnel ticked", not ticked("Alpha") and not ticked("Gamma"))
    desk.key("Tab", "Tab", "space")  # "Export user information"
    wait_for("the tick at 'Export user information'",
             lambda: checked(desk.accessible(window, "check box", "Export user information")))
    desk.key("Tab", "Tab")  # to the file name
    export(os.path.join(desk.home, "beta"))
    beta = sections(os.path.join(desk.home, "beta.xmlt"))
    expect("the file holds the ticked tunnel, with its user: %s" % sorted(beta),
           sorted(beta) == ["Beta"] and beta["Beta"].get("User") == desk.sshd.user)

    desk.menu("Tunnel", "Export...")
    desk.wait_window(window)
    list_item(desk, "Beta", window)
    desk.key("shift+Tab", "Right")  # the page tabs: to the groups
    list_item(desk, "Lab", window)
    desk.key("Tab", "Down", "space")
    wait_for("the tick at 'Lab'", lambda: ticked("Lab"))
    expect("only the group ticked", not ticked("Empty"))
    desk.key("Tab", "Tab", "Tab", "Tab")  # past the three options to the file name
    export(os.path.join(desk.home, "lab"))
    lab = sections(os.path.join(desk.home, "lab.xmlt"))
    expect("the file holds the group and its tunnel: %s" % sorted(lab),
           lab.get("Gamma") is not None and any(s.get("Caption") == "Lab" for s in lab.values()) and
           "Beta" not in lab and "Alpha" not in lab)


def german_boxes(desk):
    """With German chosen, the standard boxes speak German ("Ja", "Nein"); switched to English at
    run time, English; and back."""
    write_tunnel(desk, "Kept")
    with open(os.path.join(desk.program_dir, "Tessaro.ini"), "w") as f:
        f.write("[Global]\nLanguage=1\n")
    desk.start_tessaro()

    def asked_to_delete(delete, title, yes, no):
        desk.click(MAIN, "list item", "Kept")
        desk.menu("Tunnel", delete)
        box = "^%s$" % title
        desk.wait_window(box)
        desk.accessible(box, "push button", yes)
        desk.press(box, no)
        desk.wait_window_gone(box)
        expect("answering %s keeps the tunnel" % no, os.path.exists(os.path.join(desk.tunnels_dir, "Kept.xmlt")))

    asked_to_delete("L\u00f6schen", "Best\u00e4tigung", "Ja", "Nein")
    desk.menu("Einstellungen", "Sprache", "English")
    asked_to_delete("Delete", "Confirm", "Yes", "No")
    desk.menu("Settings", "Language", "German")
    asked_to_delete("L\u00f6schen", "Best\u00e4tigung", "Ja", "Nein")


def scripts(desk):
    """The editor's Remote scripts: type both scripts, Apply, Save: the tunnel file holds them."""
    write_tunnel(desk, "Scripted", NoLoginShell=0)
    desk.start_tessaro()
    desk.click(MAIN, "list item", "Scripted")
    desk.menu("Tunnel", "Edit...")
    desk.wait_window(EDITOR)
    desk.press(EDITOR, "Remote scripts")
    window = "^Start / Stop Scripts$"
    desk.wait_window(window)
    desk.type_into(window, "Start Script:", "echo started")
    desk.type_into(window, "Stop Script:", "echo stopped")
    desk.press(window, "Apply")
    desk.wait_window_gone(window)
    desk.press(EDITOR, "Save")
    desk.wait_window_gone(EDITOR)
    saved = wait_for("the scripts in the tunnel file", lambda: (
        lambda s: s if s.get("StartScript") == "echo started" else None)(
        sections(os.path.join(desk.tunnels_dir, "Scripted.xmlt"))["Scripted"]), timeout=5)
    expect("the stop script is saved too", saved.get("StopScript") == "echo stopped")


def title_bar_functions(desk, title):
    """What a window lets its window manager offer in the title bar (its _MOTIF_WM_HINTS
    functions), of close, minimise and maximise; all three when it says nothing."""
    everything = {"close", "minimise", "maximise"}
    out = subprocess.run(["xprop", "-id", desk.window(title), "_MOTIF_WM_HINTS"], env=desk.env,
                         capture_output=True, text=True).stdout
    m = re.search(r"= (0x[0-9a-f]+), (0x[0-9a-f]+)", out)
    if not m:
        return everything
    flags, functions = int(m.group(1), 16), int(m.group(2), 16)
    if not flags & 1 or functions & 1:
        return everything
    return {name for bit, name in ((0x8, "minimise"), (0x10, "maximise"), (0x20, "close")) if functions & bit}


def update_wizard(desk):
    """Help > Pravlo...: the wizard asks for no title-bar button, its proxy dialog for a close box
    only. Escape on the welcome page asks first (No keeps the wizard). With no update server set,
    Next says so and which setting sets it; Escape on that finish page closes the wizard, and
    Tessaro runs on."""
    desk.start_tessaro()
    desk.menu("Help", "Pravlo...")
    window = "^Pravlo$"
    desk.wait_window(window)
    buttons = title_bar_functions(desk, window)
    expect("the wizard asks for no title-bar button; it asks for %s" % sorted(buttons), not buttons)

    desk.press(window, "Proxy settings")
    proxy = "^Proxy Settings$"
    desk.wait_window(proxy)
    buttons = title_bar_functions(desk, proxy)
    expect("the proxy dialog asks for its close box only; it asks for %s" % sorted(buttons), buttons == {"close"})
    desk.key("Escape")
    desk.wait_window_gone(proxy)

    desk.key("Escape")
    box = "^Confirm$"
    desk.wait_window(box)
    expect("Escape asks \"Do you really want to cancel?\"", "Do you really want to cancel?" in desk.texts(box))
    desk.press(box, "No")
    desk.wait_window_gone(box)
    expect("answering No keeps the wizard", desk.window(window))

    desk.press(window, "Next >")

    def told():
        text = desk.texts(window)
        return text if re.search(r"no update server", text, re.I) and "UpdateServer" in text else None

    try:
        text = wait_for("a text that no update server is set", told, timeout=20)
    except Failure:
        raise Failure("after Next the wizard shows:\n" + desk.texts(window))
    expect("no 'bad/illegal format' error instead", "illegal format" not in text)

    desk.key("Escape")
    desk.wait_window_gone(window)
    expect("Tessaro runs on after the wizard closed", desk.window(MAIN) and desk.tessaro.poll() is None)


def second_start(desk):
    """A second start of the same installation while the first runs in the tray: the first's
    window comes forward, the second ends, and no tunnel is opened a second time (no password
    prompt, no "Local port ... is already in use!" box)."""
    port = write_tunnel(desk, "At start", AutoConnect=1)
    desk.start_tessaro()
    prompt = "^Enter password - At start$"
    desk.wait_window(prompt)
    desk.type_into(prompt, "Password:", desk.sshd.password, role="password text")
    desk.press(prompt, "Ok")
    desk.wait_window_gone(prompt)
    forward_works(port)
    desk.click_at(*desk.close_box(MAIN))
    desk.wait_window_gone(MAIN)

    with open(os.path.join(desk.root, "second.log"), "w") as log:
        second = desk.spawn([os.path.join(desk.program_dir, "Tessaro")], stderr=log, cwd=desk.home)
    wait_for("the second start to end", lambda: second.poll() is not None, timeout=15)
    expect("the second start ends normally (exit code %s)" % second.returncode, second.returncode == 0)
    window = desk.wait_window(MAIN)
    wait_for("the first's window to have the keyboard", lambda: desk.x("getactivewindow") == window)
    expect("the first Tessaro runs on", desk.tessaro.poll() is None)
    expect("no second password prompt", not desk.window(prompt))
    shown = desk.texts("")
    expect("no box says that the port is in use:\n" + shown, "already in use" not in shown)
    expect("the first's tunnel stays open", echo_through(port))


def plinks_to(port):
    """The plinks that run towards an SSH port."""
    out = subprocess.run(["pgrep", "-f", "plink.* -P %d " % port], capture_output=True, text=True).stdout
    return out.split()


def connecting(desk):
    """A host that accepts and never answers: the connecting window comes, the main window keeps
    answering and painting, and Cancel (mouse) and Esc each end the connect at once with no plink
    left and the tunnel closed; a connect quicker than its delay shows no connecting window."""
    import socket
    import time
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)  # never accepted, never answered
    port = silent.getsockname()[1]
    write_tunnel(desk, "Mute", SSHPort=port, AskPassword=0)
    desk.start_tessaro()
    window = "^Connecting$"
    for how in ("mouse", "Esc"):
        desk.click(MAIN, "list item", "Mute", repeat=2)
        desk.wait_window(window, timeout=10)
        expect("the connecting window names the tunnel", "Connecting to 'Mute'" in desk.texts(window))
        expect("the main window answers while the connect waits", "Mute" in desk.texts(MAIN))
        first = desk.screenshot(os.path.join(desk.root, "a.png"))
        time.sleep(0.3)
        second = desk.screenshot(os.path.join(desk.root, "b.png"))
        with open(first, "rb") as a, open(second, "rb") as b:
            expect("the screen is painted meanwhile (the marquee moves)", a.read() != b.read())
        running = plinks_to(port)
        expect("plink runs while the connect waits", running)
        if how == "mouse":
            node = desk.accessible(window, "push button", "Cancel")
            desk.x("mousemove", "--sync", *desk.centre(node))
            desk.x("click", 1)
        else:
            desk.x("windowactivate", "--sync", desk.window(window))
            desk.x("key", "Escape")
        started = time.monotonic()  # xdotool has sent the input (its own start is not Tessaro's)
        # Looked for by its process alone: a look through every process would take longer than that.
        wait_for("its plink to end", lambda: not any(os.path.exists("/proc/" + p) for p in running), timeout=5,
                 step=0.002)
        took = time.monotonic() - started
        wait_for("the connecting window to close", lambda: not desk.window(window), timeout=5)
        expect("Cancel by %s ends the connect in under 200 ms (%.0f ms)" % (how, took * 1000), took < 0.2)
        time.sleep(0.5)
        expect("no error box after a cancel", not desk.window("^Error$"))
        expect("the tunnel stays closed", "No Tunnel connected" in desk.texts(MAIN) and not plinks_to(port))

    quick = write_tunnel(desk, "Quick", AskPassword=1)
    desk.tessaro.terminate()
    desk.tessaro.wait(20)
    desk.start_tessaro()
    desk.click(MAIN, "list item", "Quick", repeat=2)
    answer_password(desk, "Quick")
    started = time.monotonic()
    seen = False
    while time.monotonic() - started < 20 and not echo_through(quick):
        seen = seen or desk.window(window) is not None
    took = time.monotonic() - started
    expect("the forward works", echo_through(quick))
    expect("a connect of %.0f ms shows no connecting window" % (took * 1000), not seen or took > 0.3)
    silent.close()


def dialog_holds_timers(desk):
    """While Tunnel > Add... is open nothing runs behind it: a tunnel whose plink was killed is
    not reconnected however long the dialog stays; once it closes, the periodic check reconnects
    it (asking for its password again)."""
    import signal
    import time
    port = write_tunnel(desk, "Kept", AutoReConnect=1)
    desk.start_tessaro()
    desk.click(MAIN, "list item", "Kept", repeat=2)
    answer_password(desk, "Kept")
    forward_works(port)
    prompt = "^Enter password - Kept$"

    desk.menu("Tunnel", "Add...")
    desk.wait_window(EDITOR)
    for pid in plinks_to(desk.sshd.port):
        os.kill(int(pid), signal.SIGKILL)
    wait_for("the killed plink to be gone", lambda: not plinks_to(desk.sshd.port))
    until = time.monotonic() + 30  # longer than the check's period
    while time.monotonic() < until:
        expect("no reconnect while the dialog is open", not desk.window(prompt) and not plinks_to(desk.sshd.port))
        time.sleep(0.5)
    desk.key("Escape")
    desk.wait_window_gone(EDITOR)
    answer_password(desk, "Kept", timeout=40)  # the reconnect asks again
    forward_works(port)


def failing_neighbours(desk):
    """A server out of reach fails its own tunnel only: at start the tunnel before the failing one
    stays open and the box names the one that failed; a group whose other member fails neither
    asks again for the password of a member the user had open nor closes it."""
    write_tunnel(desk, "z down", SSHPort=1, AskPassword=0, AutoConnect=1)  # sorts last; port 1 refuses
    later = write_tunnel(desk, "a later one", AutoConnect=1)
    group = "{0C0FFEE0-0000-4000-8000-000000000003}"
    member = write_tunnel(desk, "Kept", GroupName=group)
    write_tunnel(desk, "Lost", GroupName=group, SSHPort=1, AskPassword=0)
    with open(os.path.join(desk.tunnels_dir, GROUP_FILE), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<inifile>\n  <section name="%s">\n'
                '    <data name="Type">2</data>\n    <data name="Caption">Pair</data>\n  </section>\n'
                '</inifile>\n' % group)
    desk.start_tessaro()
    answer_password(desk, "a later one")
    forward_works(later)
    desk.wait_window("^Error$")
    expect("the box names the tunnel that failed", "Tunnel 'z down' aborted with error:" in desk.texts("^Error$"))
    desk.press("^Error$", "OK")
    desk.wait_window_gone("^Error$")

    desk.click(MAIN, "list item", "Kept", repeat=2)
    answer_password(desk, "Kept")
    forward_works(member)
    kept = plinks_to(desk.sshd.port)
    desk.click(MAIN, "list item", "Pair", repeat=2)
    desk.wait_window("^Error$")
    expect("no password asked for the open member", not desk.window("^Enter password - Kept$"))
    expect("the box names the member that failed", "Tunnel 'Lost' aborted with error:" in desk.texts("^Error$"))
    desk.press("^Error$", "OK")
    desk.wait_window_gone("^Error$")
    expect("the member opened before stays open", echo_through(member))
    expect("with the same plinks %s, not %s" % (kept, plinks_to(desk.sshd.port)), plinks_to(desk.sshd.port) == kept)


def stored_geometry(desk):
    """A stored size far beyond the screen and a position far off it: the window, with its frame,
    lies on the screen's free area, and the settings written at the end are those it showed."""
    settings = os.path.join(desk.program_dir, "Tessaro.ini")

    def numbers(*args):
        out = subprocess.run(args, env=desk.env, capture_output=True, text=True).stdout
        return [int(n) for n in re.findall(r"-?\d+", out.split("=", 1)[-1] if "=" in out else out)]

    work = numbers("xprop", "-root", "-notype", "_NET_WORKAREA")[:4]

    def frame_on_screen():
        info = subprocess.run(["xwininfo", "-id", desk.main_window], env=desk.env, capture_output=True,
                              text=True).stdout
        value = {k.strip(): int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        left, right, top, bottom = numbers("xprop", "-id", desk.main_window, "-notype", "_NET_FRAME_EXTENTS")
        x, y = value["Absolute upper-left X"] - left, value["Absolute upper-left Y"] - top
        w, h = value["Width"] + left + right, value["Height"] + top + bottom
        return (work[0] <= x and work[1] <= y and x + w <= work[0] + work[2] and y + h <= work[1] + work[3]
                and (value["Width"], value["Height"]))

    for stored, inside in (("PosLeft=100\nPosTop=100\nPosWidth=999999\nPosHeight=999999", None),
                           ("PosLeft=-3000\nPosTop=-2000\nPosWidth=600\nPosHeight=400", (600, 400))):
        with open(settings, "w") as f:
            f.write("[Global]\n" + stored + "\n")
        desk.start_tessaro()
        shown = wait_for("the window with its frame on the screen", frame_on_screen, timeout=15)
        expect("the size %s kept, not %s" % (inside, shown), inside is None or shown == inside)
        desk.tessaro.terminate()
        desk.tessaro.wait(15)
        with open(settings) as f:
            written = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        expect("the size shown written back, not %s" % written,
               (int(written["PosWidth"]), int(written["PosHeight"])) == shown)


if __name__ == "__main__":
    sys.exit(run({f.__name__: f for f in (first_tunnel, ask_password, tray, about, groups, export_import, export_keyboard,
                                          german_boxes, scripts, update_wizard, second_start, connecting,
                                          dialog_holds_timers, stored_geometry, failing_neighbours,
                                          import_from_below, editor_alt_s)}))

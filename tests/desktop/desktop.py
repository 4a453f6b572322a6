"""A desktop for one test: Xvfb, openbox, a tray, a private session bus, a fresh home, a test
sshd, and Tessaro started from a program folder of its own.

Everything a test does to Tessaro is real X input through xdotool (mouse moves, clicks, typed
text, keys). To know where to click, the driver reads the accessibility tree that Qt publishes
on the session bus (names, roles and screen rectangles of the controls), the way a person reads
the screen; nothing is ever pressed or changed through it.
"""
import os
import random
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import base64

SKIP = 77  # ctest's skip code (SKIP_RETURN_CODE)


class Missing(Exception):
    """A fixture the test needs is not there."""


class Failure(Exception):
    """What a person would have seen go wrong."""


def wait_for(what, probe, timeout=30.0, step=0.05):
    """Polls probe() until it returns something true; raises Failure after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("waited %.0f s for %s" % (timeout, what))
        time.sleep(step)


_given_ports = set()


def free_port():
    """A free loopback port below the kernel's range for outgoing connections: a port from that
    range can be taken by a connection made before the test listens on it. Random, so scenarios
    running side by side seldom pick the same; never the same one twice in one scenario."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    for _ in range(1000):
        port = random.randint(10000, max(11000, low - 1))
        if port in _given_ports:
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        _given_ports.add(port)
        return port
    raise RuntimeError("no free loopback port")


class EchoServer:
    """A TCP server on loopback that sends back what it receives."""

    def __init__(self):
        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                while True:
                    data = self.request.recv(4096)
                    if not data:
                        return
                    self.request.sendall(data)

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def echo_through(port, payload=b"bytes through the tunnel\n"):
    """Sends payload to 127.0.0.1:port and returns True when the same bytes come back."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=3) as s:
            s.settimeout(3)
            s.sendall(payload)
            got = b""
            while len(got) < len(payload):
                chunk = s.recv(4096)
                if not chunk:
                    break
                got += chunk
            return got == payload
    except OSError:
        return False


def read_test_account(binary_dir):
    account = {}
    try:
        with open(os.path.join(binary_dir, "test-user.env")) as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                account[key] = value
    except OSError:
        pass
    user, password = account.get("TESSARO_TEST_USER"), account.get("TESSARO_TEST_PASSWORD")
    if not user or not password:
        raise Missing("no test account: run ./test.sh (scripts/setup-test-user.sh writes build/test-user.env)")
    return user, password


def putty_hex(data):
    text = data.hex().lstrip("0")
    return "0x" + (text or "0")


class SshServer:
    """sshd on a free loopback port with a fresh host key; password login for the test account."""

    def __init__(self, folder, binary_dir):
        if os.geteuid() != 0:
            raise Missing("sshd for the tests needs root")
        if not os.access("/usr/sbin/sshd", os.X_OK):
            raise Missing("/usr/sbin/sshd is missing (openssh-server)")
        self.user, self.password = read_test_account(binary_dir)
        self.dir = folder
        os.makedirs(folder)
        os.makedirs("/run/sshd", exist_ok=True)
        key = os.path.join(folder, "hostkey")
        subprocess.run(["ssh-keygen", "-q", "-t", "ecdsa", "-b", "256", "-N", "", "-f", key], check=True,
                       stdout=subprocess.DEVNULL)
        self.log = os.path.join(folder, "sshd.log")
        for _ in range(5):
            self.port = free_port()
            config = os.path.join(folder, "sshd_config")
            with open(config, "w") as f:
                f.write("\n".join([
                    "Port %d" % self.port, "ListenAddress 127.0.0.1", "HostKey " + key, "PidFile none",
                    "UsePAM no", "PasswordAuthentication yes", "KbdInteractiveAuthentication no",
                    "PubkeyAuthentication no", "StrictModes no", "AllowUsers " + self.user,
                    "PermitRootLogin no", "AllowTcpForwarding yes", "GatewayPorts no", "X11Forwarding no",
                    "UseDNS no", "MaxAuthTries 20", "LogLevel VERBOSE", ""]))
            if os.path.exists(self.log):
                os.remove(self.log)
            self.process = subprocess.Popen(["/usr/sbin/sshd", "-D", "-f", config, "-E", self.log],
                                            start_new_session=True)
            ready = "Server listening on 127.0.0.1 port %d" % self.port
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.process.poll() is None:
                if ready in self.text_of_log():
                    return
                time.sleep(0.02)
            self.stop()
        raise Failure("sshd did not start:\n" + self.text_of_log())

    def text_of_log(self):
        try:
            with open(self.log) as f:
                return f.read()
        except OSError:
            return ""

    def putty_host_key_line(self):
        with open(os.path.join(self.dir, "hostkey.pub")) as f:
            kind, blob = f.read().split()[:2]
        blob = base64.b64decode(blob)
        parts, at = [], 0
        while at < len(blob):
            n = int.from_bytes(blob[at:at + 4], "big")
            parts.append(blob[at + 4:at + 4 + n])
            at += 4 + n
        curve, point = parts[1].decode(), parts[2]
        half = (len(point) - 1) // 2
        return "%s@%d:127.0.0.1 %s,%s,%s" % (kind, self.port, curve, putty_hex(point[1:1 + half]),
                                             putty_hex(point[1 + half:]))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def tunnel_file_text(name, values):
    """A tunnel file as the program writes it: one section of type 1."""
    rows = "".join('    <data name="%s">%s</data>\n' % (k, v) for k, v in values.items())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<inifile>\n  <section name="%s">\n'
            '    <data name="Type">1</data>\n%s  </section>\n</inifile>\n' % (name, rows))


class Desktop:
    """One display with a window manager and a tray, and Tessaro on it."""

    def __init__(self, name):
        self.name = name
        self.binary_dir = os.environ.get("TESSARO_BINARY_DIR", "")
        self.program_source = os.environ.get("TESSARO_PROGRAM_DIR", "")
        self.processes = []
        self.root = tempfile.mkdtemp(prefix="tessaro-desktop-")
        self.home = os.path.join(self.root, "home")
        self.program_dir = os.path.join(self.root, "program")
        self.tunnels_dir = os.path.join(self.program_dir, "tunnels")
        self.sshd = None
        self.echo = None
        self.tessaro = None
        self.display = None

    # --- setting up ---------------------------------------------------------------------------

    def start(self):
        for tool in ("Xvfb", "xdotool", "openbox", "trayer", "import", "dbus-daemon"):
            if not shutil.which(tool):
                raise Missing(tool + " is missing (scripts/install-deps.sh installs it)")
        try:
            import pyatspi  # noqa: F401
        except ImportError:
            raise Missing("python3-pyatspi is missing (scripts/install-deps.sh installs it)")
        tessaro = os.path.join(self.program_source, "Tessaro")
        if not os.access(tessaro, os.X_OK):
            raise Missing("no built Tessaro at " + tessaro)
        self.make_home()
        self.make_program_folder(tessaro)
        self.start_display()
        self.start_session_bus()
        self.spawn(["openbox", "--sm-disable"])
        wait_for("openbox to manage the screen", lambda: self.root_property("_NET_SUPPORTING_WM_CHECK"))
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "160",
                    "--height", "24", "--SetDockType", "true", "--transparent", "false"])
        wait_for("the tray", lambda: self.x("search", "--class", "trayer", check=False))
        self.sshd = SshServer(os.path.join(self.root, "sshd"), self.binary_dir)
        with open(os.path.join(self.putty_dir, "sshhostkeys"), "w") as f:
            f.write(self.sshd.putty_host_key_line() + "\n")
        self.echo = EchoServer()

    def spawn(self, argv, **kw):
        """A process of this desktop, ended by its process id."""
        p = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=kw.pop("stderr", subprocess.DEVNULL),
                             start_new_session=True, **kw)
        self.processes.append(p)
        return p

    def make_home(self):
        os.makedirs(self.home)
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.putty_dir = os.path.join(self.root, "putty")
        os.makedirs(self.putty_dir)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "SSH_AUTH", "QT_"))}
        env.update(HOME=self.home, XDG_RUNTIME_DIR=runtime, PUTTYDIR=self.putty_dir,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   # Qt publishes its controls on the session bus, where the driver reads them.
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.env = env

    def make_program_folder(self, tessaro):
        # Tessaro keeps its settings and tunnels beside its program file: a copy of its own.
        os.makedirs(self.program_dir)
        shutil.copy2(tessaro, self.program_dir)
        for name in os.listdir(self.program_source):
            if name != "Tessaro" and not os.path.exists(os.path.join(self.program_dir, name)):
                source = os.path.realpath(os.path.join(self.program_source, name))
                if os.path.isfile(source) and name in ("plink", "pageant", "Ambrivo"):
                    os.symlink(source, os.path.join(self.program_dir, name))

    def start_display(self):
        read, write = os.pipe()
        p = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                              "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        self.processes.append(p)
        os.close(write)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

    def start_session_bus(self):
        p = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(p)
        address = p.stdout.readline().decode().strip()
        if not address:
            raise Failure("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # The accessibility reader of this process talks to this display's bus.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DISPLAY"] = self.display

    def start_tessaro(self):
        self.tessaro_log = os.path.join(self.root, "tessaro.log")
        log = open(self.tessaro_log, "w")
        self.tessaro = self.spawn([os.path.join(self.program_dir, "Tessaro")], stderr=log, cwd=self.home)
        self.main_window = wait_for("the main window", lambda: self.window("^Tessaro$"), timeout=30)
        return self.main_window

    def stop(self):
        if self.tessaro and self.tessaro.poll() is None:
            self.tessaro.terminate()
            try:
                self.tessaro.wait(15)
            except subprocess.TimeoutExpired:
                self.tessaro.kill()
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.sshd:
            self.sshd.stop()
        if self.echo:
            self.echo.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    # --- looking ----------------------------------------------------------------------------

    def x(self, *args, check=True):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0 and r.stderr:
            raise Failure("xdotool %s: %s" % (" ".join(map(str, args)), r.stderr.strip()))
        return r.stdout.strip()

    def root_property(self, name):
        r = subprocess.run(["xprop", "-root", name], env=self.env, capture_output=True, text=True)
        return r.returncode == 0 and "window id" in r.stdout

    def search(self, *args):
        return self.x("search", "--onlyvisible", *args, check=False).split()

    def window(self, title):
        """The visible top-level window whose title matches the regular expression title (the
        largest, since the tray icon's window bears the program's name too)."""
        found = self.search("--name", title)
        return max(found, key=lambda w: self.size(w)[0] * self.size(w)[1]) if found else None

    def size(self, window):
        out = self.x("getwindowgeometry", "--shell", window, check=False)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))

    def tray_icon(self):
        """The centre of Tessaro's icon in the tray: its small window inside the tray's panel."""
        for w in self.x("search", "--class", "^Tessaro$", check=False).split():
            out = self.x("getwindowgeometry", "--shell", w, check=False)
            v = {k: int(n) for k, n in (line.split("=", 1) for line in out.splitlines() if "=" in line)}
            if v.get("WIDTH", 99) <= 32 and v.get("HEIGHT", 99) <= 32 and v.get("Y", 99) < 24 and v.get("X", 0) > 0:
                return v["X"] + v["WIDTH"] // 2, v["Y"] + v["HEIGHT"] // 2
        return None

    def close_box(self, window_title):
        """The centre of the close box in the window manager's title bar (openbox: at the right
        end of the title bar, 11 pixels in from the frame's right and from the window's top)."""
        import pyatspi
        frame = self.accessible(window_title, "frame")
        e = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x + e.width - 11, e.y - 11

    def wait_window(self, title, timeout=30):
        return wait_for("a window titled /%s/" % title, lambda: self.window(title), timeout)

    def wait_window_gone(self, title, timeout=30):
        wait_for("the window /%s/ to close" % title, lambda: not self.window(title), timeout)

    def find_in_window(self, window_title, role, name):
        """The shown control of a role (pyatspi's role name, e.g. 'push button') and name in the
        window whose title matches; None when there is none now."""
        import pyatspi
        for app in pyatspi.Registry.getDesktop(0):
            for win in app or []:
                try:
                    if win is None or not self.title_matches(win.name, window_title):
                        continue
                    hit = self.find_in(win, role, name)
                    if hit is not None:
                        return hit
                except Exception:
                    continue
        return None

    def accessible(self, window_title, role, name=None, timeout=30):
        """Like find_in_window, waiting for the control to be shown."""
        return wait_for("%s %r in /%s/" % (role, name, window_title),
                        lambda: self.find_in_window(window_title, role, name), timeout, step=0.1)

    def enabled(self, window_title, role, name):
        import pyatspi
        node = self.find_in_window(window_title, role, name)
        return node is not None and node.getState().contains(pyatspi.STATE_ENABLED)

    @staticmethod
    def title_matches(title, pattern):
        import re
        return re.search(pattern, title or "") is not None

    @staticmethod
    def find_in(node, role, name):
        import pyatspi
        stack = [node]
        while stack:
            n = stack.pop()
            try:
                if n.getRoleName() == role and (name is None or Desktop.label(n.name) == name) and \
                        n.getState().contains(pyatspi.STATE_SHOWING):
                    return n
                stack.extend(reversed([c for c in n if c is not None]))
            except Exception:
                continue
        return None

    @staticmethod
    def label(text):
        """A caption as a person reads it: without the accelerator's ampersand."""
        return (text or "").replace("&&", "\0").replace("&", "").replace("\0", "&")

    def texts(self, window_title):
        """Every name and text shown in a window, as a person reads them."""
        import pyatspi
        out = []
        for app in pyatspi.Registry.getDesktop(0):
            for win in app or []:
                try:
                    if win is None or not self.title_matches(win.name, window_title):
                        continue
                except Exception:
                    continue
                stack = [win]
                while stack:
                    n = stack.pop()
                    try:
                        if not n.getState().contains(pyatspi.STATE_SHOWING):
                            continue
                        out.append(self.label(n.name))
                        try:
                            t = n.queryText()
                            out.append(t.getText(0, t.characterCount))
                        except NotImplementedError:
                            pass
                        stack.extend(c for c in n if c is not None)
                    except Exception:
                        continue
        return "\n".join(t for t in out if t)

    @staticmethod
    def centre(node, dx=None):
        import pyatspi
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if e.width <= 0 or e.height <= 0:
            raise Failure("%s %r has no area on the screen" % (node.getRoleName(), node.name))
        return (e.x + (dx if dx is not None else e.width // 2), e.y + e.height // 2)

    # --- doing, with real X input -------------------------------------------------------------

    def click_at(self, x, y, repeat=1):
        self.x("mousemove", "--sync", x, y)
        self.x("click", "--repeat", repeat, "--delay", 80, 1)

    def click(self, window_title, role, name, repeat=1, dx=None):
        node = self.accessible(window_title, role, name)
        # A control right after its window was mapped may still move: look twice.
        x, y = self.centre(node, dx)
        time.sleep(0.05)
        x2, y2 = self.centre(node, dx)
        if (x, y) != (x2, y2):
            x, y = wait_for("%r to stand still" % name, lambda: self.steady(node, dx))
        self.click_at(x, y, repeat)

    def steady(self, node, dx):
        a = self.centre(node, dx)
        time.sleep(0.1)
        return a if a == self.centre(node, dx) else None

    def press(self, window_title, name):
        """Clicks a push button of a window by its caption."""
        self.click(window_title, "push button", name)

    def menu(self, *path):
        """Opens a menu of the main window's menu bar and clicks the items, as a person does."""
        self.click("^Tessaro$", "menu item", path[0])
        for item in path[1:]:
            self.click_menu_item(item)

    def click_menu_item(self, name, role="menu item", parent_role="popup menu"):
        """Clicks an item of the menu (or drop-down list) that is open now."""
        import pyatspi

        def find():
            for app in pyatspi.Registry.getDesktop(0):
                for win in app or []:
                    try:
                        stack = [win]
                        while stack:
                            n = stack.pop()
                            if n.getRoleName() == role and self.label(n.name) == name and \
                                    n.parent.getRoleName() == parent_role:
                                e = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                                if e.width > 0 and (e.x, e.y) != (0, 0) and \
                                        n.getState().contains(pyatspi.STATE_SHOWING):
                                    return n
                            stack.extend(c for c in n if c is not None)
                    except Exception:
                        continue
            return None

        node = wait_for("the %s %r" % (role, name), find, step=0.1)
        self.click_at(*self.centre(node))

    def dump(self, window_title):
        """The accessibility tree of a window, for writing a scenario."""
        import pyatspi
        lines = []

        def walk(n, depth):
            try:
                e = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if e.width <= 0 or e.height <= 0 or (e.x, e.y) == (0, 0):
                    return  # not on the screen (a closed menu, a hidden page)
                lines.append("  " * depth + "%s %r (%d,%d %dx%d)" % (n.getRoleName(), n.name, e.x, e.y, e.width, e.height))
            except Exception:
                lines.append("  " * depth + "%s %r" % (n.getRoleName(), n.name))
            for c in n:
                if c is not None:
                    walk(c, depth + 1)

        for app in pyatspi.Registry.getDesktop(0):
            for win in app or []:
                if win is not None and (self.title_matches(win.name, window_title) or not window_title):
                    walk(win, 0)
        return "\n".join(lines)

    def choose(self, window_title, item):
        """Opens the drop-down list that offers item and clicks the item."""
        import pyatspi

        def offers(combo):
            return any(self.label(i.name) == item for lst in combo if lst is not None for i in lst if i is not None)

        def find():
            for app in pyatspi.Registry.getDesktop(0):
                for win in app or []:
                    if win is None or not self.title_matches(win.name, window_title):
                        continue
                    stack = [win]
                    while stack:
                        n = stack.pop()
                        if n.getRoleName() == "combo box" and offers(n):
                            return n
                        stack.extend(c for c in n if c is not None)
            return None

        combo = wait_for("a drop-down list offering %r" % item, find)
        self.click_at(*self.centre(combo))
        self.click_menu_item(item, role="list item", parent_role="list")

    def type_into(self, window_title, field_name, text, role="text"):
        """Clicks into a text field (found by its label), empties it and types text."""
        self.click(window_title, role, field_name)
        self.x("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        if text:
            self.x("type", "--delay", 8, text)

    def key(self, *keys):
        self.x("key", "--clearmodifiers", *keys)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True)
        return path


def run(scenarios):
    """Runs the scenario named on the command line; on failure keeps a screenshot."""
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    if name not in scenarios:
        print("usage: %s %s" % (sys.argv[0], "|".join(sorted(scenarios))))
        return 2
    in_ci = bool(os.environ.get("CI"))
    desk = Desktop(name)
    folder = os.path.join(desk.binary_dir or tempfile.gettempdir(), "desktop-failures")
    shot = os.path.join(folder, name + ".png")
    if os.path.exists(shot):
        os.remove(shot)  # a picture of an earlier failure would mislead
    try:
        desk.start()
        scenarios[name](desk)
        print("desktop %s: passed" % name)
        return 0
    except Missing as e:
        if in_ci:
            print("desktop %s: FAILED, fixture missing in CI: %s" % (name, e))
            return 1
        print("desktop %s: skipped, %s" % (name, e))
        return SKIP
    except Exception as e:  # noqa: BLE001 - any error is a failed scenario, with its picture
        if desk.display:
            os.makedirs(folder, exist_ok=True)
            desk.screenshot(shot)
        else:
            shot = None
        print("desktop %s: FAILED: %s: %s" % (name, type(e).__name__, e))
        if shot:
            print("screenshot: " + shot)
        try:
            print("What the windows showed:\n" + desk.dump(""))
        except Exception:  # noqa: BLE001 - the picture is what counts
            pass
        try:
            with open(desk.tessaro_log) as f:
                text = f.read().strip()
            if text:
                print("Tessaro's standard error:\n" + text)
        except (OSError, AttributeError):
            pass
        return 1
    finally:
        desk.stop()

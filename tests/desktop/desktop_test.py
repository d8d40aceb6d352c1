#!/usr/bin/python3
"""Tolvane on the desktop parts a user has, each started by this script on its own X server and its
own session bus:

  xfce4-panel  the tray icon registers through the status-notifier protocol (tooltip, menu); the
               balloon's windows as the X server sees them, with a compositor running; what a
               screen reader reads of every window through AT-SPI
  weston       under a headless Wayland compositor the balloon is a desktop notification, and its
               click brings up the main window
  trayer       the tray icon embedded by XEmbed (tooltip and menu reachable)

Exit status 0: all held; 1: something did not; 77: a desktop part is not installed (CTest skips).
Every process started here, and every one those start (bus-activated services included), carries a
marker in its environment and is ended before the script ends."""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

SKIP = 77
MARK = "QUENWICK_DESKTOP_RUN"
CHECKOUT_ID = 1002  # the demo scenario's "Checkout service"
CHECKOUT_LABEL = "Checkout service"
OPAQUE = 0xFFFFFFFF


class Failed(Exception):
    pass


def log(text):
    print(f"[{time.monotonic() - START:6.2f}s] {text}", flush=True)


START = time.monotonic()


# ---- texts, from the program's one place for them --------------------------------------------------


def read_texts(source_dir):
    texts = {}
    with open(os.path.join(source_dir, "client/core/Texts.h"), encoding="utf-8") as f:
        for name, value in re.findall(r'constexpr char (\w+)\[\] =\s*"((?:[^"\\]|\\.)*)";', f.read()):
            texts[name] = value.encode().decode("unicode_escape")
    return texts


def plain(menu_text):
    """A menu text as read aloud: without the '&' that marks its access key."""
    return menu_text.replace("&&", "\0").replace("&", "").replace("\0", "&")


# ---- processes --------------------------------------------------------------------------------------


class Session:
    """The processes of one run and the environment they share."""

    def __init__(self, work):
        self.work = work
        self.env = {
            k: v
            for k, v in os.environ.items()
            if not k.startswith(("DISPLAY", "WAYLAND_", "DBUS_", "XDG_", "QT_", "AT_SPI", "SESSION_MANAGER"))
        }
        self.marker = uuid.uuid4().hex
        self.env[MARK] = self.marker
        self.env["HOME"] = os.path.join(work, "home")
        self.env["XDG_CONFIG_HOME"] = os.path.join(work, "home/.config")
        self.env["XDG_DATA_HOME"] = os.path.join(work, "home/.local/share")
        self.env["XDG_CACHE_HOME"] = os.path.join(work, "home/.cache")
        self.env["XDG_RUNTIME_DIR"] = os.path.join(work, "runtime")
        self.env["NO_AT_BRIDGE"] = "0"
        for d in ("home/.config", "home/.local/share", "home/.cache"):
            os.makedirs(os.path.join(work, d), exist_ok=True)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.procs = []

    def start(self, name, argv, env=None, stdout=None):
        out = open(os.path.join(self.work, name + ".log"), "ab")
        p = subprocess.Popen(
            argv,
            env=env or self.env,
            stdin=subprocess.DEVNULL,
            stdout=stdout or out,
            stderr=out,
            pass_fds=(),
        )
        out.close()
        p.name = name
        self.procs.append(p)
        return p

    def stop(self, p, timeout=5):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout)
        if p in self.procs:
            self.procs.remove(p)

    def log_of(self, name):
        try:
            with open(os.path.join(self.work, name + ".log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def marked(self):
        """Every process that carries this run's marker, this script left out."""
        found = []
        needle = f"{MARK}={self.marker}".encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if needle in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def end_all(self):
        for p in reversed(list(self.procs)):
            try:
                self.stop(p, timeout=3)
            except Exception:
                pass
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = self.marked()
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except OSError:
                    pass
            deadline = time.monotonic() + 3
            while pids and time.monotonic() < deadline:
                time.sleep(0.1)
                pids = [p for p in self.marked() if not zombie(p)]
            if not pids:
                break
        left = [p for p in self.marked() if not zombie(p)]
        if left:
            log(f"processes left running: {left}")
        return not left


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def wait_for(what, probe, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failed(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def run(argv, env, timeout=10, check=True):
    r = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise Failed(f"{' '.join(argv)} failed: {r.stderr.strip()}")
    return r.stdout


# ---- X ----------------------------------------------------------------------------------------------


def x_children(env, window="root"):
    """The direct children of a window: (id, name) pairs."""
    args = ["xwininfo", "-children"] + (["-root"] if window == "root" else ["-id", window])
    out = run(args, env, check=False)
    return re.findall(r"^\s+(0x[0-9a-f]+) (?:\"(.*)\"|\(has no name\))", out, re.M)


def x_tree(env, window):
    out = run(["xwininfo", "-tree", "-id", window], env, check=False)
    return re.findall(r"^\s+(0x[0-9a-f]+) ", out, re.M)


def x_props(env, window):
    out = run(["xprop", "-id", window], env, check=False)
    props = {}
    for line in out.splitlines():
        m = re.match(r"^([A-Z_0-9]+)(?:\(([A-Z_0-9]+)\))?\s*[=:]\s*(.*)$", line)
        if m:
            props[m.group(1)] = m.group(3)
    return props


def x_mapped(env, window):
    return "IsViewable" in run(["xwininfo", "-id", window], env, check=False)


def x_override_redirect(env, window):
    return "Override Redirect State: yes" in run(["xwininfo", "-id", window], env, check=False)


def x_geometry(env, window):
    out = run(["xwininfo", "-id", window], env, check=False)
    vals = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", out)}
    return (
        vals.get("Absolute upper-left X", 0),
        vals.get("Absolute upper-left Y", 0),
        vals.get("Width", 0),
        vals.get("Height", 0),
    )


def windows_of(env, pid):
    """Top-level windows of a process: ids with their properties."""
    found = {}
    for wid, _ in x_children(env):
        props = x_props(env, wid)
        if props.get("_NET_WM_PID") == str(pid):
            found[wid] = props
    return found


# ---- D-Bus ------------------------------------------------------------------------------------------


class Bus:
    def __init__(self, address):
        import dbus

        self.dbus = dbus
        self.bus = dbus.bus.BusConnection(address)

    def names(self):
        return [str(n) for n in self.bus.list_names()]

    def get(self, service, path, interface, prop):
        obj = self.bus.get_object(service, path, introspect=False)
        return obj.Get(interface, prop, dbus_interface="org.freedesktop.DBus.Properties")

    def set(self, service, path, interface, prop, value):
        obj = self.bus.get_object(service, path, introspect=False)
        obj.Set(interface, prop, value, dbus_interface="org.freedesktop.DBus.Properties")

    def call(self, service, path, interface, method, *args):
        obj = self.bus.get_object(service, path, introspect=False)
        return obj.get_dbus_method(method, interface)(*args)


WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
DBUSMENU = "com.canonical.dbusmenu"


def sni_items(bus):
    try:
        return [str(i) for i in bus.get(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisteredStatusNotifierItems")]
    except Exception:
        return []


def sni_split(item):
    """'service/path' or 'service' (path /StatusNotifierItem) as the watcher lists them."""
    if "/" in item:
        service, path = item.split("/", 1)
        return service, "/" + path
    return item, "/StatusNotifierItem"


def dbusmenu_items(bus, service, path):
    """Label -> id of the menu's entries."""
    _, layout = bus.call(service, path, DBUSMENU, "GetLayout", 0, -1, bus.dbus.Array([], signature="s"))
    items = {}

    def walk(node):
        ident, props, children = node
        if "label" in props:
            # The access key is marked with '_' in this protocol.
            label = str(props["label"]).replace("__", "\0").replace("_", "").replace("\0", "_")
            items[label] = int(ident)
        for c in children:
            walk(c)

    walk(layout)
    return items


def dbusmenu_click(bus, service, path, ident):
    bus.call(
        service,
        path,
        DBUSMENU,
        "Event",
        bus.dbus.Int32(ident),
        "clicked",
        bus.dbus.String("", variant_level=1),
        bus.dbus.UInt32(0),
    )


# ---- AT-SPI -----------------------------------------------------------------------------------------

# Roles a user acts on: each needs a name that says what it does.
CONTROL_ROLES = {
    "push button",
    "toggle button",
    "check box",
    "radio button",
    "combo box",
    "text",
    "password text",
    "entry",
    "spin button",
    "slider",
    "menu item",
    "check menu item",
    "radio menu item",
    "page tab",
    "link",
    "tree",
    "tree table",
    "list",
    "table",
    "menu",
    "date editor",
}
NAMELESS_ROLES = {"unknown", "invalid", "filler", "redundant object", "panel"}
MENU_ROLES = {"popup menu", "menu"}


class Reader:
    """What a screen reader sees of the program."""

    def __init__(self):
        import pyatspi

        self.at = pyatspi

    def listen(self):
        """Popups are not children of the application on the accessibility bus: a screen reader
        learns of a menu from the event that it shows, and so does the test."""
        self.shown = []

        def heard(event):
            if event.detail1 and event.source is not None and event.source.getRoleName() in MENU_ROLES:
                self.shown.append(event.source)

        self._heard = heard
        self.at.Registry.registerEventListener(heard, "object:state-changed:showing")

    def menus(self, pid):
        """The menus of the process that show now."""
        from gi.repository import GLib

        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        found = []
        for menu in self.shown:
            try:
                if menu.get_process_id() == pid and "showing" in self.states(menu) and menu not in found:
                    found.append(menu)
            except Exception:
                continue
        return found

    def app(self, pid):
        desktop = self.at.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            try:
                if a is not None and a.get_process_id() == pid:
                    a.clearCache()
                    return a
            except Exception:
                continue
        return None

    def states(self, node):
        return {self.at.stateToString(s) for s in node.getState().getStates()}

    def window(self, pid, name_test):
        a = self.app(pid)
        if not a:
            return None
        for i in range(a.childCount):
            w = a.getChildAtIndex(i)
            if w is not None and name_test(w.name) and "showing" in self.states(w):
                return w
        return None

    def nodes(self, root, depth=0):
        yield root, depth
        if depth > 25:
            return
        try:
            count = root.childCount
        except Exception:
            return
        if root.getRoleName() in ("tree", "tree table", "table"):
            return  # rows are read separately
        for i in range(count):
            c = root.getChildAtIndex(i)
            if c is not None:
                yield from self.nodes(c, depth + 1)

    def problems(self, window):
        """Controls without a name or a role a reader can say."""
        wrong = []
        for node, _ in self.nodes(window):
            if node is window:
                continue
            role = node.getRoleName()
            states = self.states(node)
            if "showing" not in states and "visible" not in states:
                continue
            acts = self.actions(node)
            if role not in CONTROL_ROLES and "focusable" not in states and not acts:
                continue
            name = node.name or ""
            # A scroll bar is read by its role and position; it has no words of its own.
            if not any(ch.isalpha() for ch in name) and role != "scroll bar":
                wrong.append(f"{role} without a name (path {self.path(node)})")
            # A part that passes its focus on (a page control to its tabs) may read as a part;
            # one a user acts on must say what it is.
            if role in NAMELESS_ROLES and (acts or role == "unknown"):
                wrong.append(f"'{name}' reads as '{role}'")
        return wrong

    def actions(self, node):
        """What a user can do with it; taking the focus alone is no action."""
        try:
            a = node.queryAction()
        except NotImplementedError:
            return []
        return [a.getName(i) for i in range(a.nActions) if a.getName(i).lower() != "setfocus"]

    def path(self, node):
        parts = []
        while node is not None and node.getRoleName() not in ("application",):
            parts.append(f"{node.getRoleName()}:{node.name}")
            node = node.parent
        return " < ".join(parts)

    def find(self, root, role, name=None):
        for node, _ in self.nodes(root):
            if node.getRoleName() == role and (name is None or node.name == name):
                return node
        return None

    def act(self, node):
        action = node.queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
        for wanted in ("press", "click", "showmenu", "toggle"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return
        action.doAction(0)


# ---- the test ---------------------------------------------------------------------------------------


class DesktopTest:
    def __init__(self, args):
        self.args = args
        self.texts = read_texts(args.source_dir)
        self.caption = f"{self.texts['applicationTitle']} {args.version}"
        self.failures = []
        self.passed = []

    def check(self, ok, what, detail=""):
        if ok:
            self.passed.append(what)
            log(f"ok    {what}")
        else:
            self.failures.append(f"{what}: {detail}" if detail else what)
            log(f"FAIL  {what}{': ' + detail if detail else ''}")
        return ok

    # -- set-up --

    def program_folder(self):
        folder = os.path.join(self.work, "Quenwick")
        os.makedirs(folder)
        shutil.copy2(self.args.tolvane, folder)
        shutil.copy2(self.args.media_module, folder)
        shutil.copy2(self.args.updater, folder)
        # The download helper, which the build puts beside every program.
        shutil.copy2(os.path.join(os.path.dirname(self.args.tolvane), "fetch"), folder)
        res = os.path.join(self.args.source_dir, "res")
        shutil.copytree(res, os.path.join(folder, "res"))
        shutil.copytree(os.path.join(res, "tolvane.help"), os.path.join(folder, "tolvane.help"))
        return folder

    def start_service(self):
        # Version 1.1 is offered, so the update offer opens at start.
        out_path = os.path.join(self.work, "service.out")
        out = open(out_path, "wb")
        self.s.start("demo-service", [self.args.demo_service, "--port", "0", "--version", "1.1"], stdout=out)
        out.close()

        def address():
            with open(out_path, encoding="utf-8") as f:
                m = re.search(r"^listening on (http://\S+)", f.read(), re.M)
            return m and m.group(1)

        self.base = wait_for("the demo service's address", address, 15)
        run(
            [self.args.demo_settings, os.path.join(self.folder, "settings.ini"), self.base, "demo", "demo-key"],
            self.s.env,
        )

    def queue_checkout_down(self):
        self.queue_answer({"down": [str(CHECKOUT_ID)]})

    def queue_answer(self, step):
        import urllib.request

        body = json.dumps(step).encode()
        req = urllib.request.Request(self.base + "/_control/next", data=body, method="POST")
        with urllib.request.urlopen(req, timeout=10) as r:
            r.read()

    def start_reporting(self, name, argv, log_name):
        """Starts a server that writes one line on a pipe once it is ready (Xvfb's display number,
        the bus's address) and returns that line, or "" when it ended without one."""
        r, w = os.pipe()
        out = open(os.path.join(self.work, log_name), "ab")
        p = subprocess.Popen(
            argv(w),
            env=self.s.env,
            stdin=subprocess.DEVNULL,
            stdout=out,
            stderr=out,
            pass_fds=(w,),
        )
        out.close()
        os.close(w)
        p.name = name
        self.s.procs.append(p)
        with os.fdopen(r, "rb") as f:
            return f.readline().strip().decode()

    def start_x(self):
        number = self.start_reporting(
            "Xvfb",
            lambda w: ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            "Xvfb.log",
        )
        if not number:
            raise Failed("Xvfb did not start: " + self.s.log_of("Xvfb"))
        self.s.env["DISPLAY"] = ":" + number
        with open(os.path.join(self.work, "display"), "w") as f:
            f.write(self.s.env["DISPLAY"])
        log(f"X server on {self.s.env['DISPLAY']}")

    def start_bus(self):
        address = self.start_reporting(
            "dbus-daemon",
            lambda w: ["dbus-daemon", "--session", "--nofork", f"--print-address={w}"],
            "dbus.log",
        )
        if not address:
            raise Failed("the session bus did not start: " + self.s.log_of("dbus"))
        self.s.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.bus = Bus(address)
        log("session bus up")

    def start_accessibility(self):
        # What a screen reader does when it starts: ask for the accessibility bus and turn the
        # toolkits' bridges on.
        wait_for("the accessibility bus", lambda: self.bus.call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), 15)
        for prop in ("IsEnabled", "ScreenReaderEnabled"):
            self.bus.set("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", prop, self.bus.dbus.Boolean(True, variant_level=1))
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.s.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = self.s.env["DISPLAY"]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        self.reader = Reader()
        self.reader.listen()

    def start_panel(self):
        conf = os.path.join(self.s.env["XDG_CONFIG_HOME"], "xfce4/xfconf/xfce-perchannel-xml")
        os.makedirs(conf, exist_ok=True)
        shutil.copy2(os.path.join(os.path.dirname(__file__), "xfce4-panel.xml"), conf)
        self.panel = self.s.start("xfce4-panel", ["xfce4-panel", "--disable-wm-check"])
        wait_for(
            "xfce4-panel's status-notifier watcher",
            lambda: WATCHER in self.bus.names()
            and self.bus.get(WATCHER, "/StatusNotifierWatcher", WATCHER, "IsStatusNotifierHostRegistered"),
            30,
            0.3,
        )
        log("xfce4-panel hosts status-notifier items")

    def tolvane(self, name, platform, extra_env=None):
        env = dict(self.s.env)
        env["QT_QPA_PLATFORM"] = platform
        env["QT_ACCESSIBILITY"] = "1"
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        if extra_env:
            env.update(extra_env)
        if platform == "wayland" and env.get("ASAN_OPTIONS"):
            # Mesa's driver, which Qt's Wayland client loads, is built without frame pointers: only
            # the slow unwinder reaches the library's frames that the leak suppressions name.
            env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        self.queue_checkout_down()
        p = self.s.start(name, [os.path.join(self.folder, "Tolvane")], env=env)
        log(f"{name} started (pid {p.pid}, {platform})")
        return p

    def end_tolvane(self, p, menu=None):
        """Ends the program by its tray menu's Close item where given, else as the session ends."""
        if menu:
            service, path, items = menu
            close = items.get(plain(self.texts["trayClose"]))
            if close is not None:
                dbusmenu_click(self.bus, service, path, close)
        else:
            p.terminate()
        try:
            p.wait(15)
            self.check(p.returncode == 0, f"{p.name} ends cleanly", f"exit status {p.returncode}")
        except subprocess.TimeoutExpired:
            self.check(False, f"{p.name} ends", "still running 15 s later")
        self.s.stop(p)

    # -- phase 1: xfce4-panel, status notifier, balloon, screen reader --

    def phase_panel(self):
        p = self.tolvane("tolvane-panel", "xcb")
        item = wait_for("Tolvane's status-notifier item", lambda: sni_items(self.bus), 20, 0.2)
        self.check(len(item) == 1, "the tray icon is registered with the panel's watcher", str(item))
        service, path = sni_split(item[0])
        self.check(
            str(self.bus.get(service, path, ITEM, "Status")) in ("Active", "NeedsAttention"),
            "the status-notifier item is active",
        )

        # The first poll finds the checkout service down: the hint says so.
        def tooltip():
            tip = self.bus.get(service, path, ITEM, "ToolTip")
            return str(tip[2]) + "\n" + str(tip[3])

        try:
            wait_for("the hint of one target down", lambda: "1 target down" in tooltip(), 15, 0.2)
            self.check(True, "the item's tooltip holds the hint")
        except Failed:
            self.check(False, "the item's tooltip holds the hint", repr(tooltip()))
        self.check(
            str(self.bus.get(service, path, ITEM, "Status")) == "NeedsAttention",
            "while a target is down the item needs attention",
            str(self.bus.get(service, path, ITEM, "Status")),
        )

        menu_path = str(self.bus.get(service, path, ITEM, "Menu"))
        items = dbusmenu_items(self.bus, service, menu_path)
        wanted = [self.texts[k] for k in ("trayShow", "trayOptions", "trayHelp", "trayClose")]
        self.check(
            all(plain(w) in items for w in wanted), "the item's menu holds the tray menu", f"{sorted(items)}"
        )
        menu = (service, menu_path, items)

        self.balloon_windows(p)
        self.screen_reader(p, menu)
        self.attention_ends(service, path)
        self.end_tolvane(p, menu)

    def attention_ends(self, service, path):
        """The next answer has every target up: the item is plainly active again."""
        self.queue_answer({})
        # Hidden and shown again from the tray, the main window asks for a fresh answer.
        for _ in range(2):
            self.bus.call(service, path, ITEM, "Activate", self.bus.dbus.Int32(0), self.bus.dbus.Int32(0))
            time.sleep(0.3)
        status = lambda: str(self.bus.get(service, path, ITEM, "Status"))
        try:
            wait_for("the item's status after the recovery", lambda: status() == "Active", 15, 0.2)
            self.check(True, "once the target has recovered the item is active")
        except Failed:
            self.check(False, "once the target has recovered the item is active", status())

    def balloon_windows(self, p):
        env = self.s.env
        known = {self.caption, self.texts["updateCaption"]}

        def balloons():
            found = {}
            for wid, props in windows_of(env, p.pid).items():
                title = re.sub(r'^"|"$', "", props.get("_NET_WM_NAME", props.get("WM_NAME", "")))
                if title not in known and x_mapped(env, wid):
                    found[wid] = props
            return found

        try:
            shown = wait_for("the balloon's windows", balloons, 20, 0.05)
        except Failed as e:
            self.check(False, "the balloon shows on the change", str(e))
            return

        def notification():
            a = self.reader.app(p.pid)
            for i in range(a.childCount if a else 0):
                w = a.getChildAtIndex(i)
                if w is not None and w.getRoleName() == "notification" and any(ch.isalpha() for ch in w.name or ""):
                    return w
            return None

        try:
            note = wait_for("the balloon on the accessibility bus", notification, 2, 0.05)
            self.check(True, "the balloon reads as a notification named by its text", note.name)
        except Failed as e:
            self.check(False, "the balloon reads as a notification named by its text", str(e))
        spies = {}
        for wid in shown:
            spy = subprocess.Popen(
                ["xprop", "-spy", "-id", wid, "_NET_WM_WINDOW_OPACITY"],
                env=env,
                stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL,
                text=True,
            )
            spy.name = "xprop-spy"
            self.s.procs.append(spy)
            spies[wid] = spy
        for wid, props in shown.items():
            kind = props.get("_NET_WM_WINDOW_TYPE", "")
            state = props.get("_NET_WM_STATE", "")
            self.check(
                "_NET_WM_WINDOW_TYPE_NOTIFICATION" in kind,
                f"balloon window {wid} is of the notification type",
                kind or "no window type",
            )
            self.check(
                "_NET_WM_STATE_SKIP_TASKBAR" in state and "_NET_WM_STATE_SKIP_PAGER" in state,
                f"balloon window {wid} stays out of the task list and the pager",
                state or "no state",
            )
        # The balloon waits two seconds, then fades for well under one.
        try:
            wait_for("the balloon to close", lambda: not balloons(), 10, 0.1)
        except Failed as e:
            self.check(False, "the balloon closes by itself", str(e))
        time.sleep(0.2)
        for wid, spy in spies.items():
            self.s.stop(spy, timeout=1)
            values = [int(v, 0) for v in re.findall(r"= (\d+|0x[0-9a-f]+)", spy.stdout.read() or "")]
            falling = [v for v in values if v < OPAQUE]
            self.check(
                len(set(falling)) >= 3 and all(a >= b for a, b in zip(falling, falling[1:])),
                f"balloon window {wid}'s opacity falls step by step before it closes",
                f"_NET_WM_WINDOW_OPACITY went {[hex(v) for v in values]}",
            )

    def screen_reader(self, p, menu):
        r = self.reader
        service, menu_path, items = menu
        try:
            app = wait_for("Tolvane on the accessibility bus", lambda: r.app(p.pid), 20, 0.3)
        except Failed as e:
            self.check(False, "Tolvane is seen by the screen reader", str(e))
            return
        self.check(bool(app), "Tolvane is seen by the screen reader")

        main = wait_for("the main window", lambda: r.window(p.pid, lambda n: n == self.caption), 15, 0.2)
        self.check(
            main.getRoleName() in ("frame", "window", "dialog"),
            "the main window reads as a window with its caption",
            f"'{main.name}' reads as '{main.getRoleName()}'",
        )
        self.check_controls("main window", main)
        self.tree_rows(main)

        # The offer of version 1.1: its link in the main window, followed from the keyboard.
        link = None
        try:
            link = wait_for("the new-version link", lambda: self.find_in(main, self.texts["newVersion"]), 10, 0.3)
        except Failed as e:
            self.check(False, "the main window offers the new version", str(e))
        if link is not None:
            # The keyboard's way: the window gets the input focus, Tab reaches the link, Enter follows it.
            main_x = [w for w, pr in windows_of(self.s.env, p.pid).items() if self.caption in pr.get("_NET_WM_NAME", "")]
            if main_x:
                run(["xdotool", "windowfocus", "--sync", main_x[0]], self.s.env, check=False)
            link.queryComponent().grabFocus()
            time.sleep(0.3)
            run(["xdotool", "key", "Return"], self.s.env)
            update = self.open_window(p, "update offer", lambda n: n == self.texts["updateCaption"])
            if update:
                self.check_controls("update offer", update)
                self.check_links("update offer", update, ["More info..."])
        self.check_links("main window", main, [self.texts["newVersion"]])

        dbusmenu_click(self.bus, service, menu_path, items[plain(self.texts["trayOptions"])])
        options = self.open_window(p, "options dialog", lambda n: bool(n) and n not in (self.caption, self.texts["updateCaption"]) and "Help" not in n)
        if options:
            self.check_controls("options dialog", options)
            self.check_links("options dialog", options, ["Click here to request key..."])
            self.check_pages(options)

        dbusmenu_click(self.bus, service, menu_path, items[plain(self.texts["trayHelp"])])
        help_window = self.open_window(p, "help window", lambda n: n.startswith(self.caption) and n.endswith("- Help"))
        if help_window:
            self.check_controls("help window", help_window)
            self.check_links("help window", help_window, [self.texts["homePageLink"], self.texts["contactLink"]])

        # About sits in the menu of the main window's Help button.
        about_button = None
        help_button = None
        for node, _ in r.nodes(main):
            if node.name == self.texts["helpHint"] and r.actions(node):
                help_button = node
                break
        if self.check(help_button is not None, "the main window's Help button is there"):
            r.act(help_button)
            try:
                about_button = wait_for("the About entry", lambda: self.find_named(p, self.texts["aboutItem"]), 5, 0.2)
            except Failed:
                pass
        if self.check(about_button is not None, "the About entry is reachable from the main window"):
            r.act(about_button)
            about = self.open_window(p, "about box", lambda n: n == self.texts["aboutCaption"])
            if about:
                self.check_controls("about box", about)
                self.check_links("about box", about, [])
        self.updater_dialog()

    def check_links(self, what, window, names):
        """Links read as links: named by their words and followed by the reader's press action."""
        r = self.reader
        window.clearCache()
        links = [n for n, _ in r.nodes(window) if n.getRoleName() == "link" and "showing" in r.states(n)]
        found = [n.name for n in links]
        self.check(bool(links) and all(name in found for name in names), f"the {what}'s links read as links", f"links: {found}, wanted {names}")
        for link in links:
            acts = [a.lower() for a in r.actions(link)]
            self.check(
                any(a in ("press", "click", "jump") for a in acts),
                f"the {what}'s link '{link.name}' can be followed by a screen reader",
                f"actions: {acts}",
            )

    def updater_dialog(self):
        """The updater reads as a dialog with its caption: here one that refuses a version it
        cannot read, and waits for Continue."""
        env = dict(self.s.env, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        u = self.s.start("update", [os.path.join(self.folder, "update"), "1.x"], env=env)
        try:
            w = wait_for("the updater on the accessibility bus", lambda: self.reader.window(u.pid, lambda n: bool(n)), 20, 0.3)
            self.check(
                w.getRoleName() == "dialog" and w.name == "Zarnell Updater",
                "the updater reads as a dialog with its caption",
                f"'{w.name}' reads as '{w.getRoleName()}'",
            )
        except Failed as e:
            self.check(False, "the updater is seen by the screen reader", str(e))
        finally:
            self.s.stop(u, timeout=2)

    def find_in(self, root, name):
        root.clearCache()
        for node, _ in self.reader.nodes(root):
            if node.name == name and "showing" in self.reader.states(node):
                return node
        return None

    def find_named(self, p, name):
        a = self.reader.app(p.pid)
        roots = [a.getChildAtIndex(i) for i in range(a.childCount if a else 0)] + self.reader.menus(p.pid)
        for root in roots:
            for node, _ in self.reader.nodes(root):
                if node.name == name and node.getRoleName() in ("menu item", "push button"):
                    return node
        return None

    def open_window(self, p, what, name_test):
        try:
            w = wait_for(f"the {what}", lambda: self.reader.window(p.pid, name_test), 10, 0.2)
        except Failed as e:
            self.check(False, f"the {what} opens", str(e))
            return None
        self.check(
            w.getRoleName() in ("frame", "window", "dialog"),
            f"the {what} reads as a window with its caption",
            f"'{w.name}' reads as '{w.getRoleName()}'",
        )
        return w

    def check_controls(self, what, window):
        wrong = self.reader.problems(window)
        self.check(not wrong, f"every control of the {what} has a name and a role", "\n  " + "\n  ".join(wrong))

    def check_pages(self, options):
        """The dialog's other pages: each tab's controls once it is chosen."""
        r = self.reader
        tabs = [n for n, _ in r.nodes(options) if n.getRoleName() == "page tab"]
        for tab in tabs:
            try:
                sel = tab.parent.querySelection()
                sel.selectChild(tab.getIndexInParent())
            except Exception:
                continue
            time.sleep(0.3)
            self.check_controls(f"options dialog's page '{tab.name}'", options)

    def tree_rows(self, main):
        r = self.reader
        tree = None
        for node, _ in r.nodes(main):
            if node.getRoleName() in ("tree", "tree table"):
                tree = node
                break
        if not self.check(tree is not None, "the status tree is there"):
            return

        def rows():
            tree.clearCache()
            return [tree.getChildAtIndex(i) for i in range(tree.childCount)]

        try:
            wait_for("the tree's rows", lambda: any(c.name.startswith(CHECKOUT_LABEL) for c in rows()), 15, 0.3)
        except Failed:
            pass
        names = [c.name for c in rows()]
        self.check(
            f"{CHECKOUT_LABEL}, down" in names, "a tree row reads as its text and its state", f"rows read {names[:14]}"
        )
        headers = [c.name for c in rows() if c.getRoleName() in ("column header", "table column header")]
        self.check(
            all(any(ch.isalpha() for ch in h) for h in headers),
            "the tree's column header reads as a word, not a number",
            f"{headers}",
        )
        states = re.compile(r"^.+, (up|down|warning|suspended)$")
        targets = [n for n in names if n.split(",")[0] in self.target_labels]
        self.check(
            targets and all(states.match(n) for n in targets),
            "every target's row says its state",
            f"{targets}",
        )

    # -- the notification service and the Wayland compositor, as two phases use them --

    def start_recorder(self, name, log_name):
        """A notification service of the test's own; what it is sent goes into the log, one JSON
        object a line. Returns the process and a probe for the notices of "1 target down"."""
        rec_log = os.path.join(self.work, log_name)
        open(rec_log, "w").close()
        recorder = self.s.start(
            name,
            ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "notification_recorder.py"), rec_log],
        )
        wait_for("the notification service", lambda: "org.freedesktop.Notifications" in self.bus.names(), 10)

        def notified():
            with open(rec_log, encoding="utf-8") as f:
                entries = [json.loads(line) for line in f if line.strip()]
            return [e for e in entries if e["summary"] == "1 target down"]

        return recorder, rec_log, notified

    def start_weston(self, name, socket):
        weston = self.s.start(
            name,
            ["weston", "--backend=headless-backend.so", f"--socket={socket}", "--idle-time=0", "--width=1024", "--height=768"],
        )
        sock_path = os.path.join(self.s.env["XDG_RUNTIME_DIR"], socket)
        wait_for("weston's socket", lambda: os.path.exists(sock_path) or weston.poll() is not None, 15)
        if weston.poll() is not None:
            raise Failed("weston did not start: " + self.s.log_of(name)[-2000:])
        return weston

    # -- phase 2: Wayland, the balloon as a desktop notification --

    def phase_wayland(self):
        recorder, _, notified = self.start_recorder("notification-recorder", "notifications.jsonl")
        socket = "wayland-quenwick"
        weston = self.start_weston("weston", socket)
        p = self.tolvane("tolvane-wayland", "wayland", {"WAYLAND_DISPLAY": socket, "DISPLAY": ""})

        try:
            note = wait_for("the balloon's notification", notified, 20, 0.2)[0]
        except Failed as e:
            self.check(False, "the balloon becomes a desktop notification", str(e) + "\n" + self.s.log_of("tolvane-wayland")[-1500:])
            self.end_tolvane(p)
            return
        self.check(True, "the balloon becomes a desktop notification")
        self.check(
            re.fullmatch(r"Down: [^,\n]+", note["body"]) is not None,
            "the notification has the summary as its title and names the target that went down",
            json.dumps(note),
        )
        self.check(note["urgency"] == 2, "a target down is a critical notification", json.dumps(note))
        self.check(
            "default" in note["actions"][::2] and "mute" in note["actions"][::2],
            "the notification can be clicked and offers to mute the target",
            f"actions {note['actions']}",
        )

        item = wait_for("the Wayland program's status-notifier item", lambda: sni_items(self.bus), 10, 0.2)
        service, path = sni_split(item[0])
        r = self.reader
        main_shown = lambda: r.window(p.pid, lambda n: n == self.caption)
        try:
            wait_for("the main window on Wayland", main_shown, 15, 0.3)
        except Failed as e:
            self.check(False, "the main window shows on Wayland", str(e))
        # A click on the tray icon hides the main window; the notification's click brings it back.
        self.bus.call(service, path, ITEM, "Activate", self.bus.dbus.Int32(0), self.bus.dbus.Int32(0))
        try:
            wait_for("the main window to hide", lambda: not main_shown(), 10, 0.2)
        except Failed as e:
            self.check(False, "a click on the tray icon hides the main window", str(e))
        self.bus.call(
            "org.freedesktop.Notifications",
            "/org/freedesktop/Notifications",
            "org.quenwick.test.NotificationRecorder",
            "InvokeDefault",
            self.bus.dbus.UInt32(note["id"]),
        )
        try:
            wait_for("the main window after the notification's click", main_shown, 10, 0.2)
            self.check(True, "a click on the notification shows the main window")
        except Failed as e:
            self.check(False, "a click on the notification shows the main window", str(e))
        # The notification's mute button: the target named stays quiet and the tray turns green.
        def tooltip():
            tip = self.bus.get(service, path, ITEM, "ToolTip")
            return str(tip[2]) + "\n" + str(tip[3])

        self.bus.call(
            "org.freedesktop.Notifications",
            "/org/freedesktop/Notifications",
            "org.quenwick.test.NotificationRecorder",
            "InvokeAction",
            self.bus.dbus.UInt32(note["id"]),
            "mute",
        )
        try:
            wait_for("the hint of the muted target", lambda: "No alerts: 1 muted target down" in tooltip(), 10, 0.2)
            self.check(True, "the notification's mute button mutes the target it names")
        except Failed:
            self.check(False, "the notification's mute button mutes the target it names", repr(tooltip()))
        items = dbusmenu_items(self.bus, service, str(self.bus.get(service, path, ITEM, "Menu")))
        self.end_tolvane(p, (service, str(self.bus.get(service, path, ITEM, "Menu")), items))
        # The mute was kept for the next start; the phases after this one start from the account alone.
        settings = os.path.join(self.folder, "settings.ini")
        with open(settings, encoding="utf-8", newline="") as f:
            kept = f.read()
        self.check("[Muted]" in kept, "the mute is kept in settings.ini", kept[-300:])
        run(
            [self.args.demo_settings, settings, self.base, "demo", "demo-key"],
            self.s.env,
        )
        self.s.stop(weston)
        self.s.stop(recorder)

    # -- phase 3: trayer, XEmbed --

    def phase_trayer(self):
        self.s.stop(self.panel)
        wait_for("the panel's watcher to go", lambda: WATCHER not in self.bus.names(), 10)
        env = self.s.env
        trayer = self.s.start(
            "trayer",
            ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
             "--height", "32", "--transparent", "false", "--tint", "0x404040"],
        )

        def trayer_window():
            for wid, name in x_children(env):
                props = x_props(env, wid)
                if "trayer" in props.get("WM_CLASS", "").lower() or name == "panel":
                    return wid
            return None

        host = wait_for("trayer's window", trayer_window, 10, 0.2)
        p = self.tolvane("tolvane-trayer", "xcb")

        def embedded():
            for wid in x_tree(env, host):
                props = x_props(env, wid)
                if props.get("_NET_WM_PID") == str(p.pid) and "_XEMBED_INFO" in props:
                    return wid
            return None

        try:
            icon = wait_for("the icon embedded in trayer", embedded, 20, 0.2)
        except Failed as e:
            self.check(False, "the tray icon is embedded in trayer by XEmbed", str(e))
            self.end_tolvane(p)
            return
        self.check(True, "the tray icon is embedded in trayer by XEmbed")
        x, y, w, h = x_geometry(env, icon)
        # The first poll's hint, then a hover.
        time.sleep(1.5)
        run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], env)
        time.sleep(0.2)
        run(["xdotool", "mousemove", str(x + w // 2 + 1), str(y + h // 2)], env)

        def popup(kind):
            for wid, props in windows_of(env, p.pid).items():
                if kind in props.get("_NET_WM_WINDOW_TYPE", "") and x_mapped(env, wid):
                    return wid
            return None

        tip = None
        try:
            tip = wait_for("the icon's tooltip", lambda: popup("_NET_WM_WINDOW_TYPE_TOOLTIP"), 8, 0.2)
        except Failed:
            pass
        self.check(tip is not None, "hovering the embedded icon shows its tooltip")
        if tip is not None:
            labels = [n.name for n, _ in self.reader.nodes(self.reader.app(p.pid)) if n.getRoleName() in ("label", "tool tip")]
            self.check(any("1 target down" in l for l in labels), "the tooltip reads the hint", f"{labels}")
        run(["xdotool", "mousemove", "10", "10"], env)
        time.sleep(0.5)
        run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2)], env)
        time.sleep(0.3)
        before = set(windows_of(env, p.pid))
        run(["xdotool", "click", "3"], env)

        def menu_window():
            # Qt 6.4 leaves a QMenu's window type at normal on X11: the menu is the new
            # override-redirect window that a screen reader hears of as a menu showing.
            for wid, props in windows_of(env, p.pid).items():
                types = props.get("_NET_WM_WINDOW_TYPE", "")
                if "_MENU" in types and x_mapped(env, wid):
                    return wid
                if wid not in before and "TOOLTIP" not in types and x_override_redirect(env, wid) and x_mapped(env, wid):
                    return wid
            return None

        menu = None
        try:
            menu = wait_for("the icon's menu", lambda: self.reader.menus(p.pid) and menu_window(), 8, 0.2)
        except Failed:
            pass
        self.check(
            menu is not None,
            "a right click on the embedded icon opens its menu",
            "windows: " + "; ".join(
                f"{wid} {pr.get('_NET_WM_WINDOW_TYPE', '-')} {'mapped' if x_mapped(env, wid) else 'unmapped'}"
                for wid, pr in windows_of(env, p.pid).items()
            ),
        )
        close_item = None
        if menu is not None:
            names = set()
            for shown in self.reader.menus(p.pid):
                for n, _ in self.reader.nodes(shown):
                    if n.getRoleName() == "menu item":
                        names.add(n.name)
                        if n.name == plain(self.texts["trayClose"]):
                            close_item = n
            wanted = {plain(self.texts[k]) for k in ("trayShow", "trayOptions", "trayHelp", "trayClose")}
            self.check(wanted <= names, "the menu reads the tray menu's entries", f"{sorted(names)}")
        if close_item is not None:
            self.reader.act(close_item)
            try:
                p.wait(15)
                self.check(p.returncode == 0, "the menu's Close ends the program", f"exit status {p.returncode}")
            except subprocess.TimeoutExpired:
                self.check(False, "the menu's Close ends the program", "still running")
            self.s.stop(p)
        else:
            self.end_tolvane(p)
        self.s.stop(trayer)

    # -- phase 4: no tray host; then a panel comes --

    def phase_no_tray(self):
        """Without a status-notifier watcher or an XEmbed tray manager the main window stands in for
        the icon: on weston, then on X with openbox, where a panel that starts later takes over."""
        if self.panel.poll() is None:
            self.s.stop(self.panel)
        wait_for("the watcher to go", lambda: WATCHER not in self.bus.names(), 10)
        recorder, rec_log, notified = self.start_recorder("notification-recorder-no-tray", "notifications-no-tray.jsonl")
        titled = f"1 target down - {self.texts['applicationTitle']}"
        self.no_tray_wayland(notified, titled)
        open(rec_log, "w").close()
        self.no_tray_x(notified, titled)
        self.s.stop(recorder)

    def no_tray_wayland(self, notified, titled):
        socket = "wayland-no-tray"
        weston = self.start_weston("weston-no-tray", socket)
        p = self.tolvane("tolvane-wayland-no-tray", "wayland", {"WAYLAND_DISPLAY": socket, "DISPLAY": ""})
        try:
            wait_for("the main window titled with the state", lambda: self.reader.window(p.pid, lambda n: n == titled), 20, 0.3)
            self.check(True, "without a tray on weston the main window shows, titled with the state")
        except Failed:
            a = self.reader.app(p.pid)
            names = [a.getChildAtIndex(i).name for i in range(a.childCount)] if a else []
            self.check(False, "without a tray on weston the main window shows, titled with the state", f"windows {names}")
        try:
            wait_for("the notice", notified, 15, 0.2)
            self.check(True, "without a tray on weston the notice goes to the notification service")
        except Failed as e:
            self.check(False, "without a tray on weston the notice goes to the notification service", str(e))
        self.check(not sni_items(self.bus), "nothing registers a status-notifier item without a watcher")
        self.end_tolvane(p)
        self.s.stop(weston)

    def no_tray_x(self, notified, titled):
        env = self.s.env
        wm = self.s.start("openbox", ["openbox", "--sm-disable"])
        wait_for("openbox", lambda: "_NET_SUPPORTING_WM_CHECK" in run(["xprop", "-root"], env, check=False), 15, 0.2)
        p = self.tolvane("tolvane-no-tray", "xcb", {"QT_LOGGING_RULES": "quenwick.desktop.info=true"})

        def main_window(title_test):
            # The window manager reparents client windows: they are searched in the whole tree.
            out = run(["xdotool", "search", "--pid", str(p.pid)], env, check=False)
            for wid in out.split():
                title = re.sub(r'^"|"$', "", x_props(env, wid).get("_NET_WM_NAME", ""))
                if title_test(title):
                    return wid
            return None

        def wm_state(wid):
            m = re.search(r"window state: (\w+)", run(["xprop", "-id", wid, "WM_STATE"], env, check=False))
            return m.group(1) if m else "none"

        def close_by_window_manager(wid):
            run(["xdotool", "windowactivate", "--sync", wid], env, check=False)
            time.sleep(0.3)
            run(["xdotool", "key", "--clearmodifiers", "alt+F4"], env)

        try:
            wid = wait_for("the main window titled with the state", lambda: main_window(lambda t: t == titled), 20, 0.3)
        except Failed as e:
            self.check(False, "without a tray the main window shows, titled with the state", str(e))
            self.end_tolvane(p)
            self.s.stop(wm)
            return
        self.check(
            x_mapped(env, wid) and wm_state(wid) == "Normal",
            "without a tray the main window shows, titled with the state",
            wm_state(wid),
        )
        try:
            wait_for("the notice", notified, 15, 0.2)
            self.check(True, "without a tray the notice goes to the notification service")
        except Failed as e:
            self.check(False, "without a tray the notice goes to the notification service", str(e))
        close_by_window_manager(wid)
        try:
            wait_for("the window to be minimized", lambda: wm_state(wid) == "Iconic", 10, 0.2)
            self.check(True, "without a tray closing the main window minimizes it")
        except Failed:
            self.check(False, "without a tray closing the main window minimizes it", f"WM_STATE {wm_state(wid)}")
        self.check(p.poll() is None, "the program goes on with its window minimized")

        # A panel starts: the program takes up the tray by itself.
        self.start_panel()
        try:
            item = wait_for("Tolvane's status-notifier item", lambda: sni_items(self.bus), 20, 0.2)
            self.check(True, "the item registers once a panel starts")
        except Failed as e:
            self.check(False, "the item registers once a panel starts", str(e))
            self.end_tolvane(p)
            self.s.stop(wm)
            return
        service, path = sni_split(item[0])
        caption = lambda t: t == self.caption
        shown = lambda: [w for w in run(["xdotool", "search", "--onlyvisible", "--pid", str(p.pid)], env, check=False).split()
                         if re.sub(r'^"|"$', "", x_props(env, w).get("_NET_WM_NAME", "")) in (titled, self.caption)]
        try:
            wait_for("the minimized window to go into the tray", lambda: not shown(), 10, 0.2)
            self.check(True, "with a tray the minimized main window goes into it")
        except Failed:
            self.check(False, "with a tray the minimized main window goes into it", f"{[(w, wm_state(w)) for w in shown()]}")
        self.bus.call(service, path, ITEM, "Activate", self.bus.dbus.Int32(0), self.bus.dbus.Int32(0))
        try:
            wid = wait_for("the main window from the tray", lambda: (w := main_window(caption)) and x_mapped(env, w) and w, 10, 0.2)
            self.check(True, "with a tray the main window carries the caption alone")
        except Failed:
            self.check(False, "with a tray the main window carries the caption alone", str(main_window(lambda t: bool(t))))
            wid = None
        if wid:
            close_by_window_manager(wid)
            try:
                wait_for("the window to hide", lambda: not x_mapped(env, wid), 10, 0.2)
                self.check(True, "with a tray closing the main window hides it")
            except Failed:
                self.check(False, "with a tray closing the main window hides it", f"WM_STATE {wm_state(wid)}")
        menu_path = str(self.bus.get(service, path, ITEM, "Menu"))
        self.end_tolvane(p, (service, menu_path, dbusmenu_items(self.bus, service, menu_path)))
        self.s.stop(self.panel)
        self.s.stop(wm)

    def target_labels_from_service(self):
        out = run([self.args.demo_service, "--print-scenario"], self.s.env)
        self.target_labels = {t["label"] for t in json.loads(out)["targets"]}

    def run(self):
        self.work = tempfile.mkdtemp(prefix="quenwick-desktop.")
        self.s = Session(self.work)
        ok_cleanup = False
        try:
            self.folder = self.program_folder()
            self.target_labels_from_service()
            self.start_service()
            self.start_x()
            self.start_bus()
            self.start_accessibility()
            self.s.start("xcompmgr", ["xcompmgr", "-n"])
            self.start_panel()
            for phase in (self.phase_panel, self.phase_wayland, self.phase_trayer, self.phase_no_tray):
                if self.args.phase and phase.__name__ != "phase_" + self.args.phase:
                    continue
                try:
                    phase()
                except Exception as e:
                    self.check(False, phase.__name__, f"{type(e).__name__}: {e}")
        except Exception as e:
            self.check(False, "the desktop could not be set up", f"{type(e).__name__}: {e}")
        finally:
            ok_cleanup = self.s.end_all()
            self.check(ok_cleanup, "every process the test started has ended")
        if self.failures:
            log(f"{len(self.failures)} of {len(self.failures) + len(self.passed)} checks failed (logs in {self.work}):")
            for f in self.failures:
                print("  - " + f)
            return 1
        shutil.rmtree(self.work, ignore_errors=True)
        log(f"all {len(self.passed)} checks held")
        return 0


def missing_parts():
    missing = [
        tool
        for tool in ("Xvfb", "dbus-daemon", "xfce4-panel", "trayer", "weston", "xcompmgr", "xprop", "xwininfo", "xdotool")
        if not shutil.which(tool)
    ]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi2-core")
    for module, package in (("pyatspi", "python3-pyatspi"), ("dbus", "python3-dbus"), ("gi", "python3-gi")):
        try:
            __import__(module)
        except ImportError:
            missing.append(package)
    import glob

    if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"):
        missing.append("qt6-wayland")
    return missing


def on_terminate(*_):
    # CTest's time-out: the processes started so far are still ended.
    raise Failed("terminated")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvane", required=True)
    ap.add_argument("--media-module", required=True, help="loaded by Tolvane from its own folder")
    ap.add_argument("--updater", required=True)
    ap.add_argument("--demo-service", required=True)
    ap.add_argument("--demo-settings", required=True)
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--phase", choices=("panel", "wayland", "trayer", "no_tray"), help="run only this part")
    args = ap.parse_args()
    missing = missing_parts()
    if missing:
        print(f"SKIP: desktop parts not installed: {', '.join(missing)} (scripts/setup-deps installs them)")
        return SKIP
    test = DesktopTest(args)
    signal.signal(signal.SIGTERM, on_terminate)
    return test.run()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The Debian package from start to end, as root (apt-get needs it):

  build     scripts/package on an existing build (no compiling), then lintian: no error, and
            no warning but the known ones (KNOWN_WARNINGS, each with its reason)
  install   apt-get install ./quenwick_<version>_<arch>.deb; the command, the manual page and the
            menu entry are where the system looks for them
  run       /usr/bin/tolvane as a user who is not root, on xfce4-panel with the desktop test's own
            X server, session bus and screen reader (tests/desktop/desktop_test.py): the tray icon
            registers, a poll of the demo service fills the tree and the hint; settings.ini comes
            from $XDG_CONFIG_HOME/quenwick/; a screenshot goes into the output folder; the program
            folder is the same afterwards
  purge     apt-get purge quenwick leaves none of its files and dpkg knows it no more

The run runs this same script as that user (--installed-run), from a copy of what it needs in a
folder the user can read, since the checkout may sit where only root can. A user it made is
removed again. Exit status 0: all held; 1: something did not."""
import argparse
import os
import pwd
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

PACKAGE = "quenwick"
PROGRAM_FOLDER = "/usr/lib/quenwick"
COMMAND = "/usr/bin/tolvane"
TEST_USER = "quenwick-test"
# The warnings lintian may give, each with why it stays; any other warning fails like an error.
KNOWN_WARNINGS = {
    # CPack 3.25 runs ldconfig after installing and removing any package with a shared object one
    # folder below /usr/lib. Ours is the media module in the program folder, which ldconfig does not
    # look at: the call is needless, and harmless.
    "maintscript-calls-ldconfig",
}


class Checks:
    def __init__(self):
        self.failures = []
        self.passed = 0
        self.start = time.monotonic()

    def log(self, text):
        print(f"[{time.monotonic() - self.start:6.2f}s] {text}", flush=True)

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            self.log(f"ok    {what}")
        else:
            self.failures.append(f"{what}: {detail}" if detail else what)
            self.log(f"FAIL  {what}{': ' + detail if detail else ''}")
        return ok

    def summary(self):
        if self.failures:
            self.log(f"{len(self.failures)} of {len(self.failures) + self.passed} checks failed:")
            for f in self.failures:
                print("  - " + f)
            return 1
        self.log(f"all {self.passed} checks held")
        return 0


def run(argv, env=None, timeout=300):
    return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)


def apt_env():
    return dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def package_status():
    r = run(["dpkg-query", "-W", "-f=${Status}", PACKAGE])
    return r.stdout.strip() if r.returncode == 0 else "not known to dpkg"


def installed(status):
    return status.endswith(" installed")


def manuals_excluded():
    """Slim images tell dpkg to leave manual pages out."""
    folder = "/etc/dpkg/dpkg.cfg.d"
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            if re.search(r"^\s*path-exclude[ =]/usr/share/man", f.read(), re.M):
                return True
    return False


def folder_state(root):
    """Every entry below a folder with what a write would change."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            state[os.path.relpath(path, root)] = (st.st_mode, st.st_uid, st.st_size, st.st_mtime_ns)
    return state


# ---- as root: build, lint, install, purge -----------------------------------------------------------


class PackageTest(Checks):
    def __init__(self, args):
        super().__init__()
        self.args = args
        self.source = os.path.realpath(os.path.join(os.path.dirname(__file__), "../.."))
        self.build = os.path.realpath(args.build_dir)
        self.output = os.path.join(self.build, "package")
        self.made_user = False
        self.files = []

    def make_package(self):
        r = run([os.path.join(self.source, "scripts/package"), "--build-dir", self.build, "--no-build",
                 "--output", self.output])
        if r.returncode != 0:
            raise RuntimeError("scripts/package failed:\n" + r.stdout + r.stderr)
        deb = r.stdout.strip().splitlines()[-1]
        self.check(
            re.fullmatch(rf"{PACKAGE}_{re.escape(self.version())}_[a-z0-9]+\.deb", os.path.basename(deb)) is not None,
            "the package is named quenwick_<version>_<arch>.deb",
            deb,
        )
        return deb

    def version(self):
        with open(os.path.join(self.build, "CMakeCache.txt"), encoding="utf-8") as f:
            return re.search(r"^CMAKE_PROJECT_VERSION:\w+=(.*)$", f.read(), re.M).group(1)

    def lint(self, deb):
        r = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", deb])
        print(r.stdout + r.stderr, end="", flush=True)
        tags = re.findall(rf"^([EW]): {PACKAGE}: (\S+)", r.stdout, re.M)
        errors = sorted({tag for kind, tag in tags if kind == "E"})
        self.check(r.returncode == 0 and not errors, "lintian finds no error", f"{errors}, exit status {r.returncode}")
        unknown = sorted({tag for kind, tag in tags if kind == "W"} - KNOWN_WARNINGS)
        self.check(not unknown, "lintian gives no warning but the known ones", str(unknown))

    def install(self, deb):
        # A folder that apt's own user can read, so apt needs no exception for a file root keeps.
        self.drop = tempfile.mkdtemp(prefix="quenwick-package.")
        os.chmod(self.drop, 0o755)
        local = os.path.join(self.drop, os.path.basename(deb))
        shutil.copy2(deb, local)
        os.chmod(local, 0o644)
        r = run(["apt-get", "install", "-y", "-q", local], env=apt_env())
        if not self.check(r.returncode == 0, "apt-get install ./<file>.deb", r.stdout[-2000:] + r.stderr[-2000:]):
            return False
        self.check(installed(package_status()), "dpkg says the package is installed", package_status())
        self.files = run(["dpkg-query", "-L", PACKAGE]).stdout.split("\n")
        self.files = [f for f in self.files if f.strip() and f != "/."]
        self.check(
            os.path.realpath(COMMAND) == os.path.join(PROGRAM_FOLDER, "Tolvane"),
            "the command on the PATH starts the program folder's Tolvane",
            os.path.realpath(COMMAND),
        )
        for what, argv in (
            ("the manual page is found by man", ["man", "-w", "tolvane"]),
            ("the menu entry is valid", ["desktop-file-validate", "/usr/share/applications/quenwick.desktop"]),
        ):
            if argv[0] == "man" and manuals_excluded():
                self.log("dpkg is told to leave manual pages out here (path-exclude); man is not asked")
                continue
            r = run(argv)
            self.check(r.returncode == 0 and "error" not in r.stdout.lower(), what, r.stdout + r.stderr)
        st = os.stat(PROGRAM_FOLDER)
        self.check(st.st_uid == 0 and not st.st_mode & (stat.S_IWGRP | stat.S_IWOTH),
                   "the program folder is root's alone to write", oct(st.st_mode))
        r = run(["dpkg-query", "-W", "-f=${Depends}\n${Recommends}", PACKAGE])
        self.log("Depends: " + r.stdout.replace("\n", "\nRecommends: "))
        return True

    def test_user(self):
        try:
            pwd.getpwnam(TEST_USER)
        except KeyError:
            r = run(["useradd", "--create-home", "--shell", "/bin/sh", "--comment", "Quenwick package test", TEST_USER])
            if r.returncode != 0:
                raise RuntimeError("useradd failed: " + r.stderr)
            self.made_user = True
        return pwd.getpwnam(TEST_USER)

    def installed_run(self):
        user = self.test_user()
        kit = tempfile.mkdtemp(prefix="quenwick-package-kit.")
        work = tempfile.mkdtemp(prefix="quenwick-package-run.")
        try:
            os.chmod(kit, 0o755)
            os.makedirs(os.path.join(kit, "client/core"))
            for source, target in (
                ("tests/package/package_test.py", "package_test.py"),
                ("tests/desktop/desktop_test.py", "desktop_test.py"),
                ("tests/desktop/xfce4-panel.xml", "xfce4-panel.xml"),
                ("client/core/Texts.h", "client/core/Texts.h"),
            ):
                shutil.copy(os.path.join(self.source, source), os.path.join(kit, target))
            for tool in ("demo-service", "demo-settings"):
                shutil.copy(os.path.join(self.build, "tools", tool, tool), kit)
            for dirpath, dirnames, filenames in os.walk(kit):
                for name in dirnames + filenames:
                    os.chmod(os.path.join(dirpath, name), 0o755)
            os.chown(work, user.pw_uid, user.pw_gid)
            before = folder_state(PROGRAM_FOLDER)
            argv = ["runuser", "-u", TEST_USER, "--", "env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin",
                    "LANG=C.UTF-8", "/usr/bin/python3", os.path.join(kit, "package_test.py"), "--installed-run",
                    "--work", work, "--kit", kit, "--version", self.version()]
            self.log(f"running {COMMAND} as {TEST_USER}")
            p = subprocess.run(argv, timeout=240)
            self.check(p.returncode == 0, f"the installed program works for {TEST_USER}", f"exit status {p.returncode}")
            shot = os.path.join(work, "installed-run.png")
            if os.path.exists(shot):
                os.makedirs(self.output, exist_ok=True)
                shutil.copy(shot, os.path.join(self.output, "installed-run.png"))
                self.log(f"screenshot: {os.path.join(self.output, 'installed-run.png')}")
            after = folder_state(PROGRAM_FOLDER)
            changed = sorted(set(before.items()) ^ set(after.items()))
            self.check(not changed, "the program wrote nothing in its folder", str(changed[:10]))
            r = run(["dpkg", "--verify", PACKAGE])
            self.check(r.returncode == 0 and not r.stdout.strip(), "every file of the package is as installed", r.stdout)
            if p.returncode != 0:
                kept = tempfile.mkdtemp(prefix="quenwick-package-logs.")
                for name in os.listdir(work):
                    if name.endswith(".log"):
                        shutil.copy(os.path.join(work, name), kept)
                self.log(f"the run's logs are in {kept}")
        finally:
            shutil.rmtree(kit, ignore_errors=True)
            shutil.rmtree(work, ignore_errors=True)

    def purge(self):
        r = run(["apt-get", "purge", "-y", "-q", PACKAGE], env=apt_env())
        self.check(r.returncode == 0, "apt-get purge quenwick", r.stdout[-2000:] + r.stderr[-2000:])
        status = package_status()
        self.check(not installed(status) and "config-files" not in status, "dpkg says quenwick is not installed", status)
        # Folders the system shares (/usr/bin, the man section) stay; the package's own go.
        own = (PROGRAM_FOLDER, "/usr/share/doc/quenwick")
        left = [f for f in self.files
                if os.path.lexists(f) and (not os.path.isdir(f) or f.startswith(own))]
        self.check(not left, "no file or folder of the package is left", str(left[:10]))
        self.check(not os.path.lexists(PROGRAM_FOLDER), f"{PROGRAM_FOLDER} is gone")

    def main(self):
        if os.geteuid() != 0:
            print("package test: needs root, for apt-get install and purge", file=sys.stderr)
            return 1
        if installed(package_status()) or "config-files" in package_status():
            self.log("an earlier quenwick is installed; purged first")
            run(["apt-get", "purge", "-y", "-q", PACKAGE], env=apt_env())
        self.drop = None
        try:
            deb = self.make_package()
            self.log(f"built {deb}")
            self.lint(deb)
            if self.install(deb):
                self.installed_run()
        except Exception as e:
            self.check(False, "the package test ran to its end", f"{type(e).__name__}: {e}")
        finally:
            if installed(package_status()) or self.files:
                self.purge()
            if self.drop:
                shutil.rmtree(self.drop, ignore_errors=True)
            if self.made_user:
                run(["userdel", "--remove", TEST_USER])
        return self.summary()


# ---- as the user: the installed program on the desktop test's panel ---------------------------------


def installed_run(args):
    sys.path.insert(0, args.kit)
    import desktop_test as dt

    missing = dt.missing_parts()
    if missing:
        print(f"package test: desktop parts not installed: {', '.join(missing)} (scripts/setup-deps)")
        return 1
    demo_service = os.path.join(args.kit, "demo-service")
    demo_settings = os.path.join(args.kit, "demo-settings")

    class InstalledRun(dt.DesktopTest):
        def start_service(self):
            out_path = os.path.join(self.work, "service.out")
            with open(out_path, "wb") as out:
                self.s.start("demo-service", [demo_service, "--port", "0"], stdout=out)

            def address():
                with open(out_path, encoding="utf-8") as f:
                    m = re.search(r"^listening on (http://\S+)", f.read(), re.M)
                return m and m.group(1)

            self.base = dt.wait_for("the demo service's address", address, 15)
            # Where a program folder that is not the user's own keeps its settings.
            folder = os.path.join(self.s.env["XDG_CONFIG_HOME"], "quenwick")
            os.makedirs(folder, mode=0o700)
            self.settings = os.path.join(folder, "settings.ini")
            dt.run([demo_settings, self.settings, self.base, "demo", "demo-key"], self.s.env)
            os.chmod(self.settings, 0o600)

        def installed_program(self):
            env = dict(self.s.env, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
            self.queue_checkout_down()
            p = self.s.start("tolvane", [COMMAND], env=env)
            dt.log(f"{COMMAND} started (pid {p.pid})")
            items = dt.wait_for("Tolvane's status-notifier item", lambda: dt.sni_items(self.bus), 20, 0.2)
            self.check(len(items) == 1, "the tray icon is registered with the panel's watcher", str(items))
            service, path = dt.sni_split(items[0])

            def tooltip():
                tip = self.bus.get(service, path, dt.ITEM, "ToolTip")
                return str(tip[2]) + "\n" + str(tip[3])

            try:
                dt.wait_for("the poll's hint", lambda: "1 target down" in tooltip(), 20, 0.2)
                self.check(True, "a poll of the demo service gives the tray its hint")
            except dt.Failed:
                self.check(False, "a poll of the demo service gives the tray its hint", repr(tooltip()))
            try:
                main = dt.wait_for("the main window", lambda: self.reader.window(p.pid, lambda n: n == self.caption), 20, 0.3)
                self.tree_rows(main)
            except dt.Failed as e:
                self.check(False, "the main window shows the tree", str(e))
            mode = stat.S_IMODE(os.stat(self.settings).st_mode)
            self.check(mode == 0o600, "settings.ini stays the user's alone", oct(mode))
            # What the package's Depends have to bring beyond the linked libraries.
            with open(f"/proc/{p.pid}/maps", encoding="utf-8") as f:
                loaded = sorted({line.split()[-1] for line in f if "/qt6/plugins/" in line or "quenwick-media" in line})
            dt.log("plugins loaded: " + ", ".join(loaded))
            time.sleep(1)  # for the window to paint the rows the reader has just read
            dt.run(["import", "-window", "root", os.path.join(self.work, "installed-run.png")], self.s.env)
            menu_path = str(self.bus.get(service, path, dt.ITEM, "Menu"))
            self.end_tolvane(p, (service, menu_path, dt.dbusmenu_items(self.bus, service, menu_path)))

        def run(self):
            self.work = args.work
            self.s = dt.Session(self.work)
            try:
                self.target_labels_from_service()
                self.start_service()
                self.start_x()
                self.start_bus()
                self.start_accessibility()
                self.start_panel()
                self.installed_program()
            except Exception as e:
                self.check(False, "the installed run", f"{type(e).__name__}: {e}")
            finally:
                self.check(self.s.end_all(), "every process the run started has ended")
            for f in self.failures:
                print("  - " + f)
            return 1 if self.failures else 0

    test_args = argparse.Namespace(source_dir=args.kit, version=args.version, demo_service=demo_service,
                                   demo_settings=demo_settings)
    return InstalledRun(test_args).run()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", help="a build whose Tolvane, update, fetch, media module and demo tools are built")
    ap.add_argument("--installed-run", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--work", help=argparse.SUPPRESS)
    ap.add_argument("--kit", help=argparse.SUPPRESS)
    ap.add_argument("--version", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.installed_run:
        return installed_run(args)
    if not args.build_dir:
        ap.error("--build-dir is needed")
    return PackageTest(args).main()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Installs the build into a temporary prefix, as `cmake --install` does for a
user, and checks the tree: the programs where the application looks for them,
the desktop entry, icons, AppStream metadata, man pages, licences and the user
unit, validated with the desktop's own tools; both programs' --version without
a display; and the installed application launching the installed manager.

Usage: check_install_tree.py BUILD_DIR PROJECT_VERSION APP_ID
"""

import gzip
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


def tool_passes(args, what, quiet=False, env=None):
    """The tool's verdict; with quiet, any remark it makes counts as a failure too."""
    result = run(args, env=env)
    passed = result.returncode == 0 and not (quiet and result.stderr.strip())
    check(passed, what)
    if not passed:
        print(result.stdout + result.stderr, file=sys.stderr)


def png_size(path):
    with open(path, "rb") as png:
        head = png.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    entry = {}
    for line in path.read_text().splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key] = value
    return entry


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def healthy(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/v1/health", timeout=2) as answer:
            return json.load(answer).get("status") == "ok"
    except (OSError, ValueError):
        return False


def children(pid):
    """The executables of the processes whose parent is pid."""
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
            if parent == pid:
                found[int(entry.name)] = os.readlink(entry / "exe")
        except OSError:
            continue
    return found


def wait_until(condition, seconds):
    """Polls until the condition holds; a deadline only ends a wait that would
    otherwise never end, it decides nothing by itself."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is an exited child of ours that has not been reaped yet.
    return Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0] != "Z"


def check_tree(prefix, version, app_id):
    desktop = prefix / "bin/quillmark-lite-desktop"
    manager = prefix / "libexec/quillmark-lite"
    for program in (desktop, manager):
        check(program.is_file() and os.access(program, os.X_OK), f"{program.relative_to(prefix)} is an executable")

    entry_path = prefix / f"share/applications/{app_id}.desktop"
    if check(entry_path.is_file(), f"desktop entry {entry_path.name}"):
        tool_passes(["desktop-file-validate", str(entry_path)], "desktop-file-validate passes")
        entry = desktop_entry(entry_path)
        check(entry.get("Exec") == str(desktop), "the entry starts the installed application")
        check(entry.get("Icon") == app_id, "the entry's icon is the themed icon of its own name")
        # Qt's X11 class is the application name set in main.cpp.
        check(entry.get("StartupWMClass") == "QuillmarkLite", "StartupWMClass is the window's class")
        check("Development" in entry.get("Categories", "").split(";"), "the entry has its category")

    icons = prefix / "share/icons/hicolor"
    svg = icons / f"scalable/apps/{app_id}.svg"
    check(svg.is_file() and "<svg" in svg.read_text(), "scalable SVG icon")
    for size in (16, 24, 32, 48, 64, 128, 256):
        png = icons / f"{size}x{size}/apps/{app_id}.png"
        check(png.is_file() and png_size(png) == (size, size), f"{size}x{size} PNG icon of that size")

    metainfo = prefix / f"share/metainfo/{app_id}.metainfo.xml"
    if check(metainfo.is_file(), f"AppStream metadata {metainfo.name}"):
        tool_passes(["appstreamcli", "validate", "--no-net", str(metainfo)], "appstreamcli validate --no-net passes")
        text = metainfo.read_text()
        check(f"<launchable type=\"desktop-id\">{app_id}.desktop</launchable>" in text, "the metadata names the desktop entry")
        newest = re.search(r'<release version="([^"]+)"', text)
        check(newest is not None and newest.group(1) == version,
              f"the newest release in the metadata is the project version {version}")

    for name in ("quillmark-lite-desktop", "quillmark-lite"):
        page = prefix / f"share/man/man1/{name}.1.gz"
        if check(page.is_file(), f"man page {name}(1)"):
            troff = gzip.decompress(page.read_bytes()).decode()
            sections = re.findall(r'^\.SH "?([^"\n]+)"?$', troff, re.M)
            check(all(section in sections for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SEE ALSO")),
                  f"{name}(1) has its sections ({', '.join(sections)})")
            title = re.search(r"^\.TH .*$", troff, re.M)
            check(title is not None and f'"{name} {version}"' in title.group(0) and "\\-\\-version" in troff,
                  f"{name}(1) names the version and the options")

    doc = prefix / "share/doc/quillmark-lite"
    check((doc / "copyright").is_file(), "copyright summary")
    changelog = doc / "changelog.gz"
    if check(changelog.is_file(), "changelog"):
        check(gzip.decompress(changelog.read_bytes()).decode().startswith(f"Version {version}\n"),
              "the changelog begins with the project version")
    for licence in ("PlusJakartaSans-OFL.txt", "JetBrainsMono-LICENSE.txt", "MaterialIcons-LICENSE.txt",
                    "genai-prices-LICENSE.txt"):
        check((doc / "licenses" / licence).is_file(), f"licence {licence}")

    unit = prefix / "lib/systemd/user/quillmark-lite.service"
    if check(unit.is_file(), "systemd user unit quillmark-lite.service"):
        text = unit.read_text()
        check(f"ExecStart={manager} --headless\n" in text, "the unit runs the installed manager headless")
        check("Environment=QUILLMARK_HOST=127.0.0.1\n" in text, "the unit keeps the manager on loopback")
        check("Restart=on-failure\n" in text, "the unit restarts the manager when it fails")
        # The manager reports readiness itself once it listens.
        check("Type=notify\n" in text, "the unit waits for the manager's readiness")
        # No user manager is needed to verify a unit file, only a runtime folder.
        runtime = prefix.parent / "runtime"
        runtime.mkdir(mode=0o700)
        tool_passes(["systemd-analyze", "--user", "verify", "--man=no", str(unit)],
                    "systemd-analyze --user verify passes without a remark", quiet=True,
                    env=dict(os.environ, XDG_RUNTIME_DIR=str(runtime)))


def check_versions(prefix, version):
    # No display at all, and a platform that would need one: --help and
    # --version must answer before the toolkit looks for it.
    no_display = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    no_display["QT_QPA_PLATFORM"] = "xcb"
    for program, name in (("bin/quillmark-lite-desktop", "quillmark-lite-desktop"),
                          ("libexec/quillmark-lite", "quillmark-lite")):
        result = run([str(prefix / program), "--version"], env=no_display)
        check(result.returncode == 0 and result.stdout == f"{name} {version}\n",
              f"{name} --version prints '{name} {version}' without a display (got {result.stdout!r} {result.stderr!r})")
    result = run([str(prefix / "bin/quillmark-lite-desktop"), "--help"], env=no_display)
    check(result.returncode == 0 and result.stdout.startswith("Usage: quillmark-lite-desktop"),
          "quillmark-lite-desktop --help answers without a display")


def check_launch(prefix, home):
    """The installed application, started with nothing answering, launches the
    manager beside it, and stops it again when it ends."""
    port = free_port()
    config = home / ".config/QuillmarkLite"
    config.mkdir(parents=True)
    # The settings as the application keeps them: the configuration as JSON
    # text; only the port differs from the defaults, so nothing here collides.
    (config / "QuillmarkLite.conf").write_text(
        '[General]\nquillmark_lite_app_config="{\\"port\\":%d}"\n' % port)
    env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_DATA_HOME=str(home / ".local/share"), QT_QPA_PLATFORM="offscreen")
    for variable in ("QUILLMARK_MANAGER", "WRENFIELDLITE_MANAGER", "QUILLMARK_PORT", "QUILLMARK_HOST",
                     "QUILLMARK_DATA_DIR", "QUILLMARK_DB_PATH"):
        env.pop(variable, None)
    manager = str(prefix / "libexec/quillmark-lite")
    app = subprocess.Popen([str(prefix / "bin/quillmark-lite-desktop")], env=env, cwd=str(home),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        launched = wait_until(lambda: healthy(port) and manager in children(app.pid).values(), 60)
        check(launched, f"the installed application launched {manager} and it answers on port {port}")
        ours = [pid for pid, exe in children(app.pid).items() if exe == manager]
        token = home / ".local/share/QuillmarkLite/data/admin-token"
        check(token.is_file(), "the launched manager keeps its data in the installed data directory")
    finally:
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(timeout=30)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()
    check(app.returncode == 0, f"the application ends cleanly on SIGTERM (status {app.returncode}, {app.stderr.read()!r})")
    check(not any(alive(pid) for pid in ours), "ending the application stopped the manager it launched")


def main():
    build_dir, version, app_id = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="quillmark-install.") as scratch:
        prefix = Path(scratch) / "prefix"
        result = run(["cmake", "--install", build_dir, "--prefix", str(prefix)])
        if not check(result.returncode == 0, f"cmake --install into {prefix}"):
            print(result.stdout + result.stderr, file=sys.stderr)
            return 1
        check_tree(prefix, version, app_id)
        check_versions(prefix, version)
        home = Path(scratch) / "home"
        home.mkdir()
        check_launch(prefix, home)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Drives the real Tarnwick binary on a real X display with real input.

The walk is cut into parts by area (--part NAME), so that ctest runs them side
by side: each part starts an X display of its own (Xvfb) with a window manager
(openbox), and its own application on a library made for it in a private
temporary home, and stops them all at its end. The application answers where
its widgets are through the probe socket it opens when TARNWICK_E2E_PROBE
names one. Keys, clicks and wheel turns go through XTEST (xdotool), widgets
are found by object name.

Every check that fails is listed at the end, with a screenshot of the
display at that moment in the output folder; the exit status is 1 then.
"""

import argparse
import array
import fcntl
import hashlib
import json
import os
import re
import resource
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77


class Failed(Exception):
    pass


class Driver:
    def __init__(self, args):
        self.args = args
        self.failures = []
        self.checks = 0
        self.shots = 0
        self.app = None
        self.servers = []
        self.output = args.output
        shutil.rmtree(self.output, ignore_errors=True)
        os.makedirs(self.output)
        self.home = tempfile.mkdtemp(prefix="tarnwick-e2e-")
        os.chmod(self.home, 0o700)
        self.runtime = os.path.join(self.home, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.probe_path = os.path.join(self.runtime, "probe")
        self.library = os.path.join(self.home, "data", "Quenlo")
        self.scratch = os.path.join(self.home, "scratch")
        os.makedirs(self.scratch)
        self.env = dict(os.environ)
        # The part's own display is named once it runs.
        for name in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "SESSION_MANAGER"):
            self.env.pop(name, None)
        self.env.update({
            "QT_QPA_PLATFORM": "xcb",
            "HOME": os.path.join(self.home, "home"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "TARNWICK_E2E_PROBE": self.probe_path,
            # The sound tests own the JACK test server; the sheets find no
            # JACK device here.
            "JACK_NO_START_SERVER": "1",
            "JACK_DEFAULT_SERVER": "tarnwick-e2e-without-jack",
        })

    # --- Processes ---------------------------------------------------------

    def make_library(self):
        subprocess.run([self.args.make_library, self.library, self.scratch], env=self.env, check=True,
                       timeout=60)

    def start_app(self, preexec_fn=None, sandboxed=False):
        # An application that ended leaves its probe's socket file behind.
        if os.path.exists(self.probe_path):
            os.unlink(self.probe_path)
        log = open(os.path.join(self.output, "app.log"), "ab")
        # In a sandbox whose processes have ids of their own, as Flatpak,
        # bubblewrap and containers start it; the sandbox ends with it, and it
        # with the sandbox.
        sandbox = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"] if sandboxed else []
        self.app = subprocess.Popen(sandbox + [self.args.app], env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                    preexec_fn=preexec_fn)
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.app.poll() is not None:
                raise Failed("the application ended at start with status %s" % self.app.returncode)
            try:
                state = self.probe("state")
                if any(w.get("title") == "Tarnwick" for w in state.get("windows", [])):
                    break
            except OSError:
                pass
            time.sleep(0.1)
        else:
            raise Failed("the main window did not show within 20 s")
        self.xdo("search", "--sync", "--onlyvisible", "--name", "^Tarnwick$", "windowactivate", "--sync")
        self.settle(0.5)

    def app_pid(self):
        """The application's process as this side sees it: in a sandbox, the
        one the sandbox's maker started (none once it has ended)."""
        if self.app.args[0] != "unshare":
            return self.app.pid
        try:
            with open("/proc/%d/task/%d/children" % (self.app.pid, self.app.pid)) as children:
                started = children.read().split()
        except OSError:
            return None
        return int(started[0]) if started else None

    def stop_app(self):
        if self.app and self.app.poll() is None:
            # A sandbox's maker waits for the application, which ends by the
            # signal.
            pid = self.app_pid()
            if pid:
                os.kill(pid, signal.SIGTERM)
            try:
                self.app.wait(10)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()

    def cleanup(self):
        self.stop_app()
        self.stop_processes(self.servers)
        shutil.rmtree(self.home, ignore_errors=True)

    # --- The probe and the input --------------------------------------------

    def probe(self, request):
        started = time.time()
        try:
            return self._probe(request)
        finally:
            if os.environ.get("TARNWICK_E2E_TRACE") and time.time() - started > 0.3:
                print("slow probe %s: %.1f s" % (request, time.time() - started), flush=True)

    def _probe(self, request, path=None):
        with socket.socket(socket.AF_UNIX) as sock:
            sock.settimeout(5)
            sock.connect(path or self.probe_path)
            sock.sendall(request.encode() + b"\n")
            data = b""
            while not data.endswith(b"\n"):
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
        return json.loads(data)

    def xdo(self, *words):
        subprocess.run(["xdotool", *words], env=self.env, check=True, timeout=20,
                       stdout=subprocess.DEVNULL)

    def alive(self):
        if self.app.poll() is not None:
            return False
        try:
            return self.probe("ping").get("ok", False)
        except (OSError, ValueError):
            return False

    def settle(self, seconds=0.1):
        # The X server has the events when xdotool returns; the application
        # has handled them once it answers the probe after a short while.
        time.sleep(seconds)
        if self.app.poll() is None:
            try:
                self.probe("ping")
            except (OSError, ValueError):
                pass

    def key(self, *keys):
        if os.environ.get("TARNWICK_E2E_TRACE"):
            print("%.1f key %s" % (time.time(), " ".join(keys)), flush=True)
        self.xdo("key", "--clearmodifiers", "--delay", "40", *keys)
        self.settle()

    def type_text(self, text):
        self.xdo("type", "--delay", "30", text)
        self.settle()

    def widget(self, name, index=0):
        found = self.probe("find " + name).get("widgets", [])
        if len(found) <= index:
            raise Failed("no visible widget named %s" % name)
        return found[index]

    def click_at(self, x, y, button="1", repeat=1):
        self.xdo("mousemove", str(x), str(y))
        self.xdo("click", "--repeat", str(repeat), "--delay", "80", button)
        self.settle(0.3)

    def click(self, name, index=0):
        w = self.widget(name, index)
        self.click_at(w["x"] + w["w"] // 2, w["y"] + w["h"] // 2)

    def click_item(self, view, text, repeat=1):
        rect = self.probe("item %s %s" % (view, text))
        if "error" in rect:
            raise Failed("no item “%s” shown in %s" % (text, view))
        self.click_at(rect["x"] + min(rect["w"] // 2, 40), rect["y"] + rect["h"] // 2, repeat=repeat)

    def state(self):
        return self.probe("state")

    def focus(self):
        return self.probe("focus")

    # --- Checks ----------------------------------------------------------------

    def screenshot(self, label):
        self.shots += 1
        path = os.path.join(self.output, "failure-%02d-%s.png" % (self.shots, "".join(
            c if c.isalnum() else "-" for c in label)[:60]))
        subprocess.run(["import", "-window", "root", path], env=self.env, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def check(self, condition, what):
        self.checks += 1
        if not condition:
            self.failures.append(what)
            print("FAIL:", what, flush=True)
            if self.app.poll() is None:
                self.screenshot(what)
        return condition

    def require_alive(self, what):
        if not self.check(self.alive(), "the application is alive after " + what):
            raise Failed("the application died after %s (status %s)" % (what, self.app.returncode))

    def library_digest(self):
        with open(os.path.join(self.library, "library.json"), "rb") as file:
            return hashlib.sha256(file.read()).hexdigest()

    def library_document(self):
        with open(os.path.join(self.library, "library.json"), "rb") as file:
            return json.load(file)

    def live_slots(self):
        for each in self.library_document().get("sets", []):
            if each.get("name") == "Live":
                return each.get("slots")
        return None

    def modal(self):
        return self.state().get("modal") or {}

    def close_modals(self, what):
        for _ in range(4):
            if not self.modal():
                return
            self.key("Escape")
        self.check(not self.modal(), "Esc closes the dialog after " + what)

    def wait_for(self, predicate, seconds=5.0):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if predicate():
                return True
            time.sleep(0.1)
        return predicate()

    # --- The key walk -----------------------------------------------------------

    KEYS = ["Delete", "BackSpace", "ctrl+a", "ctrl+c", "ctrl+x", "ctrl+v", "ctrl+z"]

    def press_keys(self, where, focus_on, expect, unchanged=True):
        """Presses every edit key with the focus on a widget (focus_on puts it
        there); expect(key) checks what the key did. The library stays as it
        was unless `unchanged` is false."""
        for key in self.KEYS:
            focus_on()
            before = self.library_digest()
            self.key(key)
            what = "%s in %s" % (key, where)
            self.require_alive(what)
            expect(key, what)
            self.close_modals(what)
            if unchanged:
                self.wait_for(lambda: self.library_digest() == before, 1.0)
                self.check(self.library_digest() == before, "%s leaves the library as it was" % what)

    def expect_delete_dialog(self, key, what):
        modal = self.modal()
        if key in ("Delete", "BackSpace"):
            self.check(modal.get("name") == "deleteDialog", "%s asks to delete (shown: %s)" % (what, modal))
        else:
            self.check(not modal, "%s shows no dialog (shown: %s)" % (what, modal))

    def expect_select_all(self, view, also=None):
        def expect(key, what):
            if also:
                also(key, what)
            if key == "ctrl+a":
                sel = self.probe("selection " + view)
                self.check(sel.get("selected") == sel.get("rows") and sel.get("rows", 0) > 0,
                           "%s selects every row (%s)" % (what, sel))
        return expect

    def expect_no_dialog(self, key, what):
        modal = self.modal()
        self.check(not modal, "%s shows no dialog (shown: %s)" % (what, modal))

    def show_sidebar_item(self, text):
        self.click_item("sidebar", text)

    def walk_start_on_full_set(self):
        """The application has started on a library whose set “Full” fills
        its 100 slots with 100 distinct samples, and shows it: every sample
        in All Samples, the sets and folders in the sidebar, and a sample of
        the full set in the inspector."""
        document = self.library_document()
        held = len(document.get("samples", []))
        full = next((each for each in document.get("sets", []) if each.get("name") == "Full"), {})
        filled = [each for each in full.get("slots", []) if each is not None]
        self.check(len(filled) == 100 and len(set(filled)) == 100,
                   "the set “Full” holds 100 distinct samples (%d slots filled, %d distinct)"
                   % (len(filled), len(set(filled))))
        self.require_alive("the start on the library with a full set")
        self.check(self.wait_for(lambda: self.probe("selection sampleTable").get("rows") == held, 5),
                   "All Samples lists the %d samples the library holds (%s)"
                   % (held, self.probe("selection sampleTable")))
        for title in ("All Samples", "Drums", "Pads", "Live", "Full"):
            self.check("error" not in self.probe("item sidebar %s" % title), "the sidebar shows “%s”" % title)
        # A sample of the full set, last in the table, found by its name.
        self.click("search")
        self.type_text("Pad 100")
        if self.check(self.wait_for(lambda: self.probe("selection sampleTable").get("rows") == 1, 3),
                      "the search “Pad 100” lists one sample (%s)" % self.probe("selection sampleTable")):
            self.click_item("sampleTable", "Pad 100")
            self.check(self.wait_for(lambda: self.probe("value name").get("value") == "Pad 100", 3),
                       "the inspector shows “Pad 100” (%s)" % self.probe("value name").get("value"))
        self.click("search")
        self.key("ctrl+a")
        self.key("BackSpace")
        self.require_alive("selecting a sample of the full set")
        # The full set in the set editor, and back to the library.
        self.show_sidebar_item("Full")
        if self.check(self.wait_for(lambda: self.probe("find slotGrid").get("widgets"), 5),
                      "the set editor shows “Full”"):
            subtitle = next(iter(self.probe("find subtitle").get("widgets", [])), {}).get("full", "")
            self.check(" 100 of 100 slots" in subtitle, "the set editor says “Full” fills its 100 slots (%r)"
                       % subtitle)
        self.show_sidebar_item("All Samples")
        self.require_alive("showing the full set and the library again")

    def walk_library_screen(self, title, row):
        self.show_sidebar_item(title)
        self.press_keys("the sidebar on “%s”" % title, lambda: self.show_sidebar_item(title), self.expect_no_dialog)
        self.press_keys("the sample table of “%s”" % title, lambda: self.click_item("sampleTable", row),
                        self.expect_select_all("sampleTable", self.expect_delete_dialog))
        self.walk_text_field("the search field of “%s”" % title, "search")
        self.edit_menu_walk("the sample table of “%s”" % title, lambda: self.click_item("sampleTable", row),
                            "sampleTable", deletes=True)

    def walk_text_field(self, where, name):
        self.click(name)
        self.type_text("ki")
        steps = [("ctrl+a", None), ("ctrl+c", "ki"), ("ctrl+x", ""), ("ctrl+v", "ki"), ("ctrl+z", None),
                 ("ctrl+a", None), ("Delete", ""), ("ctrl+v", "ki"), ("BackSpace", "k")]
        for key, value in steps:
            before = self.library_digest()
            self.key(key)
            what = "%s in %s" % (key, where)
            self.require_alive(what)
            if value is not None:
                shown = self.probe("value " + name).get("value")
                self.check(shown == value, "%s leaves “%s” in the field (shown: “%s”)" % (what, value, shown))
            self.check(not self.modal(), "%s shows no dialog" % what)
            self.check(self.library_digest() == before, "%s leaves the library as it was" % what)
        self.key("ctrl+a")
        self.key("BackSpace")

    def open_menu_item(self, menu_key, text):
        """Opens a menu from the keyboard and walks to the item with Down;
        False when the item can't be reached (absent or disabled)."""
        self.key(menu_key)
        seen = []
        for _ in range(14):
            popup = self.state().get("popup") or {}
            active = popup.get("activeText", "").replace("&", "")
            # Undo and Redo name their step ("Undo Clear Slots").
            if active == text or active.startswith(text + " "):
                self.key("Return")
                return True
            if active in seen[-1:] and len(seen) > 1 and active == seen[0]:
                break
            seen.append(active)
            self.key("Down")
        self.key("Escape")
        self.key("Escape")
        return False

    def edit_menu_walk(self, where, focus_on, view, deletes=False, grid=False):
        # Undo last, so a grid's edits are all taken back.
        items = ["Select All", "Copy", "Cut", "Paste", "Delete", "Undo", "Redo", "Undo"]
        for item in items:
            focus_on()
            before = self.library_digest()
            reached = self.open_menu_item("alt+e", item)
            what = "Edit ▸ %s from the keyboard in %s" % (item, where)
            self.require_alive(what)
            if not reached:
                continue
            if item == "Select All":
                sel = self.probe("selection " + view)
                if grid:
                    self.check(sel.get("slots") == 100, "%s selects every slot (%s)" % (what, sel))
                else:
                    self.check(sel.get("selected") == sel.get("rows"), "%s selects every row (%s)" % (what, sel))
            modal = self.modal()
            if item == "Delete" and deletes:
                self.check(modal.get("name") == "deleteDialog", "%s asks to delete (shown: %s)" % (what, modal))
            elif not grid:
                self.check(not modal, "%s shows no dialog (shown: %s)" % (what, modal))
            self.close_modals(what)
            if not grid:
                self.check(self.library_digest() == before, "%s leaves the library as it was" % what)

    # --- Name order after a folder was emptied -------------------------------------

    def shown_order(self, view, names):
        """The names top to bottom as the view lists them; None while one of
        them isn't shown."""
        tops = {}
        for name in names:
            rect = self.probe("item %s %s" % (view, name))
            if "error" in rect:
                return None
            tops[name] = rect["y"]
        return sorted(names, key=lambda name: tops[name])

    def click_header(self, view, column_of):
        """Clicks the header of the column the item `column_of` shows in."""
        headers = [w for w in self.probe("widgets %s QHeaderView" % view).get("widgets", []) if w["w"] > w["h"]]
        cell = self.probe("item %s %s" % (view, column_of))
        if not headers or "error" in cell:
            raise Failed("no header or no “%s” in %s" % (column_of, view))
        self.click_at(cell["x"] + min(cell["w"] // 2, 40), headers[0]["y"] + headers[0]["h"] // 2)

    def choose_in_popup(self, *path):
        """Walks the open context menu with the keys to the item at `path` (a
        submenu's title, then its item) and takes it; False when it can't."""
        for depth, text in enumerate(path):
            seen = []
            while True:
                active = ((self.state().get("popup") or {}).get("activeText") or "").replace("&", "")
                if active == text:
                    break
                if seen.count(active) > 1 or len(seen) > 20:
                    self.close_modals("the context menu")
                    return False
                seen.append(active)
                self.key("Down")
            self.key("Right" if depth + 1 < len(path) else "Return")
        return True

    def move_selected_to(self, view, row, folder):
        """Moves the samples selected in the view through the context menu of
        the row."""
        rect = self.probe("item %s %s" % (view, row))
        self.click_at(rect["x"] + min(rect["w"] // 2, 40), rect["y"] + rect["h"] // 2, button="3")
        return self.choose_in_popup("Move to Folder", folder)

    def inspector_texts(self):
        """The texts of the inspector's labelled rows shown now."""
        return [w.get("full", "") for w in self.probe("widgets inspectorColumn tarnwick::gui::ElidedLabel").get("widgets", [])]

    def counts_selected(self):
        """The inspector's count of selected samples ("2 samples"), or None."""
        texts = self.inspector_texts()
        if "Selected" not in texts:
            return None
        return next((t for t in texts if re.fullmatch(r"\d+ samples", t)), None)

    def check_nothing_acted_on(self, what):
        """Neither the inspector nor the toolbar's Delete acts on samples the
        table no longer lists."""
        self.wait_for(lambda: self.counts_selected() is None, 2)
        self.check(self.counts_selected() is None,
                   "%s the inspector counts no selected samples (shown: %s)" % (what, self.inspector_texts()))
        self.check(not self.widget("delete").get("enabled"), "%s the toolbar's Delete is off" % what)

    def walk_name_order(self):
        """A folder sorted by name whose samples were all moved out lists the
        samples then imported into it by name, and a sample renamed later
        takes its place; A-Z and Z-A."""
        # A second click where the first only brought the window forward.
        for _ in range(2):
            self.show_sidebar_item("Drums")
            if self.wait_for(lambda: self.probe("selection sampleTable").get("rows") == 2, 3):
                break
        if not self.check(self.probe("selection sampleTable").get("rows") == 2, "“Drums” lists its two samples"):
            return
        self.click_header("sampleTable", "Kick")
        self.click_item("sampleTable", "Kick")
        self.key("ctrl+a")
        moved = self.move_selected_to("sampleTable", "Kick", "None (top level)")
        if not self.check(moved and self.wait_for(lambda: self.probe("selection sampleTable").get("rows", 0) == 0),
                          "moving its samples out empties “Drums” (%s)" % self.probe("selection sampleTable")):
            return
        self.check_nothing_acted_on("once “Drums” was emptied through the context menu")
        folder = os.path.join(self.scratch, "order")
        os.makedirs(folder)
        names = ["Kick 10", "snare", "Kick 2", "Bass"]
        for n, name in enumerate(names):
            frames = 2000 + n
            with wave.open(os.path.join(folder, name + ".wav"), "wb") as out:
                out.setnchannels(1)
                out.setsampwidth(2)
                out.setframerate(44100)
                out.writeframes(struct.pack("<%dh" % frames, *((i * 37) % 2000 - 1000 for i in range(frames))))
        if not self.check(self.open_menu_item("alt+f", "Import Samples…"), "File ▸ Import Samples… opens"):
            return
        self.settle(1.0)
        self.key("ctrl+a")
        self.type_text(folder)
        self.key("Return")
        self.settle(0.5)
        self.type_text(" ".join('"%s.wav"' % name for name in names))
        self.key("Return")
        self.check(self.wait_for(lambda: self.probe("selection sampleTable").get("rows") == 4, 10),
                   "the four files are imported into “Drums” (%s)" % self.probe("selection sampleTable"))
        self.check_nothing_acted_on("after an import into the emptied “Drums”")
        order = ["Bass", "Kick 2", "Kick 10", "snare"]
        shown = self.shown_order("sampleTable", names)
        self.check(shown == order, "“Drums” sorted by name lists the imported samples by name (%s)" % shown)
        self.click_item("sampleTable", "Bass")
        self.click("name")
        self.key("ctrl+a")
        self.type_text("Tom")
        self.key("Return")
        names[3] = "Tom"
        order = ["Kick 2", "Kick 10", "snare", "Tom"]
        self.wait_for(lambda: self.shown_order("sampleTable", names) == order, 3)
        shown = self.shown_order("sampleTable", names)
        self.check(shown == order, "a sample renamed “Tom” takes its place by name (%s)" % shown)
        self.click_header("sampleTable", "Tom")
        shown = self.shown_order("sampleTable", names)
        self.check(shown == order[::-1], "sorted Z-A they are listed the other way round (%s)" % shown)
        # The folder as it was for what comes after: the imported samples at
        # the top level, its own two back in it.
        self.click_item("sampleTable", "Tom")
        self.key("ctrl+a")
        self.move_selected_to("sampleTable", "Tom", "None (top level)")
        self.show_sidebar_item("All Samples")
        self.click_item("sampleTable", "Kick")
        snare = self.probe("item sampleTable Snare")
        self.xdo("keydown", "ctrl")
        self.click_at(snare["x"] + min(snare["w"] // 2, 40), snare["y"] + snare["h"] // 2)
        self.xdo("keyup", "ctrl")
        self.move_selected_to("sampleTable", "Snare", "Drums")
        self.show_sidebar_item("Drums")
        self.check(self.wait_for(lambda: self.shown_order("sampleTable", ["Kick", "Snare"]) is not None
                                 and self.probe("selection sampleTable").get("rows") == 2, 3),
                   "“Drums” holds its own two samples again (%s)" % self.probe("selection sampleTable"))

    def walk_moved_out_by_the_inspector(self):
        """A folder's samples moved out through the inspector's folder picker
        are no longer selected: the inspector stops counting them and Delete
        goes off."""
        for _ in range(2):
            self.show_sidebar_item("Drums")
            if self.wait_for(lambda: self.probe("selection sampleTable").get("rows") == 2, 3):
                break
        if not self.check(self.probe("selection sampleTable").get("rows") == 2, "“Drums” lists its two samples"):
            return
        self.click_item("sampleTable", "Kick")
        self.key("ctrl+a")
        if not self.check(self.wait_for(lambda: self.counts_selected() == "2 samples", 2),
                          "the inspector says “Selected 2 samples” (shown: %s)" % self.inspector_texts()):
            return
        self.check(self.widget("delete").get("enabled"), "the toolbar's Delete is on with two samples selected")
        # The picker's list opens on "Drums"; "None (top level)" is its first row.
        self.click("folderPicker")
        self.key("Home")
        self.key("Return")
        if not self.check(self.wait_for(lambda: self.probe("selection sampleTable").get("rows", 0) == 0, 3),
                          "the folder picker moves the samples out of “Drums” (%s)"
                          % self.probe("selection sampleTable")):
            return
        self.check(self.wait_for(lambda: bool(self.probe("find emptyState").get("widgets")), 2),
                   "“Drums” shows its empty state")
        self.check_nothing_acted_on("once the inspector's folder picker emptied “Drums”")
        # Drums as it was.
        self.show_sidebar_item("All Samples")
        self.click_item("sampleTable", "Kick")
        snare = self.probe("item sampleTable Snare")
        self.xdo("keydown", "ctrl")
        self.click_at(snare["x"] + min(snare["w"] // 2, 40), snare["y"] + snare["h"] // 2)
        self.xdo("keyup", "ctrl")
        self.move_selected_to("sampleTable", "Snare", "Drums")

    def search_for(self, text):
        self.click("search")
        self.key("ctrl+a")
        if text:
            self.type_text(text)
        else:
            self.key("BackSpace")

    def listed(self, name):
        return "error" not in self.probe("item sampleTable %s" % name)

    def saved_sample(self, name):
        """The record of the sample so named in library.json, or None."""
        return next((each for each in self.library_document().get("samples", []) if each.get("name") == name), None)

    def remove_tag_in_inspector(self, tag):
        """Clicks the remove button of the inspector's chip for the tag."""
        chips = self.probe("widgets inspectorColumn tarnwick::gui::TagChip").get("widgets", [])
        chip = next((each for each in chips if each.get("tag") == tag), None)
        if chip is None:
            raise Failed("the inspector shows no chip “%s” (%s)" % (tag, [each.get("tag") for each in chips]))
        buttons = [each for each in self.probe("widgets inspectorColumn QToolButton").get("widgets", [])
                   if chip["x"] <= each["x"] and each["x"] + each["w"] <= chip["x"] + chip["w"]
                   and chip["y"] <= each["y"] and each["y"] + each["h"] <= chip["y"] + chip["h"]]
        if not buttons:
            raise Failed("the chip “%s” has no remove button" % tag)
        self.click_at(buttons[0]["x"] + buttons[0]["w"] // 2, buttons[0]["y"] + buttons[0]["h"] // 2)

    def check_edit_kept(self, what, name):
        """The sample the user edits in the inspector stays listed, selected
        and shown there under a search that no longer finds it."""
        self.check(self.listed(name), "%s “%s” stays listed" % (what, name))
        sel = self.probe("selection sampleTable")
        self.check(sel.get("selected") == 1 and sel.get("current") == name,
                   "%s “%s” stays selected (%s)" % (what, name, sel))
        shown = self.probe("value name").get("value")
        self.check(shown == name, "%s the inspector shows “%s” (shown: %s)" % (what, name, shown))
        self.check(self.widget("delete").get("enabled"), "%s the toolbar's Delete is on" % what)

    def walk_rename_under_search(self):
        """Under a search, a sample renamed key by key in the inspector keeps
        every key and the focus and stays in sight, selected, until the user
        searches again."""
        self.show_sidebar_item("All Samples")
        # "kick" finds Kick by its name and its tag: the tag goes, then the name.
        self.search_for("kick")
        if not self.check(self.wait_for(lambda: self.listed("Kick"), 3), "the search “kick” lists “Kick”"):
            return
        self.click_item("sampleTable", "Kick")
        self.remove_tag_in_inspector("kick")
        self.check(self.wait_for(lambda: "kick" not in (self.saved_sample("Kick") or {}).get("tags", ["kick"])),
                   "the inspector removes the tag “kick” from “Kick” (%s)" % self.saved_sample("Kick"))
        self.click("name")
        self.key("ctrl+a")
        self.type_text("Bass 01")
        focus = self.focus()
        self.check(focus.get("name") == "name" and "inspectorColumn" in focus.get("path", ""),
                   "the inspector's name field keeps the focus while “Bass 01” is typed under the search “kick” "
                   "(focus: %s)" % focus.get("path"))
        self.check(self.wait_for(lambda: self.saved_sample("Bass 01") is not None, 3),
                   "every key reaches the sample: library.json holds “Bass 01” (names: %s)"
                   % [each.get("name") for each in self.library_document().get("samples", [])])
        self.check_edit_kept("typed under the search “kick”,", "Bass 01")
        # Searching again ends it.
        self.search_for("kick")
        self.check(self.wait_for(lambda: not self.listed("Bass 01"), 3),
                   "searching “kick” again no longer lists “Bass 01”")
        self.check_nothing_acted_on("once “kick” is searched again")
        self.check(not self.probe("find name").get("widgets"), "the inspector shows no sample once searched again")
        # Kick as it was.
        self.search_for("")
        self.click_item("sampleTable", "Bass 01")
        self.click("name")
        self.key("ctrl+a")
        self.type_text("Kick")
        self.click("addTags")
        self.type_text("kick")
        self.key("Return")
        self.check(self.wait_for(lambda: "kick" in (self.saved_sample("Kick") or {}).get("tags", []), 3),
                   "“Kick” is named and tagged as it was (%s)" % self.saved_sample("Kick"))

    def walk_tag_removed_under_search(self):
        """Under a search for a tag, a sample whose tag is removed in the
        inspector stays in sight, selected and shown there, until the user
        selects another."""
        self.show_sidebar_item("All Samples")
        self.search_for("e2e")
        if not self.check(self.wait_for(lambda: self.listed("Clap") and self.listed("Hat"), 3),
                          "the search “e2e” lists “Clap” and “Hat”"):
            return
        self.click_item("sampleTable", "Clap")
        self.remove_tag_in_inspector("e2e")
        self.check(self.wait_for(lambda: "e2e" not in (self.saved_sample("Clap") or {}).get("tags", ["e2e"])),
                   "the inspector removes the tag “e2e” from “Clap” (%s)" % self.saved_sample("Clap"))
        self.check_edit_kept("its tag “e2e” removed under the search “e2e”,", "Clap")
        self.click_item("sampleTable", "Hat")
        self.check(self.wait_for(lambda: not self.listed("Clap"), 3),
                   "selecting “Hat” ends the edit: “Clap” is no longer listed under “e2e”")
        shown = self.probe("value name").get("value")
        self.check(shown == "Hat", "the inspector shows “Hat” once it is selected (shown: %s)" % shown)
        # Clap as it was.
        self.search_for("")
        self.click_item("sampleTable", "Clap")
        self.click("addTags")
        self.type_text("e2e")
        self.key("Return")
        self.check(self.wait_for(lambda: "e2e" in (self.saved_sample("Clap") or {}).get("tags", []), 3),
                   "“Clap” is tagged “e2e” again (%s)" % self.saved_sample("Clap"))

    def walk_rename_followed(self):
        """Sorted by name, a sample renamed key by key in the inspector moves its
        row to the end of All Samples' list and back to the top, kept selected:
        after every key its row is in the table's view, and the table scrolled
        only where the row would have left the view."""
        self.show_sidebar_item("All Samples")
        self.click_header("sampleTable", "Clap")
        if not self.check(self.wait_for(lambda: self.shown_order("sampleTable", ["Clap", "Hat", "Kick"])
                                        == ["Clap", "Hat", "Kick"], 3),
                          "a click on the Name column's title sorts All Samples by name (%s)"
                          % self.shown_order("sampleTable", ["Clap", "Hat", "Kick"])):
            return
        self.click_item("sampleTable", "Clap")
        if not self.check(self.wait_for(lambda: self.probe("value name").get("value") == "Clap"),
                          "the inspector shows “Clap”"):
            return
        rows = self.probe("selection sampleTable").get("rows", 0)
        self.click("name")
        moves = 0
        for name in ("Tom 10", "Clap"):
            self.key("ctrl+a")
            for n in range(1, len(name) + 1):
                typed = name[:n]
                before = self.probe("columns sampleTable").get("down", 0)
                self.type_text(typed[-1])
                sel = self.probe("selection sampleTable")
                down = self.probe("columns sampleTable").get("down", 0)
                what = "sorted by name, “%s” typed key by key in the inspector" % typed
                if not self.check(sel.get("selected") == 1 and sel.get("current") == typed and sel.get("rows") == rows,
                                  "%s keeps its row listed and selected (%s)" % (what, sel)):
                    return
                at, view = sel["currentAt"], sel["view"]
                self.check(at[3] > 0 and view[1] <= at[1] and at[1] + at[3] <= view[1] + view[3],
                           "%s its row is in the table's view (at %d to %d px, the view from %d to %d)"
                           % (what, at[1], at[1] + at[3], view[1], view[1] + view[3]))
                # Where the row would be had the table not scrolled.
                then = at[1] + (down - before)
                if view[1] <= then and then + at[3] <= view[1] + view[3]:
                    self.check(down == before, "%s the table doesn't scroll while the row stays in view (%d, "
                               "then %d)" % (what, before, down))
                moves += down != before
        self.check(moves >= 2, "the row went to the end of the list and back (%d scrolls)" % moves)
        self.check(self.wait_for(lambda: self.saved_sample("Clap") is not None, 3),
                   "“Clap” is named as it was (%s)" % self.saved_sample("Clap"))

    # --- The set editor -----------------------------------------------------------

    def pixel(self, path, x, y):
        """The colour at (x, y) of a picture, as (red, green, blue)."""
        out = subprocess.run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                             capture_output=True, text=True, timeout=20).stdout
        # The first line is ImageMagick's own comment; the pixel follows.
        found = re.search(r"\s#([0-9A-Fa-f]{6})\b", out)
        return tuple(int(found.group(1)[i:i + 2], 16) for i in (0, 2, 4)) if found else None

    def check_tiles_drawn(self, original):
        """Once the set editor has settled its tiles are drawn whole over the
        grid's ground: an empty tile's rounded corner shows the ground beside
        it, and its faint fill stays close to that ground."""
        empty = [n for n, each in enumerate(original or []) if each is None]
        tile = next((w for n in empty for w in self.probe("find slot%d" % n).get("widgets", [])
                     if w.get("seen") == [w["x"], w["y"], w["w"], w["h"]]), None)
        if not self.check(tile is not None, "an empty tile shows whole in the set editor"):
            return
        self.settle(1.0)
        path = os.path.join(self.output, "tiles.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ground = self.pixel(path, tile["x"] - 2, tile["y"] + tile["h"] // 2)
        corner = self.pixel(path, tile["x"], tile["y"])
        inside = self.pixel(path, tile["x"] + tile["w"] // 2, tile["y"] + tile["h"] // 2 - 4)
        self.check(ground is not None and corner == ground,
                   "the corner of tile %s shows the ground (%s on %s)" % (tile["name"], corner, ground))
        self.check(ground is not None and inside is not None
                   and all(abs(a - b) <= 40 for a, b in zip(inside, ground)),
                   "tile %s is drawn over the ground (%s on %s)" % (tile["name"], inside, ground))
        os.remove(path)

    def walk_set_editor(self):
        self.show_sidebar_item("Live")
        self.check(self.wait_for(lambda: self.probe("find slotGrid").get("widgets")), "the set editor shows")
        original = self.live_slots()
        self.check_tiles_drawn(original)

        def browser_focus():
            self.click_item("browserList", "Clap")

        self.press_keys("the set editor's sample browser", browser_focus,
                        self.expect_select_all("browserList", self.expect_no_dialog))
        self.edit_menu_walk("the set editor's sample browser", browser_focus, "browserList")
        self.walk_text_field("the sample browser's filter", "browserFilter")

        def tap_slot(n):
            return lambda: (self.click("slot%d" % n), None)[1]

        def grid_expect(key, what):
            if key == "ctrl+a":
                sel = self.probe("selection SetView")
                self.check(sel.get("slots") == 100, "%s selects every slot (%s)" % (what, sel))
            if key in ("Delete", "BackSpace", "ctrl+x"):
                self.wait_for(lambda: self.live_slots()[1] is None, 2)
                slots = self.live_slots()
                self.check(slots is not None and slots[1] is None, "%s clears slot 01" % what)
                self.check(slots is not None and slots[5] == original[5], "%s keeps the protected slot 05" % what)
                self.key("ctrl+z")
                self.wait_for(lambda: self.live_slots()[1] == original[1], 2)
                self.check(self.live_slots()[1] == original[1], "Ctrl+Z after %s brings slot 01 back" % what)
            self.check(not self.modal(), "%s shows no dialog" % what)

        self.press_keys("the slot grid", tap_slot(1), grid_expect, unchanged=False)

        # The protected slot keeps its sample whatever the keys say.
        for key in ("Delete", "BackSpace", "ctrl+x"):
            self.click("slot5")
            self.key(key)
            self.require_alive("%s on the protected slot" % key)
            self.check(self.live_slots()[5] == original[5], "%s leaves the protected slot 05 filled" % key)
            self.key("ctrl+z")

        self.edit_menu_walk("the slot grid", tap_slot(2), "SetView", grid=True)
        self.key("Escape")
        self.wait_for(lambda: self.live_slots() == original, 2)
        self.check(self.live_slots() == original, "the set's slots are as they were after the grid's walk")

    def walk_fill_a_set(self):
        """A user's road to a set of 100 distinct samples in the app alone:
        in the set editor Clear All Slots, every sample of its browser
        selected, Fill Empty Slots; then All Samples shows the library, and
        so does the next start."""
        self.show_set_editor()
        self.click("clearAllSlots")
        if not self.check(self.wait_for(lambda: self.modal().get("name") == "clearAllConfirmation", 5),
                          "Clear All Slots asks first (shown: %s)" % self.modal()):
            return
        # Cancel is the default and has the focus; the other button clears.
        buttons = [b for b in self.probe("widgets clearAllConfirmation QPushButton").get("widgets", [])
                   if not b.get("focus")]
        if not self.check(len(buttons) == 1, "the question offers Clear Slots beside Cancel (%s)" % buttons):
            return
        self.click_at(buttons[0]["x"] + buttons[0]["w"] // 2, buttons[0]["y"] + buttons[0]["h"] // 2)
        self.check(self.wait_for(lambda: [n for n, each in enumerate(self.live_slots() or []) if each] == [5], 3),
                   "Clear All Slots empties every slot but the protected 05 (%s)" % self.live_slots())
        self.click_item("browserList", "Clap")
        self.key("ctrl+a")
        held = len(self.library_document().get("samples", []))
        self.check(self.probe("selection browserList").get("selected") == held,
                   "Ctrl+A in the browser selects the %d samples (%s)" % (held, self.probe("selection browserList")))
        self.click("fillEmptySlots")
        self.require_alive("Fill Empty Slots with every sample")
        full = lambda: len({each for each in self.live_slots() or [] if each})
        self.check(self.wait_for(lambda: full() >= 99 and None not in (self.live_slots() or [None]), 3),
                   "Fill Empty Slots fills every slot of “Live” (%d distinct samples)" % full())
        self.show_sidebar_item("All Samples")
        self.require_alive("showing All Samples after filling the set")
        self.check(self.wait_for(lambda: self.probe("selection sampleTable").get("rows") == held, 5),
                   "All Samples lists the %d samples after filling the set (%s)"
                   % (held, self.probe("selection sampleTable")))
        self.stop_app()
        try:
            self.start_app()
        except Failed as failure:
            self.check(False, "the application starts again after filling the set: %s" % failure)
            return
        self.check(self.wait_for(lambda: self.probe("selection sampleTable").get("rows") == held, 5),
                   "the next start lists the %d samples (%s)" % (held, self.probe("selection sampleTable")))

    # --- Recordings and the source editor ------------------------------------------

    def walk_recordings(self):
        self.show_sidebar_item("Source Audio")
        self.press_keys("the recordings list", lambda: self.click_item("sourceTable", "Take"),
                        self.expect_select_all("sourceTable", self.expect_delete_dialog))
        self.edit_menu_walk("the recordings list", lambda: self.click_item("sourceTable", "Take"), "sourceTable",
                            deletes=True)
        self.click_item("sourceTable", "Take", repeat=2)
        self.check(self.wait_for(lambda: self.probe("find SourceEditorView").get("widgets")),
                   "a double-click on a recording opens the source editor")
        for name in ("mainWaveform", "regionLane", "overviewStrip"):
            if not self.probe("find " + name).get("widgets"):
                continue
            self.press_keys("the source editor's %s" % name, lambda n=name: self.click(n),
                            lambda key, what: None, unchanged=False)
            self.close_modals("the source editor's %s" % name)

    # qt6ct's "darker" colour scheme: a dark desktop's palette, its placeholder
    # text white at half strength.
    DARKER = ("#ffffffff, #ff424245, #ff979797, #ff5e5c5b, #ff302f2e, #ff4a4947, #ffffffff, #ffffffff, "
              "#ffffffff, #ff3d3d3d, #ff222020, #ffe7e4e0, #ff12608a, #fff9f9f9, #ff0986d3, #ffa70b06, "
              "#ff5c5b5a, #ffffffff, #ff3f3f36, #ffffffff, #80ffffff")

    @staticmethod
    def contrast(a, b):
        """The contrast ratio of two colours given as (red, green, blue)."""
        def luminance(rgb):
            linear = [v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4 for v in (c / 255 for c in rgb)]
            return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
        lighter, darker = sorted((luminance(a), luminance(b)), reverse=True)
        return (lighter + 0.05) / (darker + 0.05)

    def walk_overview_on_dark(self):
        """Under a dark desktop's colours the source editor's overview strip
        shows the selection 3:1 against the strip, and the waveform 3:1
        against the strip and against the selection."""
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "qt6ct")
        os.makedirs(os.path.join(folder, "colors"), exist_ok=True)
        scheme = os.path.join(folder, "colors", "darker.conf")
        with open(scheme, "w") as out:
            out.write("[ColorScheme]\n" + "".join("%s_colors=%s\n" % (group, self.DARKER)
                                                  for group in ("active", "disabled", "inactive")))
        with open(os.path.join(folder, "qt6ct.conf"), "w") as conf:
            conf.write("[Appearance]\nstyle=Fusion\ncustom_palette=true\ncolor_scheme_path=%s\n" % scheme)
        self.restart_app({"QT_QPA_PLATFORMTHEME": "qt6ct"})
        try:
            # A second click where the first only brought the window forward.
            for _ in range(2):
                self.show_sidebar_item("Source Audio")
                if self.wait_for(lambda: "error" not in self.probe("item sourceTable Take"), 3):
                    break
            self.click_item("sourceTable", "Take", repeat=2)
            if not self.check(self.wait_for(lambda: self.probe("find overviewStrip").get("widgets")),
                              "on dark the source editor shows its overview strip"):
                return
            self.settle(1.0)
            # The middle of the recording selected on the main waveform, which
            # shows all of it.
            main = self.widget("mainWaveform")
            y = main["y"] + main["h"] // 2
            self.xdo("mousemove", str(main["x"] + main["w"] * 30 // 100), str(y))
            self.xdo("mousedown", "1")
            for step in range(1, 11):
                self.xdo("mousemove", str(main["x"] + main["w"] * (30 + 3 * step) // 100), str(y))
            self.xdo("mouseup", "1")
            self.settle(1.0)
            strip = self.widget("overviewStrip")
            path = os.path.join(self.output, "overview.png")
            subprocess.run(["import", "-window", "root", path], env=self.env, timeout=20,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Above the waveform (the tone at half scale spans y 9 to 27 of 36)
            # and at its middle, in the selection and right of it.
            at = lambda fraction, dy: self.pixel(path, strip["x"] + int(strip["w"] * fraction), strip["y"] + dy)
            ground, band = at(0.85, 4), at(0.45, 4)
            outside, inside = at(0.85, strip["h"] // 2), at(0.45, strip["h"] // 2)
            os.remove(path)
            if not self.check(None not in (ground, band, outside, inside), "the overview strip is on the display"):
                return
            for mark, under, what in ((band, ground, "the selection on the strip"),
                                      (outside, ground, "the waveform on the strip"),
                                      (inside, band, "the waveform on the selection")):
                self.check(self.contrast(mark, under) >= 3, "on dark %s stands 3:1 (%s on %s: %.2f:1)"
                           % (what, mark, under, self.contrast(mark, under)))
        finally:
            self.restart_app({"QT_QPA_PLATFORMTHEME": None})

    # --- Sheets ---------------------------------------------------------------------

    PICKERS = "QComboBox,QAbstractSpinBox,QAbstractSlider"

    def wheel_over_pickers(self, sheet):
        pickers = self.probe("widgets %s %s" % (sheet, self.PICKERS)).get("widgets", [])
        for picker in pickers:
            name = picker.get("name")
            if not name or picker.get("focus") or not picker.get("enabled"):
                continue
            before = self.probe("value " + name).get("value")
            if os.environ.get("TARNWICK_E2E_TRACE"):
                print("wheel over %s (%s)" % (name, before), flush=True)
            self.xdo("mousemove", str(picker["x"] + picker["w"] // 2), str(picker["y"] + picker["h"] // 2))
            after = self.notch_both_ways(name, before)
            # The picker was not focused before the wheel (a wheel that takes
            # the focus is the fault too).
            self.check(after == before, "the wheel over the unfocused %s in %s leaves it at “%s” (now “%s”)"
                       % (name, sheet, before, after))

    def tab_walk(self, where, limit=80):
        """Presses Tab until the focus comes back to a control it had: every
        stop is left by the next Tab (no trap)."""
        def identity(focus):
            # Unnamed controls (a list's check boxes) differ by place.
            return (focus.get("path"), focus.get("class"), focus.get("x"), focus.get("y"))

        start = self.focus()
        stops = []
        stuck = 0
        previous = identity(start)
        for _ in range(limit):
            self.key("Tab")
            self.require_alive("Tab in " + where)
            now = self.focus()
            path = identity(now)
            if path == previous:
                stuck += 1
                if stuck >= 3:
                    self.check(False, "Tab in %s stays on %s (a trap)" % (where, now.get("name") or now.get("class")))
                    return stops
            else:
                stuck = 0
            previous = path
            # Tab order is fixed: a stop seen again closes the cycle (the
            # starting control may be one only a click reaches).
            if path == identity(start) or any(identity(stop) == path for stop in stops):
                return stops
            stops.append(now)
        self.check(False, "Tab in %s visits no control twice in %d presses" % (where, limit))
        return stops

    def walk_sheet(self, sheet, opener, where):
        opener()
        if not self.check(self.wait_for(lambda: self.probe("find " + sheet).get("widgets")), "%s opens" % where):
            return
        self.settle(0.5)
        self.wheel_over_pickers(sheet)
        stops = self.tab_walk(where)
        fields = [s for s in stops if any(c in s.get("class", "") for c in ("LineEdit", "ListView", "TableView",
                                                                         "TreeView", "SpinBox"))]
        for stop in fields[:4]:
            for key in self.KEYS:
                self.focus_path(stop)
                self.key(key)
                self.require_alive("%s in %s's %s" % (key, where, stop.get("name") or stop.get("class")))
            self.check(bool(self.probe("find " + sheet).get("widgets")), "%s stays open after the keys" % where)
        self.key("Escape")
        self.check(self.wait_for(lambda: not self.probe("find " + sheet).get("widgets"), 3), "Esc closes %s" % where)

    def focus_path(self, stop):
        if stop.get("name"):
            found = self.probe("find " + stop["name"]).get("widgets", [])
            if found:
                w = found[0]
                self.click_at(w["x"] + w["w"] // 2, w["y"] + min(w["h"] // 2, 12))

    def walk_sheets(self):
        self.show_sidebar_item("Live")
        self.walk_sheet("SendView", lambda: self.click("sendToVolca"), "the send sheet")
        self.walk_sheet("CaptureView", lambda: self.click("backUpFromVolca"), "the backup sheet")
        self.show_sidebar_item("All Samples")
        if self.open_menu_item("alt+f", "Import Samples from Folder…"):
            self.settle(1.0)
            modal = self.modal()
            if self.check(bool(modal), "Import Samples from Folder… asks for a folder"):
                self.key("ctrl+a")
                self.type_text(self.scratch)
                self.key("Return")
                self.walk_sheet("FolderImportView", lambda: None, "the folder import sheet")
        else:
            self.check(False, "File ▸ Import Samples from Folder… can be chosen from the keyboard")
        self.close_modals("the folder import")
        if self.open_menu_item("alt+f", "Import Samples…"):
            self.settle(1.0)
            self.check(bool(self.modal()), "Import Samples… asks for files")
            self.close_modals("Import Samples…")

    def walk_return_to_all_samples(self):
        """All Samples is kept while other screens show: each return starts it
        over, and its keys answer as on a fresh screen."""
        self.show_sidebar_item("All Samples")
        self.click("search")
        self.type_text("ki")
        self.click_item("sampleTable", "Kick")
        for other in ("Live", "Drums", "Source Audio"):
            self.show_sidebar_item(other)
            self.show_sidebar_item("All Samples")
            self.require_alive("returning to “All Samples” from “%s”" % other)
            shown = self.probe("value search").get("value")
            self.check(shown == "", "returning from “%s” clears the search (shown: “%s”)" % (other, shown))
            sel = self.probe("selection sampleTable")
            self.check(sel.get("selected") == 0 and sel.get("rows", 0) >= 4,
                       "returning from “%s” shows every sample, none selected (%s)" % (other, sel))
            self.click_item("sampleTable", "Kick")
            self.key("ctrl+a")
            sel = self.probe("selection sampleTable")
            self.check(sel.get("selected") == sel.get("rows") and sel.get("rows", 0) > 0,
                       "Ctrl+A after returning from “%s” selects every row (%s)" % (other, sel))

    def rename_in_inspector(self, old, new):
        """Renames a sample of All Samples through the inspector's name field."""
        self.show_sidebar_item("All Samples")
        self.click_item("sampleTable", old)
        if not self.check(self.wait_for(lambda: self.probe("value name").get("value") == old),
                          "the inspector shows “%s”" % old):
            return False
        self.click("name")
        self.key("ctrl+a")
        self.type_text(new)
        self.key("Return")
        return self.check(self.wait_for(lambda: any(each.get("name") == new
                                                    for each in self.library_document().get("samples", []))),
                          "“%s” is renamed “%s” in the library" % (old, new))

    def walk_browser_after_change(self):
        """The set editor is kept while All Samples renames a sample: shown
        again, its browser at once typed into, blank or not, and chosen from
        lists only samples the library holds, under their names now."""
        self.show_set_editor()
        if not self.rename_in_inspector("Hat", "Zeta"):
            return
        try:
            self.show_set_editor()
            held = len(self.library_document().get("samples", []))
            self.click("browserFilter")
            self.type_text(" ")
            self.require_alive("a blank filter in the browser shown again")
            rows = self.probe("selection browserList").get("rows")
            self.check(self.wait_for(lambda: self.probe("selection browserList").get("rows") == held, 3),
                       "a blank filter lists the %d samples the library holds (%s)" % (held, rows))
            self.key("BackSpace")
            self.type_text("Ze")
            self.check(self.wait_for(lambda: self.probe("selection browserList").get("rows") == 1, 3),
                       "the filter “Ze” lists the renamed sample alone (%s)" % self.probe("selection browserList"))
            self.click_item("browserList", "Zeta")
            self.require_alive("choosing the renamed sample in the browser")
            self.check("error" in self.probe("item browserList Hat"), "the browser lists no “Hat” after the rename")
        finally:
            self.rename_in_inspector("Zeta", "Hat")

    def walk_main_tabs(self):
        for title in ("All Samples", "Source Audio", "Live"):
            self.show_sidebar_item(title)
            self.tab_walk("the “%s” screen" % title)
            self.key("shift+Tab")
            self.require_alive("Shift+Tab on the “%s” screen" % title)

    # --- Quitting during a folder import ----------------------------------------------

    IMPORT_FILES = 300

    def make_wavs(self, folder, prefix):
        os.makedirs(folder)
        for i in range(self.IMPORT_FILES):
            frames = 200 + i
            with wave.open(os.path.join(folder, "%s %03d.wav" % (prefix, i)), "wb") as out:
                out.setnchannels(1)
                out.setsampwidth(2)
                out.setframerate(44100)
                out.writeframes(struct.pack("<%dh" % frames, *((n * 37) % 2000 - 1000 for n in range(frames))))

    def click_close_button(self):
        """Clicks the close button at the right end of the main window's title
        bar, which the window manager draws."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tarnwick$"], env=self.env,
                               check=True, timeout=20, capture_output=True, text=True).stdout.split()
        info = subprocess.run(["xwininfo", "-id", found[0]], env=self.env, check=True, timeout=20,
                              capture_output=True, text=True).stdout
        geometry = {key.strip(): value.strip() for key, _, value in
                    (line.partition(":") for line in info.splitlines()) if value.strip().lstrip("-").isdigit()}
        extents = subprocess.run(["xprop", "-id", found[0], "_NET_FRAME_EXTENTS"], env=self.env, check=True,
                                 timeout=20, capture_output=True, text=True).stdout
        left, right, top, bottom = (int(n) for n in extents.split("=")[1].split(","))
        x = int(geometry["Absolute upper-left X"]) + int(geometry["Width"]) + right - 12
        self.click_at(x, int(geometry["Absolute upper-left Y"]) - top // 2)

    def imported_count(self):
        # "12 of 300 samples"
        words = str(self.probe("value importCount").get("value", "")).split()
        return int(words[0]) if words and words[0].isdigit() else 0

    def quit_during_import(self, road):
        """A folder import of a few hundred files, and a road out while it
        runs: the import stops as its Stop does, the application ends, and
        the import's record lists every sample it added."""
        name = "quit-" + road.replace(" ", "-")
        folder = os.path.join(self.scratch, name)
        self.make_wavs(folder, name)
        if self.app.poll() is not None:
            self.start_app()
        document = self.library_document()
        before = {s["id"] for s in document.get("samples", [])}
        records_before = len(document.get("imports", []))
        self.show_sidebar_item("All Samples")
        if not self.open_menu_item("alt+f", "Import Samples from Folder…"):
            raise Failed("File ▸ Import Samples from Folder… can't be chosen")
        self.settle(1.0)
        self.key("ctrl+a")
        self.type_text(folder)
        self.key("Return")
        if not self.wait_for(lambda: self.probe("find importButton").get("widgets"), 20):
            raise Failed("the folder import shows no Import button")
        self.click("importButton")
        # Past the import's save after its 50th sample, so that the road is
        # taken while nothing is being written.
        if not self.wait_for(lambda: self.imported_count() >= 55, 30):
            raise Failed("the folder import makes no progress")
        if road == "ctrl+q":
            self.key("ctrl+q")
        elif road == "the close button":
            self.click_close_button()
        else:
            self.app.send_signal(signal.SIGTERM)
        try:
            self.app.wait(60)
        except subprocess.TimeoutExpired:
            pass
        ended = self.app.poll() is not None
        self.check(ended, "%s during a folder import ends the application" % road)
        if not ended:
            self.stop_app()
            return
        self.check(self.app.returncode == 0, "%s during a folder import ends with status 0 (%s)"
                   % (road, self.app.returncode))
        document = self.library_document()
        added = {s["id"] for s in document.get("samples", [])} - before
        records = document.get("imports", [])[records_before:]
        self.check(0 < len(added) < self.IMPORT_FILES, "%s stops the folder import early (%d of %d imported)"
                   % (road, len(added), self.IMPORT_FILES))
        self.check(len(records) == 1 and set(records[0].get("sampleIDs", [])) == added
                   and len(records[0]["sampleIDs"]) == len(added),
                   "after %s the import's record lists every sample it added (%d added, records %s)"
                   % (road, len(added), [len(r.get("sampleIDs", [])) for r in records]))
        named = {s.get("fileName") for s in document.get("samples", [])}
        unnamed = set(os.listdir(os.path.join(self.library, "Samples"))) - named
        self.check(not unnamed, "after %s no file in Samples is left that no sample names (%d)" % (road, len(unnamed)))

    # --- A lock that can't be taken --------------------------------------------------

    def start_with_lock_in_the_way(self):
        """A FIFO in the lock file's place: the start neither blocks on it nor
        removes it, it says so and names it, and Return ends it."""
        self.stop_app()
        lock = os.path.join(self.library, ".library.lock")
        if os.path.lexists(lock):
            os.unlink(lock)
        os.mkfifo(lock)
        try:
            if os.path.exists(self.probe_path):
                os.unlink(self.probe_path)
            log = open(os.path.join(self.output, "app.log"), "ab")
            self.app = subprocess.Popen([self.args.app], env=self.env, stdout=log, stderr=subprocess.STDOUT)

            def label(name):
                try:
                    return self.probe("value " + name).get("value")
                except (OSError, ValueError):
                    return None

            said = self.wait_for(lambda: label("qt_msgbox_label") is not None or self.app.poll() is not None, 20)
            self.check(said and label("qt_msgbox_label") == "The library can't be opened: its lock can't be taken.",
                       "a FIFO in the lock's place: the start says its lock can't be taken (%r)"
                       % label("qt_msgbox_label"))
            told = label("qt_msgbox_informativelabel") or ""
            self.check(lock in told and "isn't a regular file" in told,
                       "the start names what is in the lock's place (%r)" % told)
            windows = [w.get("class") for w in self.state().get("windows", [])] if self.app.poll() is None else []
            self.check("QMessageBox" in windows and len(windows) == 1,
                       "only the message shows, no library window (%s)" % windows)
            self.xdo("search", "--sync", "--onlyvisible", "--name", "^Tarnwick$", "windowactivate", "--sync")
            self.key("Return")
            try:
                self.app.wait(10)
            except subprocess.TimeoutExpired:
                pass
            self.check(self.app.poll() == 1, "Return on the message ends the start with status 1 (%s)"
                       % self.app.poll())
            self.check(stat.S_ISFIFO(os.lstat(lock).st_mode), "the FIFO in the lock's place is left as it was")
        finally:
            self.stop_app()
            if os.path.lexists(lock):
                os.unlink(lock)

    def refused_start(self, changes=None):
        """Starts the application beside the one running, with a probe of its
        own (and `changes` to its environment), and reads the message it
        shows; Return on it ends that start. The message's text and
        informative text, and its exit status."""
        env = dict(self.env)
        env.update(changes or {})
        env["TARNWICK_E2E_PROBE"] = self.probe_path + "-second"
        if os.path.exists(env["TARNWICK_E2E_PROBE"]):
            os.unlink(env["TARNWICK_E2E_PROBE"])
        log = open(os.path.join(self.output, "app.log"), "ab")
        second = subprocess.Popen([self.args.app], env=env, stdout=log, stderr=subprocess.STDOUT)

        def label(name):
            try:
                return self._probe("value " + name, env["TARNWICK_E2E_PROBE"]).get("value")
            except (OSError, ValueError):
                return None
        try:
            self.wait_for(lambda: label("qt_msgbox_label") is not None or second.poll() is not None, 20)
            text, told = label("qt_msgbox_label"), label("qt_msgbox_informativelabel") or ""
            if second.poll() is None:
                # The message, not the window of the start holding the library.
                self.xdo("search", "--sync", "--onlyvisible", "--all", "--pid", str(second.pid), "--name", "^Tarnwick$",
                         "windowactivate", "--sync")
                self.key("Return")
            try:
                second.wait(10)
            except subprocess.TimeoutExpired:
                pass
            return text, told, second.poll()
        finally:
            if second.poll() is None:
                second.kill()
                second.wait()

    def library_window_shows(self):
        try:
            return any(w.get("class") != "QMessageBox" for w in self.state().get("windows", []))
        except (OSError, ValueError):
            return False

    def starts_on_a_share(self, locks):
        """Starts of the real application on a stand-in for a network share:
        with "record", one that carries flock out as a record lock owned by
        the open file (NFS, SMB); with "none", one that keeps no locks. A
        start on a fresh folder opens the library, a second start is refused
        with the message, a killed holder's lock is taken over, after a quit
        the next start opens at once; without locks, a lock naming another
        machine refuses the start and names it."""
        where = "on a share with %s locks" % locks
        self.stop_app()
        saved = dict(self.env)
        # A sanitizer's runtime would otherwise refuse to come after the stand-in.
        sanitizer = self.env.get("ASAN_OPTIONS", "")
        self.env.update({"LD_PRELOAD": self.args.preload, "TARNWICK_PLAINFS_LOCKS": locks,
                         "ASAN_OPTIONS": sanitizer + (":" if sanitizer else "") + "verify_asan_link_order=0"})
        lock = os.path.join(self.library, ".library.lock")
        try:
            if os.path.lexists(lock):
                os.unlink(lock)
            self.start_app()
            self.check(self.library_window_shows(), "%s a start on a fresh folder opens the library" % where)
            text, told, status = self.refused_start()
            if locks == "none":
                self.check(text == "The library can't be opened: another Tarnwick may have it open."
                           and lock in told and str(self.app.pid) in told and socket.gethostname() in told,
                           "%s a second start names the lock and its holder (%r, %r)" % (where, text, told))
            else:
                self.check(text == "The library is already open in another Tarnwick window.",
                           "%s a second start is refused (%r)" % (where, text))
            self.check(status == 1, "%s the refused start ends with status 1 (%s)" % (where, status))
            self.app.kill()
            self.app.wait()
            self.start_app()
            self.check(self.library_window_shows(), "%s a killed holder's lock is taken over" % where)
            self.key("ctrl+q")
            try:
                self.app.wait(30)
            except subprocess.TimeoutExpired:
                pass
            self.check(self.app.poll() == 0, "%s Ctrl+Q ends the application (%s)" % (where, self.app.poll()))
            self.start_app()
            self.check(self.library_window_shows(), "%s after a quit the next start opens the library" % where)
            self.stop_app()
            if locks == "none":
                with open(lock, "w") as out:
                    out.write("4242\ntarnwick\nelsewhere.example\n")
                text, told, status = self.refused_start()
                self.check("elsewhere.example" in told and "4242" in told and lock in told,
                           "%s a lock naming another machine refuses the start, named (%r)" % (where, told))
                self.check(status == 1, "%s the refused start ends with status 1 (%s)" % (where, status))
        finally:
            self.stop_app()
            self.env = saved
            if os.path.lexists(lock):
                os.unlink(lock)

    def starts_in_a_sandbox(self):
        """Starts of the real application in a sandbox whose processes have
        ids of their own, where each start has the id the one before it had
        (Flatpak, bubblewrap and containers start it so): after a start there
        is killed, the next one opens the library, on a local disk and on a
        share that carries flock out as a record lock, and a start beside it
        outside the sandbox is refused."""
        self.stop_app()
        lock = os.path.join(self.library, ".library.lock")
        for where, changes in (("on a local disk", {}), ("on a share with record locks", self.on_a_share("record"))):
            where = "in a sandbox %s," % where
            saved = dict(self.env)
            self.env.update(changes)
            try:
                self.leave_lock()
                self.start_app(sandboxed=True)
                if not self.check(self.library_window_shows(), "%s a start on a free library opens it" % where):
                    continue
                os.kill(self.app_pid(), signal.SIGKILL)
                self.app.wait(10)
                self.check(os.path.exists(lock), "%s the killed start leaves its lock behind" % where)
                self.start_app(sandboxed=True)
                try:
                    said = self.probe("value qt_msgbox_informativelabel").get("value")
                except (OSError, ValueError):
                    said = None
                self.check(self.library_window_shows(),
                           "%s after a start is killed the next one opens the library (it says %r)" % (where, said))
                text, told, status = self.refused_start()
                self.check(text == "The library is already open in another Tarnwick window." and status == 1,
                           "%s a start beside it outside the sandbox is refused (%r, %r, %s)"
                           % (where, text, told, status))
            except Failed as failure:
                self.check(False, "%s %s" % (where, failure))
            finally:
                self.stop_app()
                self.env = saved
                self.leave_lock()

    def on_a_share(self, locks, probe=None):
        """The environment of a start on the file-system stand-in: "record",
        "none" or "native" locks, and a look at them that fails
        (probe="nolocks")."""
        # A sanitizer's runtime would otherwise refuse to come after the stand-in.
        sanitizer = self.env.get("ASAN_OPTIONS", "")
        changes = {"LD_PRELOAD": self.args.preload, "TARNWICK_PLAINFS_LOCKS": locks,
                   "ASAN_OPTIONS": sanitizer + (":" if sanitizer else "") + "verify_asan_link_order=0"}
        if probe:
            changes["TARNWICK_PLAINFS_PROBE"] = probe
        return changes

    def ended_holder(self):
        """What a start of this machine that has ended leaves in a lock file:
        its process id, program and host."""
        ended = subprocess.Popen(["/bin/true"])
        ended.wait()
        return "%d\ntarnwick\n%s\n" % (ended.pid, socket.gethostname()), ended.pid

    def opens_with(self, changes, preexec_fn=None):
        """Starts the application with `changes` to its environment: whether
        its library window shows."""
        saved = dict(self.env)
        self.env.update(changes)
        try:
            self.start_app(preexec_fn)
            return self.library_window_shows()
        except Failed:
            return False
        finally:
            self.env = saved

    def leave_lock(self, lock=None, guard=None, age=0):
        """Puts a lock file and its take-over guard in the library folder as a
        killed start leaves them, last changed `age` seconds ago."""
        path = os.path.join(self.library, ".library.lock")
        for name, text in ((path, lock), (path + ".rmlock", guard)):
            if os.path.lexists(name):
                os.unlink(name)
            if text is not None:
                with open(name, "w") as out:
                    out.write(text)
                if age:
                    os.utime(name, (time.time() - age, time.time() - age))

    def starts_after_a_killed_start(self):
        """Where no locks are kept, what a start killed during a take-over (its
        guard) or between making its lock and writing it leaves keeps no start
        out for good: a guard naming a process that has ended goes, and an
        empty guard or lock older than the stale time; one still fresh refuses
        the start naming that file and no process that has ended."""
        self.stop_app()
        lock = os.path.join(self.library, ".library.lock")
        guard = lock + ".rmlock"
        share = self.on_a_share("none")
        left, ended = self.ended_holder()
        cases = [
            ("a fresh guard naming a process that has ended", left, left, 0, None),
            ("an old guard naming a process that has ended", left, left, 60, None),
            ("a fresh empty guard", left, "", 0, guard),
            ("an old empty guard", left, "", 60, None),
            ("a fresh empty lock", "", None, 0, lock),
            ("an old empty lock", "", None, 60, None),
        ]
        try:
            for what, lock_text, guard_text, age, refusing in cases:
                where = "without locks, after a killed start left %s," % what
                self.leave_lock(lock_text, guard_text, age)
                if refusing:
                    text, told, status = self.refused_start(share)
                    self.check(text == "The library can't be opened: another Tarnwick may have it open."
                               and "“%s”" % refusing in told and str(ended) not in told,
                               "%s the start is refused naming that file and no ended process (%r, %r)"
                               % (where, text, told))
                    self.check(status == 1, "%s the refused start ends with status 1 (%s)" % (where, status))
                    continue
                self.check(self.opens_with(share), "%s a start opens the library" % where)
                self.check(not os.path.lexists(guard), "%s the guard is gone" % where)
                self.stop_app()
        finally:
            self.stop_app()
            self.leave_lock()

    def starts_that_disagree_on_locks(self):
        """A start that found no locks (none at all, or a look at them that
        failed once) holds the library: a start that finds locks is refused
        as by any holder, and leaves its lock file alone."""
        self.stop_app()
        lock = os.path.join(self.library, ".library.lock")
        pairs = [
            ("without locks", self.on_a_share("none"), "on a local disk", {}),
            ("without locks", self.on_a_share("none"), "on a share with record locks", self.on_a_share("record")),
            ("on a local disk whose look at the locks failed", self.on_a_share("native", "nolocks"),
             "on a local disk", {}),
            ("on a share whose look at the locks failed", self.on_a_share("record", "nolocks"),
             "on a share with record locks", self.on_a_share("record")),
        ]
        try:
            for held_where, held_env, start_where, start_env in pairs:
                where = "held by a start %s, a start %s" % (held_where, start_where)
                self.leave_lock()
                if not self.check(self.opens_with(held_env), "%s: the first opens the library" % where):
                    continue
                with open(lock) as held:
                    named = held.read()
                text, told, status = self.refused_start(start_env)
                if held_env.get("TARNWICK_PLAINFS_LOCKS") == "none":
                    # A holder that found no locks holds none: no system lock
                    # confirms the refusal, which names the lock and holder.
                    self.check(text == "The library can't be opened: another Tarnwick may have it open."
                               and lock in told and str(self.app.pid) in told,
                               "%s is refused naming the lock and its holder (%r, %r)" % (where, text, told))
                else:
                    self.check(text == "The library is already open in another Tarnwick window.",
                               "%s is refused (%r, %r)" % (where, text, told))
                self.check(status == 1, "%s: the refused start ends with status 1 (%s)" % (where, status))
                with open(lock) as held:
                    self.check(held.read() == named and named.startswith("%d\n" % self.app.pid),
                               "%s leaves the holder's lock file alone" % where)
                self.stop_app()
        finally:
            self.stop_app()
            self.leave_lock()

    def set_read_only(self, folder, read_only):
        """Makes the folder read-only for the application, root or not (root
        passes by permissions, not by the immutable flag)."""
        if os.geteuid() != 0:
            os.chmod(folder, 0o555 if read_only else 0o755)
            return
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            flags = array.array("i", [0])
            fcntl.ioctl(fd, 0x80086601, flags, True)  # FS_IOC_GETFLAGS
            flags[0] = flags[0] | 0x10 if read_only else flags[0] & ~0x10  # FS_IMMUTABLE_FL
            fcntl.ioctl(fd, 0x40086602, flags, True)  # FS_IOC_SETFLAGS
        finally:
            os.close(fd)

    @staticmethod
    def full_disk():
        """In the started application: files it writes can't grow, as on a
        full disk."""
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))

    def starts_where_the_folder_cant_be_written(self):
        """A lock left by a killed start in a read-only folder or on a full
        disk, where no process holds it: the library opens read-only and the
        banner says why, as it does without a lock."""
        self.stop_app()
        lock = os.path.join(self.library, ".library.lock")
        left, _ = self.ended_holder()
        cases = [
            ("in a read-only folder", "on a local disk", {}, left),
            ("in a read-only folder", "without locks", self.on_a_share("none"), left),
            ("in a read-only folder", "on a local disk", {}, None),
            ("on a full disk", "on a local disk", {}, left),
            ("on a full disk", "without locks", self.on_a_share("none"), left),
        ]
        try:
            for why, fs, env, lock_text in cases:
                where = "%s %s with %s," % (why, fs, "a lock left by a killed start" if lock_text else "no lock")
                self.leave_lock(lock_text)
                read_only = why == "in a read-only folder"
                if read_only:
                    self.set_read_only(self.library, True)
                try:
                    opened = self.check(self.opens_with(env, None if read_only else self.full_disk),
                                        "%s the library opens" % where)
                    banner = ""
                    if opened:
                        self.wait_for(lambda: self.probe("find loadErrorBanner").get("widgets"), 10)
                        banner = self.probe("value loadErrorBanner").get("value") or ""
                    self.check(banner.startswith("The library folder can't be written, so changes won't be saved"),
                               "%s the banner says the folder can't be written, and why (%r)" % (where, banner))
                    self.stop_app()
                    self.check(lock_text is None or open(lock).read() == lock_text,
                               "%s the lock file is left as it was" % where)
                finally:
                    self.stop_app()
                    if read_only:
                        self.set_read_only(self.library, False)
        finally:
            self.stop_app()
            self.leave_lock()

    def quit_past_the_note(self, put):
        """Something put where the quitting note goes while the application
        runs (a link to the library's document, a link to a file elsewhere,
        a FIFO): Ctrl+Q ends the application, and neither the document nor
        the file elsewhere changes."""
        note = os.path.join(self.library, ".library.lock.quitting")
        document = os.path.join(self.library, "library.json")
        elsewhere = os.path.join(self.scratch, "letter.txt")
        with open(elsewhere, "w") as out:
            out.write("Dear user, this is yours.\n")
        if self.app.poll() is not None:
            self.start_app()
        self.settle(1.0)
        before = self.library_digest()
        if os.path.lexists(note):
            os.unlink(note)
        if put == "fifo":
            os.mkfifo(note)
        else:
            os.symlink(document if put == "document" else elsewhere, note)
        try:
            self.key("ctrl+q")
            try:
                self.app.wait(30)
            except subprocess.TimeoutExpired:
                pass
            self.check(self.app.poll() == 0, "with %s in the quitting note's place Ctrl+Q ends the application (%s)"
                       % (put, self.app.poll()))
            if self.app.poll() is None:
                self.app.kill()
                self.app.wait()
            self.check(self.library_digest() == before, "with %s in the quitting note's place the library file "
                       "is unchanged" % put)
            with open(elsewhere) as kept:
                self.check(kept.read() == "Dear user, this is yours.\n",
                           "with %s in the quitting note's place the file elsewhere is unchanged" % put)
        finally:
            if os.path.lexists(note):
                os.unlink(note)

    # --- Quitting during a set import -------------------------------------------------

    SET_FILES = 100

    def make_set_folder(self, folder, name):
        """An exported set folder: a manifest naming no slot, and WAVs of a
        few seconds that each become a sample of the import."""
        os.makedirs(folder)
        manifest = {"format": "volca-sample-set", "version": 1, "name": name,
                    "exported": "2026-01-01T12:00:00Z", "samples": [], "slots": []}
        with open(os.path.join(folder, "volca-set.json"), "w", encoding="utf-8") as out:
            json.dump(manifest, out)
        # Long enough that the import still runs when the quit is asked.
        frames = 96000 * 10
        body = struct.pack("<%dh" % (frames * 2), *((n * 53) % 4000 - 2000 for n in range(frames * 2)))
        for i in range(self.SET_FILES):
            with wave.open(os.path.join(folder, "Tone %03d.wav" % i), "wb") as out:
                out.setnchannels(2)
                out.setsampwidth(2)
                out.setframerate(96000)
                out.writeframes(body)

    def quit_during_set_import(self):
        """A set import, and Ctrl+Q while it runs: the window shows the
        import's progress, then says that it quits when the import ends,
        stays up until then, and the application ends with the set in the
        library."""
        name = "E2E Quit Set"
        folder = os.path.join(self.scratch, "quit-set")
        self.make_set_folder(folder, name)
        if self.app.poll() is not None:
            self.start_app()
        self.show_sidebar_item("All Samples")
        if not self.open_menu_item("alt+f", "Import Set Folder…"):
            raise Failed("File ▸ Import Set Folder… can't be chosen")
        self.settle(1.0)
        self.key("ctrl+a")
        self.type_text(folder)
        self.key("Return")
        progress = lambda: str(self.probe("value setImportNote").get("value", ""))
        shown = self.wait_for(lambda: self.probe("find setImportNote").get("widgets")
                              and progress().startswith("Importing the set “quit-set”…"), 20)
        self.check(shown, "a set import shows its progress in the window (%r)" % progress())
        if os.environ.get("TARNWICK_E2E_TRACE"):
            print("the set import's progress: %s" % progress(), flush=True)
        self.key("ctrl+q")
        asked = time.time()

        def note():
            # The application may have ended meanwhile.
            try:
                if not self.probe("find quitNote").get("widgets"):
                    return ""
                return str(self.probe("value quitNote").get("value", ""))
            except (OSError, ValueError):
                return "(ended)"
        said = self.wait_for(lambda: note() in ("Quitting when the set import ends…", "(ended)"), 5) \
            and note() == "Quitting when the set import ends…"
        self.check(said, "Ctrl+Q during a set import says the application quits when it ends (%r)" % note())
        if said:
            self.check(bool(self.probe("find setImportNote").get("widgets")),
                       "the set import's progress stays in view while the quit waits")
            self.screenshot_as("quit-note")
        try:
            self.app.wait(60)
        except subprocess.TimeoutExpired:
            pass
        ended = self.app.poll() is not None
        if os.environ.get("TARNWICK_E2E_TRACE"):
            print("the set import's quit took %.1f s" % (time.time() - asked), flush=True)
        self.check(ended, "Ctrl+Q during a set import ends the application once the import is done")
        if not ended:
            self.stop_app()
            return
        self.check(self.app.returncode == 0, "Ctrl+Q during a set import ends with status 0 (%s)" % self.app.returncode)
        document = self.library_document()
        sets = [s for s in document.get("sets", []) if s.get("name") == name]
        records = [r for r in document.get("imports", []) if r.get("setID") in {s.get("id") for s in sets}]
        self.check(len(sets) == 1 and len(records) == 1 and len(records[0].get("sampleIDs", [])) == self.SET_FILES,
                   "after Ctrl+Q the set import is whole in the library (%d sets, records %s)"
                   % (len(sets), [len(r.get("sampleIDs", [])) for r in records]))

    # --- Sheets as they open: their focus, their rows, their room ------------------------

    def restart_app(self, changes):
        """Quits the application and starts it again with these changes to
        its environment (a value of None removes the name)."""
        self.stop_app()
        for name, value in changes.items():
            if value is None:
                self.env.pop(name, None)
            else:
                self.env[name] = value
        self.start_app()
        self.settle(1.0)
        self.close_modals("the restart")

    def wheel_at_opening(self, sheet, where, scale=1, moment="opens"):
        """Right after `sheet` opens (or after another `moment`): the focus is
        on no picker, and a notch each way over every picker in view, the
        focused one included, leaves it as it was."""
        # Checked after the notches: a failure's screenshot may take the
        # window's focus away, and with it the focused picker's wheel.
        focus = self.focus()
        pickers = self.probe("widgets %s %s" % (sheet, self.PICKERS)).get("widgets", [])
        turned = 0
        for picker in pickers:
            name = picker.get("name")
            seen = picker.get("seen") or [0, 0, 0, 0]
            if not name or not picker.get("enabled") or seen[2] <= 0 or seen[3] <= 0:
                continue
            before = self.probe("value " + name).get("value")
            if os.environ.get("TARNWICK_E2E_TRACE"):
                print("a notch over %s (%s) at %s" % (name, before, seen), flush=True)
            self.xdo("mousemove", str((seen[0] + seen[2] // 2) * scale), str((seen[1] + seen[3] // 2) * scale))
            # The pointer is over the sheet before the wheel turns: a notch
            # sent at once may reach the window the pointer came from.
            self.settle(0.3)
            after = self.notch_both_ways(name, before)
            self.check(after == before, "a notch over %s right after %s %s leaves it at “%s” (now “%s”)"
                       % (name, where, moment, before, after))
            turned += 1
        self.check(not focus.get("picker"), "%s %s with the focus off its pickers (focused: %s “%s”)"
                   % (where, moment, focus.get("class"), focus.get("name")))
        return turned

    def focus_after(self, sheet, where, moment, expected):
        """After a phase of `sheet` changed: the focus is on that phase's
        main button, and the wheel turns no picker."""
        focus = self.focus()
        self.check(focus.get("name") == expected, "%s %s has the focus on %s (focused: %s “%s”)"
                   % (where, moment, expected, focus.get("class"), focus.get("name")))
        self.wheel_at_opening(sheet, where, moment=moment)
        return focus.get("name") == expected

    def tab_to(self, name, limit=40):
        """Presses Tab until the focus is on the control named so."""
        for _ in range(limit):
            if self.focus().get("name") == name:
                return True
            self.key("Tab")
        return self.check(self.focus().get("name") == name, "Tab reaches %s" % name)

    def notch_both_ways(self, name, before):
        """One wheel notch down and one up over the picker under the pointer,
        stopping at the first that changes it; its value after them. At
        either end of its range one of them would change it."""
        after = before
        for button in ("5", "4"):
            self.xdo("click", button)
            self.settle(0.2)
            self.require_alive("the wheel over %s" % name)
            after = self.probe("value " + name).get("value")
            if os.environ.get("TARNWICK_E2E_TRACE"):
                print("  button %s: %s" % (button, after), flush=True)
            if after != before:
                break
        return after

    def open_and_wheel(self, sheet, opener, where, ready=None):
        opener()
        if not self.check(self.wait_for(lambda: self.probe("find " + (ready or sheet)).get("widgets"), 10),
                          "%s opens" % where):
            return
        self.settle(0.5)
        self.check(self.wheel_at_opening(sheet, where) > 0 or sheet == "SendView",
                   "%s shows a picker to turn the wheel over" % where)
        self.key("Escape")
        self.check(self.wait_for(lambda: not self.probe("find " + sheet).get("widgets"), 3), "Esc closes %s" % where)

    def choose_import_folder(self):
        if not self.open_menu_item("alt+f", "Import Samples from Folder…"):
            self.check(False, "File ▸ Import Samples from Folder… can be chosen from the keyboard")
            return
        self.settle(1.0)
        if self.check(bool(self.modal()), "Import Samples from Folder… asks for a folder"):
            self.key("ctrl+a")
            self.type_text(self.scratch)
            self.key("Return")

    def show_set_editor(self, click=None):
        """Shows the set “Live”; a second click where the first only
        brought the window forward."""
        click = click or self.show_sidebar_item
        shown = lambda: self.probe("find sendToVolca").get("widgets")
        for _ in range(2):
            click("Live")
            if self.wait_for(shown, 3):
                return
        self.check(shown(), "the set editor shows")

    def walk_sheet_openings(self):
        """Every sheet opens with its focus where the wheel changes nothing."""
        self.show_set_editor()
        self.open_and_wheel("SendView", lambda: self.click("sendToVolca"), "the send sheet")
        self.open_and_wheel("CaptureView", lambda: self.click("backUpFromVolca"), "the backup sheet")
        self.show_sidebar_item("All Samples")
        self.open_and_wheel("FolderImportView", self.choose_import_folder, "the folder import sheet",
                            ready="FolderImportReview")
        self.close_modals("the folder import")
        self.open_and_wheel("audioImporter", lambda: self.open_menu_item("alt+f", "Import Samples…"),
                            "Import Samples…")
        self.close_modals("Import Samples…")

    def walk_send_on_jack(self):
        """With the test JACK server's devices: the send and backup sheets
        open with their focus off their pickers, every phase of a send and of
        a capture hands the focus to its main button, and a send to its end
        still shows every row of the slot list in full."""
        server = os.environ.get("JACK_DEFAULT_SERVER", "")
        if not server or server == self.env.get("JACK_DEFAULT_SERVER"):
            self.check(os.environ.get("TARNWICK_TEST_SERVERS") != "1", "the JACK test server is named for the send")
            return
        quiet = self.env.get("JACK_DEFAULT_SERVER")
        self.restart_app({"JACK_DEFAULT_SERVER": server})
        try:
            self.show_set_editor()
            self.open_and_wheel("SendView", lambda: self.click("sendToVolca"), "the send sheet with devices")
            self.open_and_wheel("CaptureView", lambda: self.click("backUpFromVolca"), "the backup sheet with devices")
            self.walk_send_keys()
            self.close_modals("the send")
            self.walk_backup_keys()
        finally:
            self.close_modals("the send and the backup")
            self.restart_app({"JACK_DEFAULT_SERVER": quiet})

    def walk_send_keys(self):
        """A send by keys alone: each phase hands the focus to its main
        button."""
        self.click("sendToVolca")
        if not self.check(self.wait_for(lambda: self.probe("find SendView").get("widgets")), "the send sheet opens"):
            return
        self.settle(0.5)
        # The sheet opens on the first slot's check box, its row ringed.
        self.screenshot_as("send-opened")
        self.check_slot_ring("when the send sheet opens")
        if not self.tab_to("prepareButton"):
            return
        self.key("space")
        if not self.check(self.wait_for(lambda: self.probe("find sendButton").get("widgets"), 30),
                          "Prepare Transfer prepares the send"):
            return
        self.check(self.wait_for(lambda: self.widget("sendButton").get("enabled"), 10),
                   "the send finds the JACK server's output")
        self.settle(0.5)
        self.screenshot_as("send-prepared")
        if not self.focus_after("SendView", "the send sheet", "after Prepare Transfer", "sendButton"):
            self.click("sendButton")
        else:
            self.key("space")
        self.check(self.wait_for(lambda: self.modal().get("name") == "sendConfirmation", 5), "sending asks first")
        self.check_dialog_place("the send confirmation", over=self.widget("SendView").get("title", "Send to Volca"),
                                name="sendConfirmation")
        self.key("Return")
        if self.wait_for(lambda: self.probe("find stopButton").get("widgets"), 10):
            focus = self.focus()
            self.check(focus.get("name") == "stopButton", "the send sheet while sending has the focus on Stop "
                       "(focused: %s “%s”)" % (focus.get("class"), focus.get("name")))
        finished = self.wait_for(lambda: self.probe("find sendAgain").get("widgets"), 120)
        if not self.check(finished, "the send into the JACK test server finishes"):
            return
        self.settle(0.5)
        # The list is at the top of the sheet: the wheel over the sheet's
        # margin, beside its sections, scrolls back there.
        sheet = self.widget("SendView")
        self.xdo("mousemove", str(sheet["x"] + 8), str(sheet["y"] + sheet["h"] // 2))
        self.xdo("click", "--repeat", "10", "--delay", "30", "4")
        self.settle(0.3)
        rows = self.probe("widgets slotList QCheckBox").get("widgets", [])
        self.check(len(rows) == 5, "after the send the list has a row for each of the 5 filled slots (%d)"
                   % len(rows))
        for each in self.probe("widgets slotList QCheckBox,QLabel").get("widgets", []):
            whole = [each["x"], each["y"], each["w"], each["h"]]
            self.check(each["h"] > 0 and each.get("seen") == whole,
                       "after the send “%s” (%s) shows in full: %s of %s"
                       % (each.get("name") or "", each.get("class"), each.get("seen"), whole))
        self.screenshot_as("send-finished")
        focus = self.focus()
        self.check(focus.get("name") == "sendAgain", "the send sheet once finished has the focus on Send Again "
                   "(focused: %s “%s”)" % (focus.get("class"), focus.get("name")))

    def check_slot_ring(self, when):
        """The focused slot row shows its ring: one ring is up, around the row
        of the focused check box, and its edge stands out from the ground
        beside the row."""
        rings = self.probe("widgets slotList tarnwick::gui::FocusRing").get("widgets", [])
        focus = self.focus()
        if not self.check(len(rings) == 1 and focus.get("class") == "QCheckBox",
                          "%s one slot row shows a ring around the focused box (%d rings, focus on %s)"
                          % (when, len(rings), focus.get("class"))):
            return
        ring = rings[0]
        self.check(ring["x"] <= focus["x"] and ring["y"] <= focus["y"]
                   and focus["x"] + focus["w"] <= ring["x"] + ring["w"]
                   and focus["y"] + focus["h"] <= ring["y"] + ring["h"],
                   "%s the ring %s goes round the focused box %s" % (when, ring, focus))
        path = os.path.join(self.output, "ring.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        middle = ring["y"] + ring["h"] // 2
        edge = self.pixel(path, ring["x"] + 1, middle)
        ground = self.pixel(path, ring["x"] - 3, middle)
        self.check(edge is not None and ground is not None and sum(abs(a - b) for a, b in zip(edge, ground)) >= 90,
                   "%s the ring's edge stands out from the ground (%s on %s)" % (when, edge, ground))
        os.remove(path)

    def walk_backup_keys(self):
        """A capture from the JACK test server's input by keys alone: Capture
        hands the focus to Cancel, Cancel to the capture button, and the
        wheel turns no picker after either."""
        self.click("backUpFromVolca")
        if not self.check(self.wait_for(lambda: self.probe("find CaptureView").get("widgets")),
                          "the backup sheet opens"):
            return
        self.settle(0.5)
        focus = self.focus()
        if not self.check(focus.get("name") == "captureButton", "the backup sheet opens on its capture button "
                          "(focused: %s “%s”)" % (focus.get("class"), focus.get("name"))):
            return
        self.key("space")
        # The recording page's status line says what the capture waits for;
        # with no trigger it waits 30 s for a sound that never comes.
        if not self.check(self.wait_for(lambda: self.probe("find status").get("widgets"), 10),
                          "Capture starts a capture from the JACK test server"):
            return
        self.settle(0.5)
        self.screenshot_as("backup-capturing")
        if self.focus_after("CaptureView", "the backup sheet", "after Capture", "cancelCapture"):
            self.key("space")
        else:
            self.click("cancelCapture")
        if not self.check(self.wait_for(lambda: self.probe("find captureButton").get("widgets"), 5),
                          "Cancel ends the capture"):
            return
        self.settle(0.5)
        self.screenshot_as("backup-cancelled")
        self.focus_after("CaptureView", "the backup sheet", "after Cancel", "captureButton")
        self.key("Escape")
        self.check(self.wait_for(lambda: not self.probe("find CaptureView").get("widgets"), 3),
                   "Esc closes the backup sheet")

    def screenshot_as(self, label):
        """A picture of the display to look at, kept when
        TARNWICK_E2E_SHOTS is set."""
        if not os.environ.get("TARNWICK_E2E_SHOTS"):
            return
        path = os.path.join(self.output, "look-%s.png" % label)
        subprocess.run(["import", "-window", "root", path], env=self.env, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_display(self, size):
        """A display of its own with a window manager; returns its name and
        the process ids to stop."""
        pids = []
        log = open(os.path.join(self.output, "display-%s.log" % size), "ab")
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24", "-nolisten", "tcp"],
                                pass_fds=(write,), stdout=log, stderr=subprocess.STDOUT)
        os.close(write)
        pids.append(xvfb)
        number = b""
        deadline = time.time() + 10
        while time.time() < deadline and not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            self.stop_processes(pids)
            raise Failed("the %s display did not start" % size)
        display = ":" + number.decode().strip()
        env = dict(self.env, DISPLAY=display)
        pids.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=log, stderr=subprocess.STDOUT))
        deadline = time.time() + 10
        while time.time() < deadline:
            probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                                   text=True)
            if "window id" in probe.stdout:
                return display, pids
            time.sleep(0.1)
        self.stop_processes(pids)
        raise Failed("no window manager on the %s display" % size)

    @staticmethod
    def stop_processes(processes):
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def x_numbers(self, *words):
        out = subprocess.run(list(words), env=self.env, capture_output=True, text=True, timeout=20).stdout
        return [int(n) for n in out.split("=", 1)[-1].replace(",", " ").split() if n.lstrip("-").isdigit()]

    def x_frame(self, title):
        """The frame of the window titled so as the X server has it: its
        client area with the window manager's borders around it."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title], env=self.env,
                               capture_output=True, text=True, timeout=20).stdout.split()
        if not found:
            return None
        window = found[-1]
        info = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True, text=True,
                              timeout=20).stdout
        fields = {}
        for line in info.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                fields[key] = value.strip()
        x, y = int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])
        w, h = int(fields["Width"]), int(fields["Height"])
        left, right, top, bottom = (self.x_numbers("xprop", "-id", window, "_NET_FRAME_EXTENTS") + [0] * 4)[:4]
        return [x - left, y - top, w + left + right, h + top + bottom]

    def scaled_click(self, rect, scale):
        self.click_at((rect["x"] + min(rect["w"] // 2, 40)) * scale, (rect["y"] + rect["h"] // 2) * scale)

    def check_sheet_room(self, where, scale, ready=None):
        """The sheet up now lies inside the screen's work area, frame and
        all, once the window manager has framed it."""
        if not self.check(self.wait_for(lambda: bool(self.modal()) and (
                not ready or self.probe("find " + ready).get("widgets")), 10), "%s opens" % where):
            return
        self.settle(1.0)
        modal = self.modal()
        area = self.x_numbers("xprop", "-root", "_NET_WORKAREA")[:4]
        frame = self.x_frame(modal.get("title", ""))
        if self.check(frame is not None and len(area) == 4, "%s is found on the display (%s)" % (where, modal)):
            inside = (frame[0] >= area[0] and frame[1] >= area[1] and frame[0] + frame[2] <= area[0] + area[2]
                      and frame[1] + frame[3] <= area[1] + area[3])
            self.check(inside, "at scale %d on %dx%d %s lies inside the work area %s, frame included (frame %s)"
                       % (scale, area[2], area[3], where, area, frame))
        self.screenshot_as("scale%d-%s" % (scale, modal.get("name") or "sheet"))

    def walk_small_screen(self):
        """A 2560x1440 display at scale 2 (1280x720 logical, as a laptop's):
        every sheet opens inside it, frame and all."""
        display, servers = self.start_display("2560x1440")
        before = {name: self.env.get(name) for name in ("DISPLAY", "QT_SCALE_FACTOR")}
        scale = 2
        try:
            self.restart_app({"DISPLAY": display, "QT_SCALE_FACTOR": str(scale)})
            self.screenshot_as("scale2-window")

            def sidebar(text):
                rect = self.probe("item sidebar %s" % text)
                if "error" in rect:
                    raise Failed("no item “%s” shown in the sidebar" % text)
                self.scaled_click(rect, scale)

            def button(name):
                self.scaled_click(self.widget(name), scale)

            self.show_set_editor(sidebar)
            for name, where in (("sendToVolca", "the send sheet"), ("backUpFromVolca", "the backup sheet")):
                button(name)
                self.check_sheet_room(where, scale)
                self.close_modals(where)
            sidebar("All Samples")
            if self.open_menu_item("alt+f", "Import Samples from Folder…"):
                self.check_sheet_room("the folder chooser", scale)
                self.key("ctrl+a")
                self.type_text(self.scratch)
                self.key("Return")
                self.check_sheet_room("the folder import sheet", scale, ready="FolderImportReview")
            self.close_modals("the folder import")
            if self.open_menu_item("alt+f", "Import Samples…"):
                self.check_sheet_room("Import Samples…", scale)
            self.close_modals("Import Samples…")
        finally:
            self.stop_app()
            self.stop_processes(servers)
            self.restart_app(before)

    # --- Where dialogs open ----------------------------------------------------------------

    def x_frame_of(self, title):
        """The frame of the window whose title the platform wrote for `title`
        (the application's name after it)."""
        return self.x_frame("%s( — Tarnwick)?" % re.escape(title))

    def title_width(self, title):
        """The width the window manager's title font (openbox's default
        theme: sans, bold, 8 points) takes for `title`."""
        out = subprocess.run(["convert", "-density", "96", "-font", "DejaVu-Sans-Bold", "-pointsize", "8",
                              "label:" + title, "-format", "%w", "info:"], capture_output=True, text=True,
                             timeout=20).stdout.strip()
        return int(out) if out.isdigit() else 0

    def check_dialog_place(self, where, over="Tarnwick", name=None):
        """The dialog up now opens centred over the window titled `over`,
        inside the work area, frame and all, and wide enough for the window
        manager to show its whole title."""
        if not self.check(self.wait_for(lambda: bool(self.modal()) and (not name or self.modal().get("name") == name),
                                        10), "%s opens" % where):
            return
        self.settle(1.0)
        modal = self.modal()
        title = modal.get("title", "")
        area = self.x_numbers("xprop", "-root", "_NET_WORKAREA")[:4]

        # The window manager may still be placing the dialog or its window
        # when the first reading is taken: the frames are read again until
        # the two are centred or a few seconds have gone.
        def offset():
            frame, asker = self.x_frame_of(title), self.x_frame_of(over)
            if frame is None or asker is None:
                return frame, asker, None, None
            return (frame, asker, (frame[0] + frame[2] / 2) - (asker[0] + asker[2] / 2),
                    (frame[1] + frame[3] / 2) - (asker[1] + asker[3] / 2))

        reading = [offset()]

        def centred():
            reading[0] = offset()
            dx, dy = reading[0][2], reading[0][3]
            return dx is not None and abs(dx) <= 16 and abs(dy) <= 40

        self.wait_for(centred, 5)
        frame, asker, dx, dy = reading[0]
        if not self.check(frame is not None and asker is not None and len(area) == 4,
                          "%s and “%s” are found on the display (%s)" % (where, over, modal)):
            return
        self.check(abs(dx) <= 16 and abs(dy) <= 40,
                   "%s opens centred over “%s” (frame %s over %s: off by %d, %d)" % (where, over, frame, asker, dx, dy))
        inside = (frame[0] >= area[0] and frame[1] >= area[1] and frame[0] + frame[2] <= area[0] + area[2]
                  and frame[1] + frame[3] <= area[1] + area[3])
        self.check(inside, "%s lies inside the work area %s (frame %s)" % (where, area, frame))
        shown = title + " — Tarnwick"
        # The title between the window's symbol and its three buttons.
        needed = self.title_width(shown) + 4 * 18 + 8
        self.check(frame[2] >= min(needed, area[2]), "%s is wide enough for its title “%s” (%d of %d px)"
                   % (where, shown, frame[2], needed))
        self.screenshot_as("dialog-%s" % (modal.get("name") or title))

    def walk_dialog_places(self):
        """Every alert and small dialog opens over the window that asked."""
        # The window away from the screen's middle, as a user leaves it.
        self.xdo("search", "--onlyvisible", "--name", "^Tarnwick$", "windowsize", "1100", "720",
                 "windowmove", "420", "200")
        self.settle(0.5)
        self.show_sidebar_item("All Samples")
        self.click_item("sampleTable", "Kick")
        self.key("Delete")
        self.check_dialog_place("the delete confirmation", name="deleteDialog")
        self.close_modals("the delete confirmation")
        buttons = [w for w in self.probe("widgets foldersHeader QAbstractButton").get("widgets", [])]
        if self.check(bool(buttons), "the Folders header has a New Folder button"):
            self.click_at(buttons[0]["x"] + buttons[0]["w"] // 2, buttons[0]["y"] + buttons[0]["h"] // 2)
            self.check_dialog_place("New Folder")
            self.close_modals("New Folder")
        broken = os.path.join(self.scratch, "broken.wav")
        with open(broken, "wb") as out:
            out.write(b"not audio at all")
        if self.open_menu_item("alt+f", "Import Samples…"):
            self.settle(1.0)
            self.check_dialog_place("Import Samples…")
            self.key("ctrl+a")
            self.type_text(broken)
            self.key("Return")
            self.check_dialog_place("“Some files couldn't be imported”", name="importErrorsAlert")
        self.close_modals("the import errors")
        if self.open_menu_item("alt+f", "Export Library…"):
            self.check_dialog_place("Export Library…")
        self.close_modals("Export Library…")
        self.walk_new_sample_place()
        self.walk_offer_place()

    def walk_new_sample_place(self):
        self.show_sidebar_item("Source Audio")
        self.click_item("sourceTable", "Take", repeat=2)
        if not self.check(self.wait_for(lambda: self.probe("find mainWaveform").get("widgets")),
                          "a double-click on a recording opens the source editor"):
            return
        self.settle(0.5)
        wave = self.widget("mainWaveform")
        y = wave["y"] + wave["h"] // 2
        self.xdo("mousemove", str(wave["x"] + wave["w"] // 5), str(y))
        self.xdo("mousedown", "1")
        for step in range(1, 6):
            self.xdo("mousemove", str(wave["x"] + wave["w"] // 5 + step * wave["w"] // 10), str(y))
            time.sleep(0.05)
        self.xdo("mouseup", "1")
        self.settle(0.3)
        if self.check(self.wait_for(lambda: self.widget("create").get("enabled"), 3),
                      "a drag over the recording selects a part to cut"):
            self.click("create")
            self.check_dialog_place("New Sample from Selection")
        self.close_modals("New Sample from Selection")

    def walk_offer_place(self):
        """The first start on an empty library offers to bring an earlier one
        over, centred over the new window."""
        before = {name: self.env.get(name) for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME")}
        fresh = os.path.join(self.home, "fresh")
        self.stop_app()
        self.env["XDG_DATA_HOME"] = os.path.join(fresh, "data")
        self.env["XDG_CONFIG_HOME"] = os.path.join(fresh, "config")
        try:
            self.start_app()
            self.check_dialog_place("“Bring Over Your Library?”", name="previousLibraryOffer")
            self.close_modals("the offer")
        finally:
            self.restart_app(before)

    # --- Under the desktop's font -----------------------------------------------------------

    def check_inspector_fits(self, where, roomy):
        """With a sample selected, every control of the inspector shows whole
        from left to right inside its column and the window; where the window
        is `roomy` the table needs no sideways scrolling either."""
        self.show_sidebar_item("All Samples")
        # Imported with a pack of a long name.
        self.click_item("sampleTable", "Hat")
        self.settle(0.5)
        column = self.widget("inspectorColumn")
        window = self.x_frame("Tarnwick")
        shown = [w for w in self.probe("widgets inspectorColumn QWidget").get("widgets", [])
                 if w.get("seen") and w["seen"][3] > 0 and w["w"] > 0]
        self.check(len(shown) > 10, "%s the inspector shows the sample (%d controls)" % (where, len(shown)))
        right = column["x"] + column["w"]
        for each in shown:
            whole = each["seen"][0] == each["x"] and each["seen"][2] == each["w"]
            self.check(whole and each["x"] + each["w"] <= right,
                       "%s the inspector's %s “%s” shows whole across its column (%s of %s, column ends at %d)"
                       % (where, each.get("class"), each.get("name"), each["seen"], [each["x"], each["y"], each["w"],
                                                                                   each["h"]], right))
        if window:
            self.check(right <= window[0] + window[2], "%s the inspector's column ends inside the window (%d, %s)"
                       % (where, right, window))
        bars = [b for b in self.probe("widgets sampleTable QScrollBar").get("widgets", []) if b["w"] > b["h"]]
        self.check(not roomy or not bars, "%s the sample table needs no sideways scrolling (%s)" % (where, bars))
        self.screenshot_as("font-" + where.replace(" ", "-"))

    def check_columns_whole(self, where, table, titles):
        """The table named so shows every column without sideways scrolling,
        and the cells and titles of the columns of these titles whole."""
        found = self.probe("columns " + table)
        if not self.check("columns" in found, "%s the table %s is shown (%s)" % (where, table, found)):
            return
        self.check(not found["scrolls"], "%s the table %s needs no sideways scrolling" % (where, table))
        for column in found["columns"]:
            self.check(column["at"] >= 0 and column["at"] + column["w"] <= found["room"],
                       "%s the column “%s” of %s is in view (%d to %d of %d px)"
                       % (where, column["title"], table, column["at"], column["at"] + column["w"], found["room"]))
            if column["title"] in titles:
                self.check(column["cells"] <= column["w"] and column["heading"] <= column["w"],
                           "%s the column “%s” of %s shows its texts and title whole (%d px; they need %d and %d)"
                           % (where, column["title"], table, column["w"], column["cells"], column["heading"]))

    def check_inspector_texts(self, where, row, cut=()):
        """With the sample of this row selected, the inspector shows every
        label and value whole but the texts of `cut`, too long for its widest,
        for which it doesn't take the table's room."""
        self.show_sidebar_item("All Samples")
        self.click_item("sampleTable", row)
        self.settle(0.5)
        column = self.widget("inspectorColumn")
        labels = self.probe("widgets inspectorColumn tarnwick::gui::ElidedLabel").get("widgets", [])
        self.check(len(labels) > 6, "%s the inspector shows “%s” (%d labels)" % (where, row, len(labels)))
        for label in labels:
            self.check(not label.get("elided") or label.get("full") in cut,
                       "%s the inspector shows “%s” of “%s” whole (%d px wide of its widest %d)"
                       % (where, label.get("full"), row, column["w"], column["maxw"]))
        self.check(column["w"] < column["maxw"], "%s for “%s” the inspector takes less than its widest (%d of %d px)"
                   % (where, row, column["w"], column["maxw"]))

    def ctrl_click_item(self, view, text):
        """Adds the item to the view's selection, or takes it out."""
        rect = self.probe("item %s %s" % (view, text))
        if "error" in rect:
            raise Failed("no item “%s” shown in %s" % (text, view))
        self.xdo("mousemove", str(rect["x"] + min(rect["w"] // 2, 40)), str(rect["y"] + rect["h"] // 2))
        self.xdo("keydown", "ctrl")
        try:
            self.xdo("click", "1")
        finally:
            self.xdo("keyup", "ctrl")
        self.settle(0.3)

    def table_edges(self):
        """Where each column of the sample table starts and how wide it is, the
        table's room and the inspector's width."""
        found = self.probe("columns sampleTable")
        return ([(column["at"], column["w"]) for column in found.get("columns", [])], found.get("room"),
                self.widget("inspectorColumn")["w"])

    def check_selections_keep_columns(self, where, roomy):
        """Going from nothing selected to a sample, a cut sample, two samples of
        one folder and back to nothing moves none of the sample table's
        columns; where the window is `roomy` the inspector shows the folder of
        the two whole."""
        self.show_sidebar_item("All Samples")
        self.click_item("sampleTable", "Kick")
        self.ctrl_click_item("sampleTable", "Kick")
        self.settle(0.5)
        self.check(self.probe("selection sampleTable").get("selected") == 0, "%s nothing is selected" % where)
        before = self.table_edges()
        steps = [("a sample", lambda: self.click_item("sampleTable", "Kick")),
                 ("a cut sample", lambda: self.click_item("sampleTable", "Take Cut")),
                 ("two samples of one folder", lambda: self.ctrl_click_item("sampleTable", "Clap")),
                 ("one sample of the two", lambda: self.ctrl_click_item("sampleTable", "Take Cut")),
                 ("nothing", lambda: self.ctrl_click_item("sampleTable", "Clap"))]
        for what, step in steps:
            step()
            self.settle(0.5)
            if what == "two samples of one folder" and roomy:
                picker = self.probe("value folderPicker")
                self.check(picker.get("value") == "Jam Session 2026" and picker.get("needs", 1) <= picker.get("room", 0),
                           "%s with two samples selected the inspector's folder picker shows “Jam Session 2026” whole "
                           "(%s: %s of %s px)" % (where, picker.get("value"), picker.get("needs"), picker.get("room")))
            now = self.table_edges()
            self.check(now == before, "%s selecting %s moves none of the table's columns nor the inspector (%s, "
                       "then %s)" % (where, what, before, now))

    def check_titles_whole_or_cut(self, where, table):
        """Every title the table's header shows in full view is drawn whole
        inside its section, or cut short inside it with an ellipsis: never a
        letter cut in half by the section's edge."""
        found = self.probe("columns " + table)
        checked = 0
        for column in found.get("columns", []):
            title = column["title"]
            if not title or column["at"] < 0 or column["at"] + column["w"] > found["room"]:
                continue
            checked += 1
            drawn = column.get("drawn", [])
            shown = drawn[0]["text"] if len(drawn) == 1 else None
            whole = shown == title
            cut = shown is not None and shown.endswith("\u2026") and title.startswith(shown[:-1])
            self.check((whole or cut) and drawn[0]["to"] <= column["at"] + column["w"] + 0.5,
                       "%s the header of %s shows “%s” whole or cut with an ellipsis (drawn: %s, the section from "
                       "%d to %d px)" % (where, table, title, [(d["text"], round(d["from"]), round(d["to"]))
                                                              for d in drawn], column["at"], column["at"] + column["w"]))
        self.check(checked >= 3, "%s the header of %s shows its titles (%d)" % (where, table, checked))

    def check_cut_columns_get_room(self, where):
        """Where the sample table cuts a name or a folder, none of its name,
        tags and folder keeps width its texts don't need."""
        found = self.probe("columns sampleTable")
        columns = {column["title"]: column for column in found.get("columns", [])}
        least = {"Name": 140, "Tags": 60, "Folder": 60}
        for title in least:
            if title not in columns:
                self.check(False, "%s the sample table shows the column “%s”" % (where, title))
                return
        for cut in least:
            if columns[cut]["cells"] <= columns[cut]["w"]:
                continue
            for other in least:
                needs = max(columns[other]["cells"], columns[other]["heading"], least[other])
                self.check(columns[other]["w"] <= needs,
                           "%s while “%s” cuts a text (%d px of %d) “%s” keeps no width its texts don't need "
                           "(%d px, they need %d)" % (where, cut, columns[cut]["w"], columns[cut]["cells"], other,
                                                      columns[other]["w"], needs))

    def walk_desktop_font(self):
        """A desktop with a larger font (qt6ct's, 12 and 14 points), on a
        display of room: at the usual size the table shows every column
        without sideways scrolling, its numbers and dates whole, the sidebar
        its titles and the cut samples their lengths and folders; in a larger
        window the inspector shows every text whole; the inspector fits its
        column at every size, and at the window's smallest it gives the table
        all it can."""
        before_height = self.widget("search")["h"]
        # A second sample in the cut sample's folder.
        self.show_sidebar_item("All Samples")
        self.click_item("sampleTable", "Clap")
        self.check(self.move_selected_to("sampleTable", "Clap", "Jam Session 2026"),
                   "“Clap” is moved into “Jam Session 2026”")
        before = {name: self.env.get(name) for name in ("DISPLAY", "QT_QPA_PLATFORMTHEME")}
        display, servers = self.start_display("1920x1200")
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "qt6ct")
        os.makedirs(folder, exist_ok=True)
        try:
            for points in (12, 14):
                with open(os.path.join(folder, "qt6ct.conf"), "w") as conf:
                    conf.write("[Appearance]\nstyle=Fusion\n\n[Fonts]\n"
                               "general=\"Sans Serif,%d,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n"
                               "fixed=\"Monospace,%d,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n" % (points, points))
                self.restart_app({"DISPLAY": display, "QT_QPA_PLATFORMTHEME": "qt6ct"})
                self.walk_font_size(points, before_height)
                self.check_slot_names(points)
            # Still at 14 points.
            self.check_backup_review(display)
        finally:
            self.stop_app()
            self.stop_processes(servers)
            self.restart_app(before)

    def walk_font_size(self, points, before_height):
        where = "at %d pt" % points
        self.check(self.widget("search")["h"] > before_height, "%s the desktop's larger font is in use (%d px high, "
                   "%d before)" % (where, self.widget("search")["h"], before_height))
        self.xdo("search", "--onlyvisible", "--name", "^Tarnwick$", "windowsize", "1320", "860")
        self.settle(0.5)
        self.check_inspector_fits(where + " and 1320x860", roomy=True)
        self.check_columns_whole(where + " and 1320x860", "sampleTable", ("Length", "On Volca", "Added"))
        fit = self.probe("fits sidebar All Samples")
        self.check(fit.get("needs", 1) <= fit.get("room", 0), "%s and 1320x860 the sidebar shows “All Samples” whole "
                   "(%s)" % (where, fit))
        self.check_cut_columns_get_room(where + " and 1320x860")
        self.check_titles_whole_or_cut(where + " and 1320x860", "sampleTable")
        self.screenshot_as("font-%d-header" % points)
        self.check_selections_keep_columns(where + " and 1320x860", roomy=False)
        self.check_inspector_cut_texts(where + " and 1320x860")
        self.check_search_prompt(where + " and 1320x860", "the library")
        # The samples cut from the recording, in the source editor.
        self.show_sidebar_item("Source Audio")
        self.settle(0.5)
        self.check_search_prompt(where + " and 1320x860", "Source Audio")
        self.click_item("sourceTable", "Take", repeat=2)
        if self.check(self.wait_for(lambda: self.probe("find cutSamples").get("widgets")),
                      "%s the source editor shows the cut samples" % where):
            self.settle(0.5)
            self.check_columns_whole(where + " and 1320x860", "cutSamples", ("Start", "End", "Length", "Folder"))
        self.xdo("search", "--onlyvisible", "--name", "^Tarnwick$", "windowsize", "1800", "1100")
        self.settle(1.0)
        self.check_inspector_fits(where + " and 1800x1100", roomy=True)
        # The sidebar's width follows the font where the window has room.
        for name in ("Drums", "Jam Session 2026", "Source Audio"):
            fit = self.probe("fits sidebar %s" % name)
            self.check(fit.get("needs", 1) <= fit.get("room", 0), "%s and 1800x1100 the sidebar shows “%s” whole (%s)"
                       % (where, name, fit))
        # A window of this room shows every text of the table whole as well.
        self.check_columns_whole(where + " and 1800x1100", "sampleTable",
                                 ("Name", "Tags", "Length", "Format", "On Volca", "Added"))
        # Imported with a pack of a name too long for any column.
        self.check_inspector_texts(where + " and 1800x1100", "Hat",
                                   cut=("Big Drum Collection Volume Two (Extended Edition)",))
        self.check_inspector_texts(where + " and 1800x1100", "Take Cut")
        self.check_cut_columns_get_room(where + " and 1800x1100")
        self.check_selections_keep_columns(where + " and 1800x1100", roomy=True)
        # The whole work area, as maximised (xdotool here can't ask the
        # window manager to maximise).
        area = self.x_numbers("xprop", "-root", "_NET_WORKAREA")[:4]
        frame = self.x_frame("Tarnwick")
        inner = self.widget("LibraryView")
        if self.check(len(area) == 4 and frame is not None, "the work area and the window are found"):
            self.xdo("search", "--onlyvisible", "--name", "^Tarnwick$", "windowmove", str(area[0]), str(area[1]))
            self.xdo("search", "--onlyvisible", "--name", "^Tarnwick$", "windowsize",
                     str(area[2] - (frame[2] - 1800)), str(area[3] - (frame[3] - 1100)))
            self.settle(1.0)
            grown = self.widget("LibraryView")["w"] - inner["w"]
            self.check(grown > (area[2] - frame[2]) // 2, "%s the window takes the screen's width (%d px wider, "
                       "%d px of room)" % (where, grown, area[2] - frame[2]))
            self.check_inspector_fits(where + " across the whole screen", roomy=True)
        # As small as the window goes: the table scrolls sideways there.
        self.xdo("search", "--onlyvisible", "--name", "^Tarnwick$", "windowsize", "200", "200")
        self.settle(1.0)
        self.check_inspector_fits(where + " at the smallest size", roomy=False)
        # (At 14 points its own controls need all of its ideal width.)
        if points == 12:
            self.check(self.widget("inspectorColumn")["w"] < 300, "%s at the smallest size the inspector gives the "
                       "table room (%d px wide)" % (where, self.widget("inspectorColumn")["w"]))
        for size in ((1320, 860), (1800, 1100)):
            self.xdo("search", "--onlyvisible", "--name", "^Tarnwick$", "windowsize", str(size[0]), str(size[1]))
            self.settle(1.0)
            self.check_scrolling_keeps_columns("%s and %dx%d" % (where, size[0], size[1]))

    def check_scrolling_keeps_columns(self, where):
        """Page Down and wheel steps over the sample table, real keys and a
        real wheel, move none of its columns nor the inspector: the columns
        follow what the table lists, never what it shows."""
        self.show_sidebar_item("All Samples")
        self.settle(0.5)
        found = self.probe("columns sampleTable")
        if not self.check(found.get("downmost", 0) > 0, "%s the sample table has rows to scroll to (%s)"
                          % (where, found.get("downmost"))):
            return
        table = self.widget("sampleTable")
        # The focus in the table at its first row.
        self.click_at(table["x"] + table["w"] // 3, table["y"] + table["h"] // 3)
        self.key("ctrl+Home")
        self.settle(0.3)
        before = self.table_edges()
        for keys, way in ((["Next"], "Page Down"), (["ctrl+Home"], None), (["wheel"], "wheel step")):
            if way is None:
                self.key(*keys)
                self.settle(0.3)
                continue
            moved = []
            steps = 0
            self.xdo("mousemove", str(table["x"] + table["w"] // 2), str(table["y"] + table["h"] // 2))
            while steps < 40:
                down = self.probe("columns sampleTable").get("down", 0)
                if way == "Page Down":
                    self.key("Next")
                else:
                    self.xdo("click", "5")
                    self.settle(0.1)
                steps += 1
                now = self.table_edges()
                if now != before:
                    moved.append((steps, now))
                if self.probe("columns sampleTable").get("down", 0) <= down:
                    break
            reached = self.probe("columns sampleTable")
            self.check(reached.get("down", 0) == reached.get("downmost", -1), "%s %d %ss scroll the sample table to "
                       "its end (%s of %s)" % (where, steps, way, reached.get("down"), reached.get("downmost")))
            self.check(not moved, "%s %ss over the sample table move none of its columns nor the inspector "
                       "(%d of %d did: %s, first %s)" % (where, way, len(moved), steps, before,
                                                         moved[0] if moved else None))

    def check_inspector_cut_texts(self, where):
        """With the cut sample selected, the inspector's folder picker shows its
        folder whole or cut short with an ellipsis, never a letter cut in half,
        and the Name field shows the name from its start."""
        self.show_sidebar_item("All Samples")
        self.click_item("sampleTable", "Take Cut")
        self.settle(0.5)
        picker = self.probe("value folderPicker")
        value, shown = picker.get("value", ""), picker.get("shown", "")
        whole = shown == value and picker.get("needs", 1) <= picker.get("room", 0)
        cut = (shown.endswith("\u2026") and value.startswith(shown[:-1])
               and picker.get("shownNeeds", 1) <= picker.get("room", 0))
        self.check(whole or cut, "%s the inspector's folder picker shows “%s” whole or cut with an ellipsis (“%s”: %s "
                   "of %s px)" % (where, value, shown, picker.get("shownNeeds"), picker.get("room")))
        name = self.probe("value name")
        self.check(name.get("value") == "Take Cut" and name.get("cursor") == 0,
                   "%s the inspector's Name field shows “%s” from its start (cursor at %s)"
                   % (where, name.get("value"), name.get("cursor")))

    def check_search_prompt(self, where, screen):
        """The screen's search field shows its prompt whole."""
        field = self.probe("value search")
        self.check(field.get("needs", 1) <= field.get("room", 0), "%s the search field of %s shows “%s” whole "
                   "(%s px of %s)" % (where, screen, "Filter by name or tag", field.get("needs"), field.get("room")))

    def check_slot_names(self, points):
        """The set editor's filled tiles show their names whole, descenders
        and all: each name's line lies inside its tile's padding."""
        where = "at %d pt" % points
        self.xdo("search", "--onlyvisible", "--name", "^Tarnwick$", "windowsize", "1320", "860")
        self.settle(0.5)
        self.show_set_editor()
        self.settle(1.0)
        filled = [n for n, each in enumerate(self.live_slots() or []) if each is not None]
        self.check(len(filled) >= 3, "%s the set has filled slots (%s)" % (where, filled))
        for n in filled:
            tile = next(iter(self.probe("find slot%d" % n).get("widgets", [])), None)
            if not tile or tile.get("seen") != [tile["x"], tile["y"], tile["w"], tile["h"]]:
                continue
            text, area = tile["text"], tile["area"]
            self.check(text[3] > 0 and area[0] <= text[0] and text[0] + text[2] <= area[0] + area[2]
                       and area[1] <= text[1] and text[1] + text[3] <= area[1] + area[3],
                       "%s slot %02d shows its name whole: its line %s lies in the tile's text area %s (tile %s)"
                       % (where, n, text, area, [tile["x"], tile["y"], tile["w"], tile["h"]]))
        self.screenshot_as("font-%d-set-editor" % points)

    def check_backup_review(self, display):
        """On a JACK server of its own with a metronome for the Volca: a take
        captured into the backup sheet, its review row ("Play", its length
        and peak, "Retake", "Save to Library") shows whole and the sheet
        needs no sideways scrolling."""
        if not self.check(shutil.which("jackd") and shutil.which("jack_metro"),
                          "JACK's server and its metronome are installed for the backup at 14 pt"):
            return
        server = "tarnwick-e2e-font-%d" % os.getpid()
        quiet = self.env.get("JACK_DEFAULT_SERVER")
        env = dict(self.env, JACK_DEFAULT_SERVER=server)
        log = open(os.path.join(self.output, "jack-font.log"), "ab")
        jackd = subprocess.Popen(["jackd", "-n", server, "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "256",
                                  "-C", "2", "-P", "2"], env=env, stdout=log, stderr=subprocess.STDOUT)
        processes = [jackd]
        try:
            if not self.check(self.wait_for(lambda: subprocess.run(["jack_lsp"], env=env, capture_output=True)
                                            .returncode == 0, 10), "a JACK server of the walk's own starts"):
                return
            # A short beep every ten seconds: a take, then its end.
            processes.append(subprocess.Popen(["jack_metro", "-n", "volca", "-b", "6", "-D", "300", "-A", "0.5"],
                                              env=env, stdout=log, stderr=subprocess.STDOUT))
            self.restart_app({"JACK_DEFAULT_SERVER": server})
            self.xdo("search", "--onlyvisible", "--name", "^Tarnwick$", "windowsize", "1320", "860")
            self.show_set_editor()
            self.click("backUpFromVolca")
            if not self.check(self.wait_for(lambda: self.probe("find CaptureView").get("widgets")),
                              "at 14 pt the backup sheet opens"):
                return
            self.settle(1.0)
            picker = self.widget("inputPicker")
            # The devices' list, opened, taken at its first, second ... row.
            for down in range(6):
                if self.probe("value inputPicker").get("value") == "volca":
                    break
                self.click("inputPicker")
                self.settle(0.5)
                self.key("Home", *(["Down"] * down), "Return")
                self.settle(0.5)
            self.check(self.probe("value inputPicker").get("value") == "volca",
                       "at 14 pt the backup sheet records from the metronome (%s)" % picker)
            self.click("captureButton")
            if not self.check(self.wait_for(lambda: self.probe("find saveTake").get("widgets"), 40),
                              "at 14 pt a take is captured for review"):
                return
            self.settle(1.0)
            sheet = self.widget("CaptureView")
            bars = [b for b in self.probe("widgets CaptureView QScrollBar").get("widgets", []) if b["w"] > b["h"]]
            self.check(not bars, "at 14 pt the backup sheet with a take in review needs no sideways scrolling "
                       "(%d px wide; %s)" % (sheet["w"], bars))
            for name in ("playTake", "takeSummary", "saveTake"):
                each = self.widget(name)
                whole = [each["x"], each["y"], each["w"], each["h"]]
                self.check(each.get("seen") == whole and each["x"] + each["w"] <= sheet["x"] + sheet["w"],
                           "at 14 pt the review's “%s” shows whole (%s of %s, the sheet ends at %d)"
                           % (name, each.get("seen"), whole, sheet["x"] + sheet["w"]))
            self.screenshot_as("font-14-backup-review")
            self.key("Escape")
        finally:
            self.close_modals("the backup sheet")
            self.stop_app()
            self.env["JACK_DEFAULT_SERVER"] = quiet
            self.stop_processes(processes)
            for process in processes:
                process.wait(10)

    # --- The walk ------------------------------------------------------------------------

    def run(self, part):
        display, self.servers = self.start_display("1600x1000")
        self.env["DISPLAY"] = display
        self.make_library()
        try:
            self.start_app()
        except Failed as failure:
            self.check(False, "the application starts on the library: %s" % failure)
            return
        self.settle(1.0)
        self.close_modals("the start")
        # A click on the start's card is the card's: the walk starts once it
        # has gone.
        self.check(self.wait_for(lambda: not self.probe("find splashIcon").get("widgets"), 10),
                   "the start's card goes by itself")
        for name, step in PARTS[part]:
            started = time.time()
            try:
                step(self)
            except Failed as failure:
                self.check(False, "%s: %s" % (name, failure))
                if self.app.poll() is not None:
                    break
            print("%-13s %5.1f s" % (name, time.time() - started), flush=True)
            if self.app.poll() is None:
                self.close_modals(name)


# The walk's steps by part, each part's in the order it takes them. A part
# starts on a display, a home and a library of its own, so a step gets all it
# needs from its own part.
PARTS = {
    "library": [
        ("start", Driver.walk_start_on_full_set),
        ("library", lambda d: d.walk_library_screen("All Samples", "Kick")),
        ("folder", lambda d: d.walk_library_screen("Drums", "Snare")),
        ("tag", lambda d: d.walk_library_screen("e2e", "Hat")),
        ("name order", Driver.walk_name_order),
        ("moved out", Driver.walk_moved_out_by_the_inspector),
        ("rename found", Driver.walk_rename_under_search),
        ("untag found", Driver.walk_tag_removed_under_search),
        ("rename moves", Driver.walk_rename_followed),
    ],
    # The set editor after the recordings' key walk: its slot edits fill the
    # window's undo history, which Ctrl+Z anywhere would take back.
    "sets": [
        ("recordings", Driver.walk_recordings),
        ("set editor", Driver.walk_set_editor),
        ("dark overview", Driver.walk_overview_on_dark),
        ("fill a set", Driver.walk_fill_a_set),
    ],
    "screens": [
        ("sheets", Driver.walk_sheets),
        ("return", Driver.walk_return_to_all_samples),
        ("browser", Driver.walk_browser_after_change),
        ("tab", Driver.walk_main_tabs),
        ("sheet focus", Driver.walk_sheet_openings),
    ],
    "places": [
        ("dialog places", Driver.walk_dialog_places),
        ("desktop font", Driver.walk_desktop_font),
        ("small screen", Driver.walk_small_screen),
    ],
    # The one part that sends to the JACK test server; then the quits, each
    # of which ends the application.
    "send-quit": [
        ("send on jack", Driver.walk_send_on_jack),
        ("quit set", Driver.quit_during_set_import),
        ("quit keys", lambda d: d.quit_during_import("ctrl+q")),
        ("quit close", lambda d: d.quit_during_import("the close button")),
        ("quit signal", lambda d: d.quit_during_import("SIGTERM")),
        ("lock in way", Driver.start_with_lock_in_the_way),
        ("note link", lambda d: d.quit_past_the_note("document")),
        ("note away", lambda d: d.quit_past_the_note("elsewhere")),
        ("note fifo", lambda d: d.quit_past_the_note("fifo")),
        ("share locks", lambda d: d.starts_on_a_share("record")),
        ("no locks", lambda d: d.starts_on_a_share("none")),
        ("left locks", Driver.starts_after_a_killed_start),
        ("locks differ", Driver.starts_that_disagree_on_locks),
        ("unwritable", Driver.starts_where_the_folder_cant_be_written),
    ],
    # Starts in a sandbox of their own, where process ids repeat.
    "sandbox": [
        ("sandbox", Driver.starts_in_a_sandbox),
    ],
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--make-library", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--part", required=True, choices=PARTS)
    parser.add_argument("--preload", required=True,
                        help="the stand-in for other file systems, preloaded into starts on a network share")
    args = parser.parse_args()

    promised = os.environ.get("TARNWICK_TEST_SERVERS") == "1"
    missing = [tool for tool in ("Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import", "convert")
               if not shutil.which(tool)]
    if missing:
        print("Missing: " + ", ".join(missing), flush=True)
        return 1 if promised else SKIP

    driver = Driver(args)
    started = time.time()
    try:
        driver.run(args.part)
    except Failed as failure:
        driver.failures.append(str(failure))
    except subprocess.SubprocessError as error:
        driver.failures.append("a helper failed: %s" % error)
    finally:
        driver.cleanup()
    print("part “%s”: %d checks in %.0f s; %d failed" % (args.part, driver.checks, time.time() - started,
                                                       len(driver.failures)))
    for failure in driver.failures:
        print("  -", failure)
    if driver.failures:
        print("Screenshots and the application's log: " + driver.output)
    return 1 if driver.failures else 0


if __name__ == "__main__":
    sys.exit(main())

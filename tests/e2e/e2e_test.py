"""mmplay as a person meets it: the real binary in a real X server, with real
input events, its sound recorded at a real sound server's null sink; then
each kind of file named on the command line under PipeWire, and the window
at the desktop's scale 2.

    e2e_test.py --mmplay BUILD/mmplay [--screenshot docs/screenshot.png]
"""

import argparse
import os
import subprocess
import sys
import time
import unittest


import fixtures
import measure
import session as sess
from measure import locate, sounding

ARGS = None
S = None        # the session
APP = None      # the running player
FIX = {}        # fixture name -> samples
MEASURED = []   # what the suite measured, printed at the end

OUTER = (508, 233)
SCREEN = (1280, 800)
# Places in the client area, from the form definition.
CHECKBOX = (368 + 8, 184 + 8)
PLAY = (200 + 298 // 18, 8 + 15)  # the media player's first button
PAUSE = (200 + 298 // 9 + 298 // 18, 8 + 15)  # the media player's second button
GAUGE = (0, 184, 353, 17)


def note(text):
    MEASURED.append(text)
    print("  measured:", text, flush=True)


def xdo(*args):
    return S.run("xdotool", *args).stdout.strip()


def save_artifact(name, shot):
    """Keeps a screenshot for a person to look at when MMPLAY_E2E_ARTIFACTS names a folder."""
    folder = os.environ.get("MMPLAY_E2E_ARTIFACTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        h, w, _ = shot.shape
        with open(os.path.join(folder, name + ".ppm"), "wb") as f:
            f.write(b"P6 %d %d 255\n" % (w, h) + shot.tobytes())


def screenshot():
    """The whole screen as an RGB array."""
    return measure.screenshot(S.env)


class Player:
    def __init__(self, workdir, args=()):
        env = dict(S.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", SDL_AUDIODRIVER="pulseaudio")
        self.proc = subprocess.Popen([ARGS.mmplay, *args], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                     stdout=open(os.path.join(S.dir, "mmplay.log"), "ab"), stderr=subprocess.STDOUT)
        self.wid = sess.wait_for(lambda: self._find("^Multimedia player$"), timeout=20, what="the main window")
        sess.wait_for(lambda: "_NET_FRAME_EXTENTS(CARDINAL)" in S.run("xprop", "-id", self.wid, "_NET_FRAME_EXTENTS",
                                                                     check=False).stdout, what="the frame")
        self.activate()

    def _find(self, name):
        # Names are unique on this private X server; --pid is not reliable with
        # windows that carry no _NET_WM_PID.
        r = S.run("xdotool", "search", "--onlyvisible", "--name", name, check=False)
        ids = r.stdout.split()
        return ids[0] if ids else None

    def window_named(self, name):
        return self._find(name)

    def activate(self):
        S.run("xdotool", "windowactivate", "--sync", self.wid, check=False)

    def client_origin(self):
        info = S.run("xwininfo", "-id", self.wid).stdout
        x = int(info.split("Absolute upper-left X:")[1].split()[0])
        y = int(info.split("Absolute upper-left Y:")[1].split()[0])
        w = int(info.split("Width:")[1].split()[0])
        h = int(info.split("Height:")[1].split()[0])
        return x, y, w, h

    def frame_extents(self):
        out = S.run("xprop", "-id", self.wid, "_NET_FRAME_EXTENTS").stdout
        return [int(v) for v in out.split("=")[1].split(",")]

    def click(self, x, y, double=False):
        xdo("mousemove", "--window", self.wid, str(x), str(y))
        if double:
            xdo("click", "--repeat", "2", "--delay", "60", "1")
        else:
            xdo("click", "1")

    def click_screen(self, x, y, double=False):
        xdo("mousemove", str(x), str(y))
        if double:
            xdo("click", "--repeat", "2", "--delay", "60", "1")
        else:
            xdo("click", "1")

    def gauge_percent(self, shot=None, scale=1):
        shot = screenshot() if shot is None else shot
        x, y, _, _ = self.client_origin()
        gx, gy, gw, gh = (scale * v for v in GAUGE)
        # A row just inside the border, above the centred text.
        row = shot[y + gy + 2, x + gx + 1: x + gx + gw - 1]
        black = (row.sum(axis=1) < 3 * 64).sum()
        return round(100 * black / len(row))


# --- accessibility -----------------------------------------------------------

def a11y():
    import pyatspi
    return pyatspi


def app_root():
    pyatspi = a11y()
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app and app.get_process_id() == APP.proc.pid:
                    return app
            except Exception:
                continue
        return None
    return sess.wait_for(find, timeout=20, what="the player on the accessibility bus")


def walk(node, depth=0):
    yield node
    if depth > 8:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find_accessible(predicate):
    for node in walk(app_root()):
        try:
            if predicate(node):
                return node
        except Exception:
            continue
    return None


def named(name, role=None):
    return find_accessible(lambda n: n.name == name and (role is None or n.getRoleName() == role))


def list_items(name):
    lst = named(name, "list")
    if lst is None:
        return None
    return [lst.getChildAtIndex(i).name for i in range(lst.childCount)]


def showing(node):
    return node.getState().contains(a11y().STATE_SHOWING)


def sensitive(node):
    return node.getState().contains(a11y().STATE_SENSITIVE)


def combo_value(combo_name):
    """The entry a combo box stands on: its text (its name says what it chooses)."""
    box = named(combo_name, "combo box")
    text = box.queryText()
    return text.getText(0, text.characterCount)


def choose_in_combo(combo_name, x, y, entry):
    """Open a drop-down by a click at (x, y) of the client area, click an entry."""
    APP.click(x, y)
    def popup():
        box = named(combo_name, "combo box")
        lst = box.getChildAtIndex(0) if box is not None and box.childCount else None
        return lst if lst is not None and showing(lst) else None
    lst = sess.wait_for(popup, what=f"the drop-down of {combo_name}")
    items = [lst.getChildAtIndex(i) for i in range(lst.childCount)]
    chosen = next(n for n in items if entry(n.name))
    name = chosen.name
    APP.click_screen(*centre_of(chosen))
    sess.wait_for(lambda: popup() is None, what="the drop-down to close")
    return name


def centre_of(node):
    ext = node.queryComponent().getExtents(a11y().DESKTOP_COORDS)
    return ext.x + ext.width // 2, ext.y + ext.height // 2


# --- sound -----------------------------------------------------------------

def recording(start_frame=0):
    return S.recorded(start_frame)


def wait_sound(after_frame, timeout=10):
    def found():
        idx = sounding(recording(after_frame))
        return after_frame + idx[0] if len(idx) else None
    return sess.wait_for(found, timeout=timeout, what="sound at the sink")


# --- the suite ----------------------------------------------------------------

class EndToEnd(unittest.TestCase):
    def test_00_media_libraries_wait_for_the_first_pointer_motion(self):
        maps = lambda: open(f"/proc/{APP.proc.pid}/maps").read()
        untouched = maps()
        self.assertNotIn("mmplay-devices.so", untouched)
        self.assertNotIn("libavcodec", untouched)
        x, y, w, h = APP.client_origin()
        xdo("mousemove", str(x + w // 3), str(y + h // 3))
        xdo("mousemove", str(x + w // 2), str(y + h // 2))
        sess.wait_for(lambda: "mmplay-devices.so" in maps(), timeout=10, what="the devices module to load")
        self.assertIn("libavcodec", maps())

    def test_01_window_caption_size_centre_and_scroll_bars(self):
        name = S.run("xprop", "-id", APP.wid, "_NET_WM_NAME").stdout
        self.assertIn('"Multimedia player"', name)
        x, y, w, h = APP.client_origin()
        left, right, top, bottom = APP.frame_extents()
        self.assertEqual((w + left + right, h + top + bottom), OUTER)
        outer_x, outer_y = x - left, y - top
        self.assertLessEqual(abs(outer_x - (SCREEN[0] - OUTER[0]) // 2), 1)
        self.assertLessEqual(abs(outer_y - (SCREEN[1] - OUTER[1]) // 2), 1)
        note(f"outer size {w + left + right}x{h + top + bottom} at {outer_x},{outer_y} on {SCREEN[0]}x{SCREEN[1]}")

        bars = lambda: [n for n in walk(app_root()) if n.getRoleName() == "scroll bar" and showing(n)]
        self.assertEqual(bars(), [])
        xdo("windowsize", APP.wid, "300", "150")
        sess.wait_for(lambda: len(bars()) == 2, what="scroll bars on a small window")
        xdo("windowsize", APP.wid, str(w), str(h))
        sess.wait_for(lambda: len(bars()) == 0, what="scroll bars gone again")

    def test_02_space_before_anything_shows_the_error_box(self):
        before = APP.client_origin()
        APP.activate()
        xdo("key", "space")
        box = sess.wait_for(lambda: APP.window_named("^mmplay$"), what="the error box")
        title = S.run("xprop", "-id", box, "_NET_WM_NAME").stdout
        self.assertIn('"mmplay"', title)
        dialog = sess.wait_for(lambda: find_accessible(lambda n: n.getRoleName() in ("alert", "dialog")),
                               what="the error box on the accessibility bus")
        texts = [n.name for n in walk(dialog) if n.getRoleName() == "label"]
        self.assertIn("No MCI device open.", texts)
        buttons = [n.name for n in walk(dialog) if n.getRoleName() == "push button"]
        self.assertEqual(buttons, ["OK"])
        xdo("key", "Return")
        sess.wait_for(lambda: APP.window_named("^mmplay$") is None, what="the error box to close")
        self.assertEqual(APP.client_origin(), before)

    def test_03_browsing_by_clicks(self):
        self.assertEqual(list_items("Files"), ["clip.avi"])
        # The filter: open the box, click the WAVE entry.
        self.assertEqual(combo_value("File types"), "AVI files (*.avi)")
        choose_in_combo("File types", 200 + 72, 152 + 12, lambda n: n == "WAVE files (*.wav)")
        sess.wait_for(lambda: list_items("Files") == ["tone.wav"], what="the WAVE files")
        # A directory: double-click the subdirectory's row.
        row = sess.wait_for(lambda: find_accessible(lambda n: n.name == "more" and n.getRoleName() == "list item"),
                            what="the subdirectory row")
        APP.click_screen(*centre_of(row), double=True)
        sess.wait_for(lambda: list_items("Files") == ["deeper.wav"], what="the subdirectory's files")
        # Back up through the path row of the working directory.
        up = find_accessible(lambda n: n.name == os.path.basename(S.work) and n.getRoleName() == "list item")
        APP.click_screen(*centre_of(up), double=True)
        sess.wait_for(lambda: list_items("Files") == ["tone.wav"], what="the working directory again")
        # A drive: the box lists the root; choosing the working directory's drive keeps its directory.
        self.assertTrue(combo_value("Drives").startswith("/"))
        chosen = choose_in_combo("Drives", 352 + 72, 152 + 11, lambda n: n.split(" [")[0] == "/")
        sess.wait_for(lambda: list_items("Directories") and list_items("Directories")[0] == "/",
                      what="the directory list on the chosen drive")
        note(f"drive chosen: {chosen!r}; directories then: {list_items('Directories')[:4]}...; "
             f"files: {list_items('Files')}")

    def _double_click_file(self, name):
        item = sess.wait_for(lambda: find_accessible(lambda n: n.name == name and n.getRoleName() == "list item"),
                             what=name)
        APP.click_screen(*centre_of(item), double=True)

    def _choose_filter(self, description, listed):
        if combo_value("File types") != description:
            choose_in_combo("File types", 200 + 72, 152 + 12, lambda n: n == description)
        sess.wait_for(lambda: listed in (list_items("Files") or []), what=listed)

    def test_04_wave_plays_from_its_start_and_the_gauge_follows(self):
        self._choose_filter("WAVE files (*.wav)", "tone.wav")
        mark = S.recorded_frames()
        self._double_click_file("tone.wav")
        onset = wait_sound(mark)
        # The sound reached the server from inside the sandbox.
        status = open(f"/proc/{APP.proc.pid}/status").read()
        self.assertRegex(status, r"Seccomp:\s+2\b")
        self.assertRegex(status, r"NoNewPrivs:\s+1\b")
        stretch = recording(onset)[: fixtures.RATE // 20]
        offset = locate(stretch, FIX["tone"])
        note(f"WAVE: first sound is the file's sample {offset} (0 is its start)")
        self.assertLess(offset, fixtures.RATE // 100)
        gauges = []
        end = time.monotonic() + len(FIX["tone"]) / fixtures.RATE + 5
        while time.monotonic() < end:
            shot = screenshot()
            if not gauges:
                save_artifact("gauge-first", shot)
            gauges.append(APP.gauge_percent(shot))
            if gauges[-1] == 100:
                break
            time.sleep(0.2)
        note(f"gauge readings: {gauges}")
        self.assertIsNotNone(named("Played", "progress bar"))
        self.assertEqual(gauges[-1], 100)
        self.assertEqual(gauges, sorted(gauges))
        self.assertGreater(len(set(gauges)), 3)
        if ARGS.screenshot:
            x, y, w, h = APP.client_origin()
            left, right, top, bottom = APP.frame_extents()
            subprocess.run(["import", "-window", "root", "-crop", f"{w + left + right}x{h + top + bottom}+{x - left}+{y - top}",
                            ARGS.screenshot], env=S.env, check=True, timeout=30)

    def _set_check_box(self, checked):
        box = named("Play only music", "check box")
        if box.getState().contains(a11y().STATE_CHECKED) != checked:
            APP.click(*CHECKBOX)
            sess.wait_for(lambda: named("Play only music", "check box").getState().contains(a11y().STATE_CHECKED)
                          == checked, what="the check box")

    def test_05_play_only_music_half_way_resumes_where_it_stopped(self):
        self._choose_filter("WAVE files (*.wav)", "tone.wav")
        self._set_check_box(False)
        mark = S.recorded_frames()
        self._double_click_file("tone.wav")
        onset = wait_sound(mark)
        sess.wait_for(lambda: S.recorded_frames() > onset + len(FIX["tone"]) // 2, what="half-way")
        clicked = S.recorded_frames() - onset
        self._set_check_box(True)
        sess.wait_for(lambda: S.recorded_frames() > onset + clicked + fixtures.RATE, what="a second after the click")
        gap, error = measure.switch_gap(recording(onset), clicked, FIX["tone"])
        note(f"play-only-music on WAVE: gap {gap * 1000 / fixtures.RATE:.1f} ms, "
             f"resume error {error * 1000 / fixtures.RATE:+.2f} ms")
        self.assertLess(abs(error), fixtures.RATE // 100, "the sound did not resume where it stopped")
        self._set_check_box(False)

    def test_06_avi_picture_moves_between_its_window_and_the_strip(self):
        self._choose_filter("AVI files (*.avi)", "clip.avi")
        self._set_check_box(False)
        mark = S.recorded_frames()
        self._double_click_file("clip.avi")
        sess.wait_for(lambda: APP.window_named("clip.avi"), what="the picture window")
        onset = wait_sound(mark)
        started = time.monotonic()
        sess.wait_for(lambda: S.recorded_frames() > onset + fixtures.RATE // 2, what="half a second of the AVI")
        self._set_check_box(True)
        sess.wait_for(lambda: APP.window_named("clip.avi") is None, what="the picture window to go")
        mark = S.recorded_frames()
        wait_sound(mark, timeout=5)  # the sound goes on
        sess.wait_for(lambda: S.recorded_frames() > mark + fixtures.RATE // 2, what="half a second in the strip")
        self._set_check_box(False)
        own = sess.wait_for(lambda: APP.window_named("clip.avi"), what="the picture window back")
        stood = (time.monotonic() - started) * 25  # frames played since the sound began
        index = measure.frame_shown(S.env, own)
        note(f"AVI: picture window back showing frame {index}, playback about frame {stood:.0f}")
        self.assertLess(abs(index - stood), 10)

    def test_06b_midi_sounds_under_the_sandbox(self):
        APP.activate()  # the AVI's picture window may lie over the player
        self._choose_filter("MIDI files (*.mid)", "tune.mid")
        mark = S.recorded_frames()
        self._double_click_file("tune.mid")
        wait_sound(mark)

    def test_06c_aiff_and_ogv_play_under_all_files(self):
        APP.activate()
        self._silence(timeout=20)  # the MIDI file has played out
        self._choose_filter("All files (*.*)", "tone.aiff")
        mark = S.recorded_frames()
        self._double_click_file("tone.aiff")
        onset = wait_sound(mark)
        sess.wait_for(lambda: S.recorded_frames() > onset + fixtures.RATE // 10, what="a tenth of the AIFF")
        offset = locate(recording(onset)[: fixtures.RATE // 20], FIX["tone"])
        note(f"AIFF under All files: first sound is the file's sample {offset}")
        self.assertLess(offset, fixtures.RATE // 100)
        mark = S.recorded_frames()
        self._double_click_file("clip.ogv")
        sess.wait_for(lambda: APP.window_named("clip.ogv"), what="the OGV's picture window")
        wait_sound(mark)
        self._silence(timeout=15)  # it plays to its end
        APP.activate()

    def _silence(self, timeout=10):
        sess.wait_for(lambda: len(sounding(recording(max(0, S.recorded_frames() - fixtures.RATE // 5)))) == 0,
                      timeout=timeout, what="silence at the sink")

    def test_07b_sound_server_killed_and_started_again(self):
        APP.activate()
        self._choose_filter("WAVE files (*.wav)", "tone.wav")
        mark = S.recorded_frames()
        self._double_click_file("tone.wav")
        onset = wait_sound(mark)
        sess.wait_for(lambda: S.recorded_frames() > onset + fixtures.RATE * 3 // 2, what="1.5 s of sound")
        S.stop_sound_server()
        time.sleep(0.5)  # the gauge settles where the sound stopped
        stood = APP.gauge_percent()
        # Play while no server runs: the box says the sound output is gone.
        APP.click(*PLAY)
        sess.wait_for(lambda: APP.window_named("^mmplay$"), what="the error box")
        dialog = sess.wait_for(lambda: find_accessible(lambda n: n.getRoleName() in ("alert", "dialog")),
                               what="the error box on the accessibility bus")
        texts = [n.name for n in walk(dialog) if n.getRoleName() == "label"]
        self.assertTrue(any("sound output is gone" in t for t in texts), texts)
        xdo("key", "Return")
        sess.wait_for(lambda: APP.window_named("^mmplay$") is None, what="the error box to close")
        self.assertEqual(APP.gauge_percent(), stood)
        S.start_sound_server()
        APP.activate()
        mark = S.recorded_frames()
        APP.click(*PLAY)
        resumed = wait_sound(mark)
        sess.wait_for(lambda: S.recorded_frames() > resumed + fixtures.RATE // 10, what="a tenth after the resume")
        at = locate(recording(resumed)[: fixtures.RATE // 20], FIX["tone"])
        where = stood * len(FIX["tone"]) // 100
        note(f"server back: gauge stood at {stood} % (sample {where}), sound resumed at sample {at} "
             f"({(at - where) * 1000 / fixtures.RATE:+.0f} ms)")
        # The gauge tells whole per cents, 40 ms of this file each: the point is known to half of one.
        self.assertLess(abs(at - where), fixtures.RATE // 5 + len(FIX["tone"]) // 200)
        APP.click(*PAUSE)
        self._silence()

    def _player_streams(self):
        out = S.run("pactl", "list", "short", "sink-inputs", check=False).stdout
        return [line for line in out.splitlines() if line.strip()]

    def test_07_long_pause_lets_the_stream_go_and_resumes_where_it_stopped(self):
        self._choose_filter("WAVE files (*.wav)", "tone.wav")
        mark = S.recorded_frames()
        self._double_click_file("tone.wav")
        onset = wait_sound(mark)
        sess.wait_for(lambda: S.recorded_frames() > onset + fixtures.RATE, what="a second of sound")
        # A double-click's play leaves Pause greyed; the click focuses the control
        # and the keyboard presses the marked button regardless.
        APP.click(*PAUSE)
        xdo("key", "Right", "space")
        sess.wait_for(lambda: not self._player_streams(), timeout=15, what="the paused stream to be closed")
        mark = S.recorded_frames()
        xdo("key", "space")
        resumed = wait_sound(mark)
        sess.wait_for(lambda: S.recorded_frames() > resumed + fixtures.RATE // 2, what="half a second after")
        rec = recording(onset)
        w = fixtures.RATE // 50
        on = measure.sounding(rec)
        stopped = on[on < resumed - onset].max() + 1  # the last sound before the pause
        before = locate(rec[stopped - w: stopped], FIX["tone"]) + w
        after = locate(rec[resumed - onset: resumed - onset + w], FIX["tone"])
        note(f"long pause on WAVE: stopped at sample {before}, resumed at {after} ({(after - before) * 1000 / fixtures.RATE:+.2f} ms)")
        self.assertLess(abs(after - before), fixtures.RATE // 100, "the sound did not resume where it stopped")

    def test_08_closing_while_playing_ends_promptly(self):
        self._choose_filter("WAVE files (*.wav)", "tone.wav")
        mark = S.recorded_frames()
        self._double_click_file("tone.wav")
        wait_sound(mark)
        APP.activate()
        started = time.monotonic()
        xdo("key", "alt+F4")
        status = APP.proc.wait(timeout=10)
        note(f"closed while playing: exit {status} after {time.monotonic() - started:.2f} s")
        self.assertEqual(status, 0)
        mark = S.recorded_frames()
        time.sleep(0.3)
        self.assertEqual(len(sounding(recording(mark + fixtures.RATE // 10))), 0, "sound goes on after exit")


class UnderPipeWire(unittest.TestCase):
    """The same binary on PipeWire's PulseAudio server: each kind of file, named
    on the command line as a file manager names it, sounds at the sink."""

    @classmethod
    def setUpClass(cls):
        global S
        missing = sess.missing_programs("pipewire")
        if missing:
            raise unittest.SkipTest("missing " + ", ".join(missing))
        cls.pulse = S
        cls.media = S.work
        S = sess.Session("pipewire").start()

    @classmethod
    def tearDownClass(cls):
        global S
        S.close()
        S = cls.pulse

    def _plays(self, name):
        # The last player's sound has died away at the sink first.
        sess.wait_for(lambda: len(sounding(recording(max(0, S.recorded_frames() - sess.RATE // 5)))) == 0,
                      what="silence at the sink")
        mark = S.recorded_frames()
        player = Player(self.media, [os.path.join(self.media, name)])
        try:
            onset = wait_sound(mark)
            note(f"PipeWire: {name} sounds at the sink {(onset - mark) / sess.RATE:.2f} s after the start")
        finally:
            player.proc.terminate()
            player.proc.wait(timeout=10)

    def test_wave(self):
        self._plays("tone.wav")

    def test_midi(self):
        self._plays("tune.mid")

    def test_avi(self):
        self._plays("clip.avi")


class AtScaleTwo(unittest.TestCase):
    """With the desktop at scale 2 (Xft.dpi 192) the window is twice its size
    and the gauge draws at twice its place."""

    @classmethod
    def setUpClass(cls):
        global S
        cls.pulse = S
        cls.media = S.work
        S = sess.Session(dpi=192).start()

    @classmethod
    def tearDownClass(cls):
        global S
        S.close()
        S = cls.pulse

    def test_window_and_gauge_at_twice_their_size(self):
        player = Player(self.media, [os.path.join(self.media, "tone.wav")])
        try:
            def outer():
                _, _, w, h = player.client_origin()
                left, right, top, bottom = player.frame_extents()
                return w + left + right, h + top + bottom
            # The form takes the frame into its size once the window manager has told it; a frame
            # of an odd number of pixels has no exact size in logical ones, so an edge may be one off.
            close_to = lambda size: all(abs(v - 2 * o) <= 4 for v, o in zip(size, OUTER))
            try:
                sess.wait_for(lambda: close_to(outer()), what="the outer size at scale 2")
            finally:
                note(f"scale 2: outer size {outer()[0]}x{outer()[1]}")
            sess.wait_for(lambda: player.gauge_percent(scale=2) == 100, timeout=15, what="the gauge full at scale 2")
            shot = screenshot()
            save_artifact("scale-2", shot)
            # Above the gauge is the window's face, not the screen beyond a window too small.
            x, y, _, _ = player.client_origin()
            above = shot[y + 2 * GAUGE[1] - 4, x + 2: x + 2 * GAUGE[2] - 2]
            self.assertGreater(above.mean(), 150)
            note("scale 2: the gauge full in its doubled place")
        finally:
            player.proc.terminate()
            player.proc.wait(timeout=10)


def setUpModule():
    global S, APP
    S = sess.Session().start()
    os.environ.update({k: S.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
    S.work = os.path.join(S.dir, "media")
    os.makedirs(os.path.join(S.work, "more"))
    FIX["tone"] = fixtures.noise(4)
    fixtures.write_wave(os.path.join(S.work, "tone.wav"), FIX["tone"])
    fixtures.write_wave(os.path.join(S.work, "more", "deeper.wav"), fixtures.noise(1, seed=3))
    fixtures.write_midi(os.path.join(S.work, "tune.mid"))
    fixtures.write_avi(os.path.join(S.work, "clip.avi"), 100, audio=fixtures.noise(4, seed=11))
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(S.work, "tone.wav"), "-c:a", "pcm_s16be",
                    os.path.join(S.work, "tone.aiff")], check=True, timeout=120)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(S.work, "clip.avi"), "-c:v", "libtheora",
                    "-q:v", "6", "-c:a", "libvorbis", os.path.join(S.work, "clip.ogv")], check=True, timeout=120)
    with open(os.path.join(S.work, "notes.txt"), "w") as f:
        f.write("not media\n")
    APP = Player(S.work)


def tearDownModule():
    if APP and APP.proc.poll() not in (None, 0):
        print(f"mmplay ended with status {APP.proc.returncode}; its output:")
        with open(os.path.join(S.dir, "mmplay.log"), errors="replace") as log:
            print(log.read()[-4000:])
    if APP and APP.proc.poll() is None:
        APP.proc.kill()
        APP.proc.wait()
    if S:
        S.close()
    report = "measured:\n" + "\n".join("  " + m for m in MEASURED) + "\n"
    print("\n" + report)
    if os.environ.get("MMPLAY_E2E_REPORT"):
        with open(os.environ["MMPLAY_E2E_REPORT"], "w") as f:
            f.write(report)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--mmplay", required=True)
    parser.add_argument("--screenshot")
    ARGS, rest = parser.parse_known_args()
    ARGS.mmplay = os.path.abspath(ARGS.mmplay)
    missing = sess.missing_programs()
    if missing:
        print("SKIPPED: missing " + ", ".join(missing) + " (scripts/mmplay.sh test installs them)")
        return 77
    runner = unittest.TextTestRunner(verbosity=2, failfast=False)
    loader = unittest.defaultTestLoader
    result = runner.run(unittest.TestSuite([loader.loadTestsFromTestCase(case)
                                            for case in (EndToEnd, UnderPipeWire, AtScaleTwo)]))
    failed = len(result.failures) + len(result.errors)
    print(f"{max(0, result.testsRun - failed)} passed, {failed} failed")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

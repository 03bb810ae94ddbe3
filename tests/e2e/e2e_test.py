"""mmplay as a person meets it: the real binary in a real X server, with real
input events, its sound recorded at a real sound server's null sink; then
each kind of file named on the command line under PipeWire, and the window
at the desktop's scale 2.

    e2e_test.py --mmplay BUILD/mmplay [--screenshot docs/screenshot.png]
"""

import argparse
import os
import signal
import subprocess
import sys
import time
import unittest
import urllib.parse

import numpy as np

import accessibility
import fixtures
import measure
import session as sess
import x_saver
from measure import locate, sounding

ARGS = None
S = None        # the session
APP = None      # the running player
FIX = {}        # fixture name -> samples
MEASURED = []   # what the suite measured, printed at the end

OUTER = (508, 233)
VIEWING_TONE = 1000  # Hz, the right channel of viewing.mkv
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


def file_url(path):
    return "file://" + urllib.parse.quote(path)


def drag(url, player, x, y):
    """Drags url from a window of its own to (x, y) of the player's client area, as a file manager does."""
    source = subprocess.Popen([ARGS.drag_source, url], env=S.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = sess.wait_for(lambda: player.window_named("^drag source$"), what="the drag source")
        xdo("windowmove", "--sync", wid, "1100", "650")
        xdo("mousemove", "--sync", "--window", wid, "40", "40")
        xdo("mousedown", "1")
        ox, oy, _, _ = player.client_origin()
        sx, sy = 1100 + 40, 650 + 40
        for i in range(1, 11):
            xdo("mousemove", "--sync", str(sx + (ox + x - sx) * i // 10), str(sy + (oy + y - sy) * i // 10))
        xdo("mouseup", "1")
        source.wait(timeout=10)
    finally:
        if source.poll() is None:
            source.kill()
            source.wait()


def screenshot():
    """The whole screen as an RGB array."""
    return measure.screenshot(S.env)


class Player:
    def __init__(self, workdir, args=(), env=None):
        env = dict(S.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", SDL_AUDIODRIVER="pulseaudio", **(env or {}))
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
    return accessibility.app_root(APP.proc.pid)


def find_accessible(predicate):
    return accessibility.find(app_root(), predicate)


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


def geometry(wid):
    """The window's place and size on the screen: x, y, width, height."""
    info = S.run("xwininfo", "-id", wid).stdout
    return tuple(int(info.split(k)[1].split()[0]) for k in
                 ("Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"))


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

        bars = lambda: [n for n in accessibility.walk(app_root()) if n.getRoleName() == "scroll bar" and showing(n)]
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
        texts = [n.name for n in accessibility.walk(dialog) if n.getRoleName() == "label"]
        self.assertIn("No MCI device open.", texts)
        buttons = [n.name for n in accessibility.walk(dialog) if n.getRoleName() == "push button"]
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

    def test_07g_sound_server_killed_and_started_again(self):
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
        texts = [n.name for n in accessibility.walk(dialog) if n.getRoleName() == "label"]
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

    # --- what people do with a playing file: drops, seeks, volume, the picture's window

    def _mpris(self, *args):
        return S.run("playerctl", "-p", "mmplay", *args, check=False).stdout.strip()

    def _sink_input_volume(self):
        out = S.run("pactl", "list", "sink-inputs", check=False).stdout
        for block in out.split("Sink Input #")[1:]:
            if 'application.name = "mmplay"' in block:
                line = next(l for l in block.splitlines() if l.strip().startswith("Volume:"))
                return [int(p.rstrip("%")) for p in line.split() if p.endswith("%")]
        return None

    def _jump_after(self, act, source):
        """Where the sound was and where it went when act() moved it: source samples."""
        mark = max(0, S.recorded_frames() - fixtures.RATE // 5)
        act()
        sess.wait_for(lambda: S.recorded_frames() > mark + 2 * fixtures.RATE, what="two seconds around the move")
        return measure.jump(recording(mark)[: 2 * fixtures.RATE], source)

    def _stopped_and_silent(self):
        self._mpris("stop")
        sess.wait_for(lambda: len(sounding(recording(max(0, S.recorded_frames() - sess.RATE // 5)))) == 0,
                      what="silence at the sink")

    def test_07a_a_dropped_wave_plays_and_playerctl_position_moves_it(self):
        APP.activate()
        self._stopped_and_silent()
        mark = S.recorded_frames()
        drag(file_url(os.path.join(S.seek, "long.wav")), APP, 100, 120)
        onset = wait_sound(mark)
        offset = locate(recording(onset)[: fixtures.RATE // 20], FIX["long"])
        note(f"dropped WAVE: first sound is the file's sample {offset}")
        self.assertLess(offset, fixtures.RATE // 100)
        self.assertEqual(self._mpris("metadata", "xesam:title"), "long.wav")
        self.assertEqual(self._mpris("metadata", "mpris:length"), "12000000")
        sess.wait_for(lambda: S.recorded_frames() > onset + fixtures.RATE, what="a second of the dropped WAVE")
        _, to = self._jump_after(lambda: self._mpris("position", "8"), FIX["long"])
        error_ms = (to - 8 * fixtures.RATE) * 1000 / fixtures.RATE
        note(f"playerctl position 8 on WAVE: the sound went on from {to / fixtures.RATE:.4f} s ({error_ms:+.1f} ms)")
        self.assertLess(abs(error_ms), 50)
        self.assertEqual(self._mpris("status"), "Playing")
        self.assertGreaterEqual(float(self._mpris("position")), 8.0)

    def test_07b_playerctl_volume_is_the_streams_own_at_the_server(self):
        self._mpris("volume", "0.5")
        at_half = sess.wait_for(lambda: set(self._sink_input_volume() or []) == {50} and self._sink_input_volume(),
                                what="the stream at 50 %")
        idx = [l.split()[0] for l in S.run("pactl", "list", "short", "sink-inputs").stdout.splitlines()][-1]
        S.run("pactl", "set-sink-input-volume", idx, "30%")
        sess.wait_for(lambda: abs(float(self._mpris("volume") or 0) - 0.3) < 0.01, what="the mixer's 30 % over MPRIS")
        note(f"volume: playerctl 0.5 -> sink input {at_half} %; mixer 30 % -> MPRIS {self._mpris('volume')}")
        self._mpris("volume", "1")
        sess.wait_for(lambda: set(self._sink_input_volume() or []) == {100}, what="the stream back at 100 %")

    def _picture_window(self, name):
        wid = sess.wait_for(lambda: APP.window_named("^" + name + "$"), what="the picture window")
        S.run("xdotool", "windowactivate", "--sync", wid, check=False)
        return wid

    def _open_playing(self, name):
        """The seek folder's `name`, dropped on the stopped player, a second into its play: its picture window."""
        APP.activate()
        self._stopped_and_silent()
        mark = S.recorded_frames()
        drag(file_url(os.path.join(S.seek, name)), APP, 100, 120)
        wid = self._picture_window(name)
        onset = wait_sound(mark)
        sess.wait_for(lambda: S.recorded_frames() > onset + fixtures.RATE, what=f"a second of {name}")
        return wid

    def _lead_ms(self, wid, source="long_avi"):
        """How far the picture shown is ahead of the sound being recorded, in the film's own time."""
        before = S.recorded_frames()
        index = measure.frame_shown(S.env, wid)
        after = S.recorded_frames()
        heard = measure.sound_at(recording(before - fixtures.RATE // 10)[: (after - before) // 2 + fixtures.RATE // 10],
                                 FIX[source])
        # The frames' colours repeat every len(PALETTE) frames: the index is
        # the one of that colour nearest the sound heard.
        period = len(fixtures.PALETTE)
        index += round((heard / fixtures.RATE * 25 - index) / period) * period
        return (index / 25 - heard / fixtures.RATE) * 1000

    def test_07c_right_in_the_picture_window_moves_an_avi_on_in_step(self):
        wid = self._open_playing("long.avi")
        steady = sorted(self._lead_ms(wid) for _ in range(3))[1]
        self.assertEqual(self._mpris("metadata", "mpris:length"), "20000000")
        start, to = self._jump_after(lambda: xdo("key", "Right"), FIX["long_avi"])
        moved = (to - start) / fixtures.RATE
        note(f"Right on AVI: the sound moved {moved:.3f} s on, from {start / fixtures.RATE:.3f} s to {to / fixtures.RATE:.3f} s")
        self.assertLess(abs(moved - 5), 0.2)
        after = sorted(self._lead_ms(wid) for _ in range(3))[1]
        note(f"AVI picture ahead of its sound: {steady:+.0f} ms in steady play, {after:+.0f} ms after the seek")
        self.assertLess(abs(after - steady), 80)

    def test_07d_space_in_the_picture_window_pauses_and_plays(self):
        self._picture_window("long.avi")
        xdo("key", "space")
        sess.wait_for(lambda: self._mpris("status") == "Paused", what="paused by Space")
        mark = S.recorded_frames() + fixtures.RATE // 5
        sess.wait_for(lambda: S.recorded_frames() > mark + fixtures.RATE // 2, what="half a second paused")
        self.assertEqual(len(sounding(recording(mark))), 0, "the sound goes on after Space")
        # Hidden and shown again, the paused picture is repainted as it stood:
        # not an older frame, nor an empty window until the next frame.
        wid = self._picture_window("long.avi")
        paused = measure.frame_shown(S.env, wid)
        S.run("xdotool", "windowminimize", "--sync", wid, check=False)
        S.run("xdotool", "windowactivate", "--sync", wid, check=False)
        wid = self._picture_window("long.avi")
        sess.wait_for(lambda: measure.frame_shown(S.env, wid) == paused, timeout=5,
                      what=f"the paused frame {paused} after the window is shown again")
        xdo("key", "space")
        sess.wait_for(lambda: self._mpris("status") == "Playing", what="playing again by Space")

    def test_07e_f_fills_the_screen_and_esc_gives_the_placed_size_back(self):
        wid = self._picture_window("long.avi")
        placed = geometry(wid)
        xdo("key", "f")
        sess.wait_for(lambda: geometry(wid) == (0, 0) + SCREEN, what="the picture window full screen")
        # 4:3 on 16:10: black bars left and right, the picture in the middle.
        def letterboxed():
            shot = screenshot()
            middle = shot[SCREEN[1] // 2]
            return [shot] if int(middle[20].sum()) < 30 and int(middle[SCREEN[0] // 2].sum()) > 30 else None
        save_artifact("full-screen", sess.wait_for(letterboxed, what="the picture between black bars")[0])
        xdo("key", "Escape")
        sess.wait_for(lambda: geometry(wid) == placed, what="the placed size back")
        note(f"full screen: {SCREEN[0]}x{SCREEN[1]} and back to {placed[2]}x{placed[3]} at {placed[0]},{placed[1]}")

    def test_07f_a_dropped_url_is_refused_and_a_dropped_directory_entered(self):
        APP.activate()
        drag("http://example.invalid/song.wav", APP, 100, 120)
        box = sess.wait_for(lambda: APP.window_named("^mmplay$"), what="the error box")
        dialog = sess.wait_for(lambda: find_accessible(lambda n: n.getRoleName() in ("alert", "dialog")),
                               what="the error box on the accessibility bus")
        texts = [n.name for n in accessibility.walk(dialog) if n.getRoleName() == "label"]
        self.assertTrue(any("http://example.invalid/song.wav was not fetched" in t for t in texts), texts)
        S.run("xdotool", "windowactivate", "--sync", box, check=False)
        xdo("key", "Return")
        sess.wait_for(lambda: APP.window_named("^mmplay$") is None, what="the error box to close")
        drag(file_url(S.work), APP, 100, 120)
        # The last drop chose the AVI files' type, which the directory's list keeps.
        avis = sorted(f for f in os.listdir(S.work) if f.endswith(".avi"))
        sess.wait_for(lambda: list_items("Files") == avis, what="the dropped directory's files")

    def test_07h_playerctl_position_moves_a_matroska_film(self):
        APP.activate()
        self._stopped_and_silent()
        mark = S.recorded_frames()
        drag(file_url(os.path.join(S.seek, "long.mkv")), APP, 100, 120)
        self._picture_window("long.mkv")
        onset = wait_sound(mark)
        sess.wait_for(lambda: S.recorded_frames() > onset + fixtures.RATE, what="a second of the film")
        self.assertEqual(self._mpris("metadata", "mpris:length"), "20000000")
        _, to = self._jump_after(lambda: self._mpris("position", "8"), FIX["long_avi"])
        error_ms = (to - 8 * fixtures.RATE) * 1000 / fixtures.RATE
        note(f"playerctl position 8 on MKV: the sound went on from {to / fixtures.RATE:.4f} s ({error_ms:+.1f} ms)")
        self.assertLess(abs(error_ms), 50)
        self._stopped_and_silent()
        # Back to the browsed directory, which the tests after this one list.
        drag(file_url(S.work), APP, 100, 120)
        sess.wait_for(lambda: "tone.wav" in (list_items("Files") or []), what="the browsed directory again")

    def _comb(self, name):
        """How much each row of the picture stands out from its neighbours, as two fields' teeth do."""
        _, (x, y, w, h) = self._picture_place(name)
        grey = screenshot()[y: y + h, x: x + w].astype(np.int32).sum(axis=2) / 3
        return float(np.abs(2 * grey[1:-1] - grey[:-2] - grey[2:]).mean())

    def _paused_comb(self, name):
        APP.activate()
        self._stopped_and_silent()
        drag(file_url(os.path.join(S.interlace, name)), APP, 100, 120)
        wid = self._picture_window(name)
        sess.wait_for(lambda: float(self._mpris("position") or 0) > 0.5, what=f"half a second of {name}")
        xdo("key", "--window", wid, "space")
        sess.wait_for(lambda: self._mpris("status") == "Paused", what=f"{name} paused")
        return wid, self._comb(name)

    def test_07i_an_interlaced_mpeg2_is_shown_without_its_comb_and_t_keeps_it_above(self):
        _, progressive = self._paused_comb("progressive.mpg")
        wid, interlaced = self._paused_comb("interlaced.mpg")
        save_artifact("deinterlaced", screenshot())
        xdo("key", "--window", wid, "d")  # off: the frames decoded from now on keep their two fields

        def combed_on_a_step():
            xdo("key", "--window", wid, "period")
            return self._comb("interlaced.mpg") > 1.3 * progressive
        sess.wait_for(combed_on_a_step, timeout=10, what="the comb with d off, a frame or two on")
        combed = self._comb("interlaced.mpg")
        note(f"comb: progressive {progressive:.2f}, interlaced {interlaced:.2f} deinterlaced, {combed:.2f} with d off")
        self.assertLessEqual(interlaced, progressive * 1.1)
        xdo("key", "--window", wid, "d")
        above = lambda: "_NET_WM_STATE_ABOVE" in S.run("xprop", "-id", wid, "_NET_WM_STATE").stdout
        self.assertFalse(above())
        xdo("key", "--window", wid, "shift+t")
        sess.wait_for(above, timeout=5, what="T: the window manager's above state")
        xdo("key", "--window", wid, "shift+t")
        sess.wait_for(lambda: not above(), timeout=5, what="T again: the above state cleared")
        # Closed, so that its large window covers none of the main window's controls after it.
        S.run("xdotool", "key", "--window", wid, "q", check=False)  # the window is gone before the key's release
        sess.wait_for(lambda: APP.window_named("^interlaced.mpg$") is None, what="the picture window closed by q")
        self._stopped_and_silent()
        drag(file_url(S.work), APP, 100, 120)
        sess.wait_for(lambda: "tone.wav" in (list_items("Files") or []), what="the browsed directory again")

    # --- a film's viewing keys: chapters, the speed, the loop, the delays, and what they say

    def _leave_viewing(self):
        self._stopped_and_silent()
        drag(file_url(S.work), APP, 100, 120)
        sess.wait_for(lambda: "tone.wav" in (list_items("Files") or []), what="the browsed directory again")

    def _message_pixels(self, wid):
        """Pixels of the picture's top left that differ from its one flat colour: a message's letters and edge."""
        x, y, w, h = geometry(wid)
        shot = screenshot()
        bare = shot[y + h - 8, x + w - 8].astype(np.int32)
        corner = shot[y: y + h // 4, x: x + w // 2].astype(np.int32)
        return int((np.abs(corner - bare).sum(axis=2) > 90).sum())

    def _message_drawn(self, wid, what):
        """Waits, within the 1.5 s a message stays, for one: its pixels."""
        return sess.wait_for(lambda: self._message_pixels(wid) > 200 and self._message_pixels(wid),
                             timeout=1.5, what=what)

    def _no_message(self, wid):
        sess.wait_for(lambda: self._message_pixels(wid) < 20, timeout=5, what="no message over the picture")

    def _mean_lead_ms(self, wid, samples=12):
        # A frame lasts 40 ms: the mean of many readings tells the lead finer than one. Each reading
        # dates the frame by its start, and finds it on average half-way through its showing.
        return float(np.mean([self._lead_ms(wid, "viewing") for _ in range(samples)])) + 20

    def _rate(self, value=None):
        """MPRIS's Rate, read or set over the bus (playerctl has no command for it)."""
        call = ["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.mmplay", "--object-path",
                "/org/mpris/MediaPlayer2", "--method"]
        if value is not None:
            S.run(*call, "org.freedesktop.DBus.Properties.Set", "org.mpris.MediaPlayer2.Player", "Rate", f"<{value!r}>")
            return value
        out = S.run(*call, "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", "Rate").stdout
        return float(out.strip().strip("(),<>"))

    def _pace(self, seconds, skip=fixtures.RATE // 2):
        """Seconds of the film's sound heard per second of the recording, over `seconds` of it from now
        (after `skip` frames, for a change to settle), and the stretch recorded."""
        mark = S.recorded_frames() + skip
        sess.wait_for(lambda: S.recorded_frames() > mark + (seconds + 0.2) * fixtures.RATE,
                      timeout=seconds + 10, what=f"{seconds} s of play")
        rec = recording(mark)[: int((seconds + 0.2) * fixtures.RATE)]
        w = fixtures.RATE // 10
        first = locate(rec[:w], FIX["viewing"])
        last = locate(rec[seconds * fixtures.RATE: seconds * fixtures.RATE + w], FIX["viewing"])
        return (last - first) / (seconds * fixtures.RATE), rec

    def _tone_purity(self, rec):
        """(the right channel's pitch in Hz, its share of power outside 2 % around the tone, in dB):
        a click at a block's edge spreads power across the spectrum."""
        x = rec[:, 1].astype(np.float64)
        spectrum = np.abs(np.fft.rfft(x * np.blackman(len(x)))) ** 2
        hz = np.fft.rfftfreq(len(x), 1 / fixtures.RATE)
        pitch = fixtures.tone_of(rec[:, ::-1])
        near = np.abs(hz - pitch) < 0.02 * pitch
        return pitch, 10 * np.log10(spectrum[~near].sum() / spectrum.sum())

    def test_07j_pgdn_moves_the_sound_to_the_next_chapters_start_and_draws_its_title(self):
        wid = self._open_playing("viewing.mkv")
        bare = self._message_pixels(wid)
        drawn = []

        def pgdn():
            xdo("key", "--window", wid, "Page_Down")
            drawn.append(self._message_drawn(wid, "the chapter's title"))
            save_artifact("chapter-title", screenshot())
        start, to = self._jump_after(pgdn, FIX["viewing"])
        error_ms = (to - 10 * fixtures.RATE) * 1000 / fixtures.RATE
        note(f"PgDn on four chapters: the sound went from {start / fixtures.RATE:.3f} s to {to / fixtures.RATE:.4f} s "
             f"({error_ms:+.1f} ms from the second chapter's start); title {drawn[0]} px over the picture, {bare} before")
        self.assertLess(abs(error_ms), 50)
        self.assertLess(bare, 20)
        self._leave_viewing()

    def test_07k_three_right_brackets_play_at_1_3x_at_the_same_pitch_and_in_step(self):
        wid = self._open_playing("viewing.mkv")
        steady = self._mean_lead_ms(wid)
        for _ in range(3):
            xdo("key", "--window", wid, "bracketright")
        sess.wait_for(lambda: abs(self._rate() - 1.3) < 1e-9, what="1.3x")
        pace, rec = self._pace(4)
        pitch, spread = self._tone_purity(rec[: 2 * fixtures.RATE])
        lead = self._mean_lead_ms(wid)
        note(f"] three times: {pace:.4f} s of the film a second, tone {pitch:.1f} Hz of {VIEWING_TONE} "
             f"(outside it {spread:.1f} dB), picture ahead of the sound {lead:+.1f} ms ({steady:+.1f} ms at 1x)")
        self.assertLess(abs(pace - 1.3) / 1.3, 0.02)
        self.assertLess(abs(pitch - VIEWING_TONE) / VIEWING_TONE, 0.01)
        self.assertLess(abs(lead), 40)
        self.assertLess(spread, -30, "clicks at the blocks' edges")
        self._leave_viewing()

    def test_07l_the_desktop_reads_and_sets_the_rate(self):
        self._open_playing("viewing.mkv")
        self.assertEqual(self._rate(), 1.0)
        self._rate(0.5)
        sess.wait_for(lambda: self._rate() == 0.5, what="Rate 0.5 read back")
        before, started = float(self._mpris("position")), time.monotonic()
        pace, rec = self._pace(3)
        shown = (float(self._mpris("position")) - before) / (time.monotonic() - started)
        pitch, spread = self._tone_purity(rec[: 2 * fixtures.RATE])
        note(f"Rate 0.5 over MPRIS: {pace:.4f} s of the film a second heard, playerctl's position {shown:.3f} a second, "
             f"tone {pitch:.1f} Hz (outside it {spread:.1f} dB)")
        self.assertLess(abs(pace - 0.5) / 0.5, 0.02)
        self.assertLess(abs(shown - 0.5), 0.1)
        self.assertLess(abs(pitch - VIEWING_TONE) / VIEWING_TONE, 0.01)
        self.assertLess(spread, -30, "clicks at the blocks' edges")
        self._rate(1.0)
        sess.wait_for(lambda: self._rate() == 1.0, what="Rate 1 read back")
        self._leave_viewing()

    def test_07m_l_twice_then_ten_seconds_of_play_stay_between_a_and_b(self):
        wid = self._open_playing("viewing.mkv")

        def mark_loop():
            pressed = S.recorded_frames()
            xdo("key", "--window", wid, "l")
            return measure.sound_at(recording(pressed - fixtures.RATE // 5)[: fixtures.RATE // 5], FIX["viewing"])
        a = mark_loop()
        mark = S.recorded_frames()
        sess.wait_for(lambda: S.recorded_frames() > mark + 2 * fixtures.RATE, what="two seconds after A")
        b = mark_loop()
        mark = S.recorded_frames() + fixtures.RATE // 2
        sess.wait_for(lambda: S.recorded_frames() > mark + 10 * fixtures.RATE, timeout=20, what="ten seconds of the loop")
        rec = recording(mark)[: 10 * fixtures.RATE]
        w = fixtures.RATE // 20
        heard = [locate(rec[i: i + w], FIX["viewing"]) for i in range(0, len(rec) - w, w)]
        returns = sum(1 for p, q in zip(heard, heard[1:]) if q < p - fixtures.RATE // 2)
        low, high = min(heard), max(heard) + w
        note(f"l twice: A {a / fixtures.RATE:.3f} s, B {b / fixtures.RATE:.3f} s; ten seconds heard between "
             f"{low / fixtures.RATE:.3f} and {high / fixtures.RATE:.3f} s, back to A {returns} times")
        tolerance = fixtures.RATE // 20
        self.assertGreaterEqual(low, a - tolerance)
        self.assertLessEqual(high, b + tolerance)
        self.assertGreaterEqual(returns, 4)
        xdo("key", "--window", wid, "l")
        self._leave_viewing()

    def test_07n_ctrl_plus_three_times_puts_the_sound_300_ms_later_against_the_picture(self):
        wid = self._open_playing("viewing.mkv")
        before = self._mean_lead_ms(wid)
        for _ in range(3):
            xdo("key", "--window", wid, "ctrl+plus")
        save_artifact("audio-delay", screenshot())
        mark = S.recorded_frames()
        sess.wait_for(lambda: S.recorded_frames() > mark + fixtures.RATE, what="a second after the delay")
        after = self._mean_lead_ms(wid)
        note(f"Ctrl++ three times: the picture ahead of the sound {before:+.1f} ms, then {after:+.1f} ms "
             f"({after - before:+.1f} ms)")
        self.assertLess(abs(after - before - 300), 20)
        self._leave_viewing()

    def test_07o_right_draws_the_position_over_the_picture(self):
        wid = self._open_playing("viewing.mkv")
        self._no_message(wid)
        xdo("key", "--window", wid, "Right")
        drawn = self._message_drawn(wid, "the position over the picture")
        save_artifact("position", screenshot())
        note(f"Right: the position drawn, {drawn} px over the picture's top left")
        self._no_message(wid)
        self._leave_viewing()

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


    def _picture_place(self, name):
        wid = sess.wait_for(lambda: APP.window_named(name), what=f"the picture window of {name}")
        info = S.run("xwininfo", "-id", wid).stdout
        x = int(info.split("Absolute upper-left X:")[1].split()[0])
        y = int(info.split("Absolute upper-left Y:")[1].split()[0])
        w = int(info.split("Width:")[1].split()[0])
        h = int(info.split("Height:")[1].split()[0])
        return wid, (x, y, w, h)

    def _subtitle_pixels(self, name):
        """White pixels in the middle third of the bottom quarter of the picture window."""
        wid = APP.window_named(name)
        if wid is None:
            return 0
        _, (x, y, w, h) = self._picture_place(name)
        part = screenshot()[y + h * 3 // 4: y + h, x + w // 3: x + 2 * w // 3]
        return int((part.min(axis=2) > 200).sum())

    def _press_in(self, name, key):
        wid, _ = self._picture_place(name)
        S.run("xdotool", "windowactivate", "--sync", wid, check=False)
        xdo("key", "--window", wid, key)

    def _add_films(self):
        """Films with subtitles and tracks, made only now: the browsing test counts the files.
        duo.mkv sorts early, so that its row is in view under "All files"."""
        if not os.path.exists(os.path.join(S.work, "duo.mkv")):
            fixtures.write_film(os.path.join(S.work, "film.avi"), 10, [440])
            with open(os.path.join(S.work, "film.srt"), "w", encoding="utf-8") as f:
                f.write("1\n00:00:02,000 --> 00:00:07,000\nHello there, subtitles\n\n")
            fixtures.write_film(os.path.join(S.work, "duo.mkv"), 6, [440, 880])
        self._choose_filter("WAVE files (*.wav)", "tone.wav")  # the file list is read again

    def test_06c_subtitles_beside_an_avi_at_their_times_hidden_by_v_and_kept_across_the_switch(self):
        self._add_films()
        self._choose_filter("AVI files (*.avi)", "film.avi")
        self._set_check_box(False)
        mark = S.recorded_frames()
        self._double_click_file("film.avi")
        self._picture_window("film.avi")
        onset = wait_sound(mark)
        at = lambda: (S.recorded_frames() - onset) / fixtures.RATE  # seconds into the film
        sess.wait_for(lambda: at() > 0.5, what="half a second of the film")
        self.assertEqual(self._subtitle_pixels("film.avi"), 0, "text before its cue")
        sess.wait_for(lambda: self._subtitle_pixels("film.avi") > 30, timeout=5, what="the cue's text")
        seen = at()
        shot = screenshot()
        save_artifact("subtitles", shot)
        note(f"subtitles: the cue due at 2.0 s seen at {seen:.2f} s")
        self.assertGreater(seen, 1.8)
        self._press_in("film.avi", "v")
        sess.wait_for(lambda: self._subtitle_pixels("film.avi") == 0, timeout=3, what="v to hide the text")
        self._press_in("film.avi", "v")
        sess.wait_for(lambda: self._subtitle_pixels("film.avi") > 30, timeout=3, what="v to show the text again")
        self._press_in("film.avi", "j")  # after the only track: none
        sess.wait_for(lambda: self._subtitle_pixels("film.avi") == 0, timeout=3, what="j to reach off")
        self._press_in("film.avi", "j")
        sess.wait_for(lambda: self._subtitle_pixels("film.avi") > 30, timeout=3, what="j to the first track again")
        APP.activate()
        self._set_check_box(True)
        sess.wait_for(lambda: APP.window_named("film.avi") is None, what="the picture window to go")
        self._set_check_box(False)
        self._picture_window("film.avi")
        sess.wait_for(lambda: self._subtitle_pixels("film.avi") > 30, timeout=5, what="the text after the switch back")
        self.assertLess(at(), 7.0, "the cue ended before the check")
        sess.wait_for(lambda: at() > 7.5, timeout=10, what="the cue's end")
        sess.wait_for(lambda: self._subtitle_pixels("film.avi") == 0, timeout=3, what="the text to go at the cue's end")
        APP.activate()

    def test_06d_hash_switches_the_sound_track_without_a_gap(self):
        self._add_films()
        self._choose_filter("All files (*.*)", "duo.mkv")
        self._set_check_box(False)
        mark = S.recorded_frames()
        self._double_click_file("duo.mkv")
        self._picture_window("duo.mkv")
        onset = wait_sound(mark)
        sess.wait_for(lambda: S.recorded_frames() > onset + fixtures.RATE, what="a second of the first track")
        first = fixtures.tone_of(recording(S.recorded_frames() - fixtures.RATE // 4)[: fixtures.RATE // 4])
        pressed = S.recorded_frames()
        self._press_in("duo.mkv", "numbersign")
        sess.wait_for(lambda: S.recorded_frames() > pressed + 2 * fixtures.RATE, what="two seconds after #")
        after = recording(pressed)[: 2 * fixtures.RATE]
        second = fixtures.tone_of(after[-fixtures.RATE // 4:])
        quiet = np.abs(after[:, 0].astype(np.int32)) < 50
        run = best = 0
        for q in quiet:
            run = run + 1 if q else 0
            best = max(best, run)
        note(f"# on an MKV: {first:.0f} Hz, then {second:.0f} Hz; longest silence {best * 1000 / fixtures.RATE:.1f} ms")
        self.assertAlmostEqual(first, 440, delta=20)
        self.assertAlmostEqual(second, 880, delta=20)
        # A sine crosses zero: a handful of quiet samples at each crossing is no gap.
        self.assertLess(best, fixtures.RATE // 10)
        APP.activate()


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


class OnPlainX(unittest.TestCase):
    """An X session with no session bus and no desktop service: the player
    holds the X server's own screen saver off while a picture plays, and
    leaves no bus of its making behind."""

    TIMEOUT = 2  # seconds of idleness before the screen saver comes on

    @classmethod
    def setUpClass(cls):
        global S
        cls.pulse = S
        cls.media = S.work
        S = sess.Session(bus=False).start()
        cls.saver = x_saver.XSaver(S.env["DISPLAY"])
        cls.saver.set_timeout(cls.TIMEOUT)

    @classmethod
    def tearDownClass(cls):
        global S
        cls.saver.close()
        S.close()
        S = cls.pulse

    def test_screen_saver_held_off_while_the_picture_plays_and_no_bus_left(self):
        player = Player(self.media, [FIX["long.avi"]])
        try:
            sess.wait_for(lambda: player.window_named("long.avi"), what="the picture window")
            entry = ARGS.desktop_entry and open(ARGS.desktop_entry).read()
            if entry:
                wm_class = S.run("xprop", "-id", player.wid, "WM_CLASS").stdout.split("=")[1]
                wanted = next(line.split("=", 1)[1] for line in entry.splitlines()
                              if line.startswith("StartupWMClass="))
                self.assertEqual(wm_class.split(",")[-1].strip().strip('"'), wanted)
            self.saver.reset()
            end = time.monotonic() + 2 * self.TIMEOUT + 1
            while time.monotonic() < end:
                self.assertEqual(self.saver.state(), x_saver.OFF, "the screen saver came on while the picture plays")
                time.sleep(0.1)
            note(f"plain X: no screen saver in {2 * self.TIMEOUT + 1} s of the picture, timeout {self.TIMEOUT} s")
            player.activate()
            player.click(*PAUSE)
            xdo("key", "Right", "space")
            paused = time.monotonic()
            sess.wait_for(lambda: self.saver.state() == x_saver.ON, timeout=self.TIMEOUT + 5,
                          what="the screen saver after the pause")
            note(f"plain X: the screen saver on {time.monotonic() - paused:.1f} s after the pause")
        finally:
            player.proc.terminate()
            player.proc.wait(timeout=10)
        # A bus launched on demand (dbus-launch --autolaunch) would outlive the player.
        self.assertEqual(S.strays({"dbus-launch", "dbus-daemon"}), [])
        # The session's home is fresh: the sound server's library finds no cookie there.
        with open(os.path.join(S.dir, "mmplay.log"), errors="replace") as log:
            self.assertEqual(log.read(), "", "the player wrote on the terminal")


class UnderADarkPalette(unittest.TestCase):
    """The desktop's dark colour scheme (through qt6ct, as desktops without
    their own Qt theme give one): greyed buttons look greyed, the gauge takes
    the scheme's colours."""

    SCHEME = "/usr/share/qt6ct/colors/darker.conf"

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(cls.SCHEME):
            raise unittest.SkipTest("qt6ct is not installed")
        config = os.path.join(S.dir, ".config", "qt6ct")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "qt6ct.conf"), "w") as f:
            f.write(f"[Appearance]\ncolor_scheme_path={cls.SCHEME}\ncustom_palette=true\nstyle=Fusion\n")

    @staticmethod
    def glyph_contrast(shot, origin, index):
        """How far the brightest or darkest pixel of a bar's button stands from its face."""
        x, y = origin
        width = 298 // 9
        left, top = x + 200 + index * width, y + 8
        area = shot[top + 6: top + 30 - 6, left + 6: left + width - 6].astype(int).sum(axis=2) // 3
        face = int(np.median(area))
        return int(np.abs(area - face).max())

    @staticmethod
    def ink(area):
        """The area's face (its commonest colour) and the pixel that stands farthest from it."""
        pixels = area.reshape(-1, 3)
        colours, counts = np.unique(pixels, axis=0, return_counts=True)
        face = colours[counts.argmax()]
        return face, max(map(tuple, colours), key=lambda c: measure.contrast(c, face))

    def _legible(self, shot, origin):
        """WCAG contrast of the credit lines on the form and of the bar's pictures, as the screen shows them."""
        x, y = origin
        for name, (left, top, width, height) in {"Label1": (0, 8, 190, 22), "Label4": (0, 80, 190, 22),
                                                 "Label5": (64, 160, 126, 15)}.items():
            face, ink = self.ink(shot[y + top: y + top + height, x + left: x + left + width])
            ratio = measure.contrast(ink, face)
            note(f"dark palette: {name} {'#%02x%02x%02x' % tuple(ink)} on {'#%02x%02x%02x' % tuple(face)}: {ratio:.2f}:1")
            self.assertGreaterEqual(ratio, 4.5, name)
        width = 298 // 9
        glyph = lambda i: shot[y + 8 + 6: y + 8 + 24, x + 200 + i * width + 6: x + 200 + (i + 1) * width - 6]
        def ink_on_face(area):
            # The face is what the area's edge shows: the style draws it as a gradient.
            ring = np.concatenate([area[0], area[-1], area[:, 0], area[:, -1]])
            face = np.median(ring, axis=0).astype(int)
            return face, max(map(tuple, area.reshape(-1, 3)), key=lambda c: measure.contrast(c, face))
        # Next, not play: the focus mark stands on play and tints all of it.
        face, usable = ink_on_face(glyph(3))
        _, greyed = ink_on_face(glyph(1))
        off_face, off_usable = measure.contrast(greyed, face), measure.contrast(usable, greyed)
        note(f"dark palette: greyed pause {off_face:.2f}:1 off the face, usable next {off_usable:.2f}:1 off it, "
             f"play under the focus mark {measure.contrast(ink_on_face(glyph(0))[1], greyed):.2f}:1")
        self.assertGreaterEqual(off_face, 1.5)
        self.assertGreaterEqual(off_usable, 3.0)

    def test_greyed_buttons_look_greyed(self):
        player = Player(S.work, [os.path.join(S.work, "tone.wav")], env={"QT_QPA_PLATFORMTHEME": "qt6ct"})
        try:
            # Once the file is open play is usable; the double-click's rules leave pause greyed.
            # The window may still move as the window manager frames it: its place is read each time.
            def opened():
                x, y, _, _ = player.client_origin()
                shot = screenshot()
                play, pause = self.glyph_contrast(shot, (x, y), 0), self.glyph_contrast(shot, (x, y), 1)
                # The greyed picture stands plainly off the face too, so only half as far again.
                return (shot, (x, y), play, pause) if 2 * play > 3 * pause else None
            try:
                shot, (x, y), play, pause = sess.wait_for(opened, what="play usable and pause greyed, told apart")
            finally:
                save_artifact("dark-palette", screenshot())
            note(f"dark palette: glyph contrast of the usable play button {play}, of the greyed pause {pause}")
            self._legible(shot, (x, y))
            rest = shot[y + GAUGE[1] + 3, x + GAUGE[2] - 20: x + GAUGE[2] - 4]
            self.assertLess(rest.mean(), 100, "the gauge keeps a light face under a dark scheme")
        finally:
            player.proc.terminate()
            player.proc.wait(timeout=10)


class WhenTheDesktopFails(unittest.TestCase):
    """A desktop that fails the player or ends it: no sound server when a film
    is opened, a screen that blanked in a pause, a signal to end and the X
    server killed. A session of its own, with a screen saver on its bus."""

    SAVER_TIMEOUT = 5  # seconds, as xset s 5

    @classmethod
    def setUpClass(cls):
        global S
        cls.pulse = S
        cls.media = S.work
        cls.long_avi = FIX["long.avi"]
        S = sess.Session().start()
        cls.calls = os.path.join(S.dir, "screen-saver-calls.txt")
        S._spawn([sys.executable, os.path.join(os.path.dirname(__file__), "screen_saver_service.py")],
                 stdout=open(cls.calls, "ab"))
        sess.wait_for(lambda: "Owned" in open(cls.calls).read(), what="the screen saver on the bus")
        cls.saver = x_saver.XSaver(S.env["DISPLAY"])

    @classmethod
    def tearDownClass(cls):
        global S
        if cls.saver:
            cls.saver.close()
        S.close()
        S = cls.pulse

    def saver_calls(self):
        with open(self.calls) as f:
            return [line.split()[0] for line in f if line.strip()]

    def start(self, *args):
        player = Player(self.media, list(args))
        self.addCleanup(lambda: player.proc.poll() is None and (player.proc.kill(), player.proc.wait()))
        return player

    def mpris(self, *args):
        return S.run("playerctl", "--player=mmplay", *args, check=False)

    def test_1_no_sound_server_at_the_open_then_play_once_one_runs(self):
        S.stop_sound_server()
        player = self.start(self.long_avi)
        # The film opens with its picture; the double-click's play says the sound output is gone.
        sess.wait_for(lambda: player.window_named("long.avi"), what="the picture window")
        sess.wait_for(lambda: player.window_named("^mmplay$"), what="the error box")
        S.run("xdotool", "windowactivate", "--sync", player.window_named("^mmplay$"), check=False)
        xdo("key", "Return")
        sess.wait_for(lambda: player.window_named("^mmplay$") is None, what="the error box to close")
        self.assertEqual(self.mpris("status").stdout.strip(), "Paused")
        S.start_sound_server()
        mark = S.recorded_frames()
        started = time.monotonic()
        player.activate()
        player.click(*PLAY)
        onset = wait_sound(mark)
        heard = time.monotonic() - started
        note(f"no server at the open: sound at the sink {heard:.2f} s after Play once a server runs "
             f"({(onset - mark) / sess.RATE:.2f} s of the recording)")
        self.assertIsNone(player.proc.poll())

    def test_2_play_after_the_screen_blanked_in_a_pause_wakes_it(self):
        player = self.start(self.long_avi)
        sess.wait_for(lambda: player.window_named("long.avi"), what="the picture window")
        sess.wait_for(lambda: self.mpris("status").stdout.strip() == "Playing", what="playing on the bus")
        self.saver.set_timeout(self.SAVER_TIMEOUT)
        try:
            self.mpris("pause")
            sess.wait_for(lambda: self.saver.state() == x_saver.ON, timeout=self.SAVER_TIMEOUT + 10,
                          what="the screen to blank in the pause")
            wakes = self.saver_calls().count("SimulateUserActivity")
            started = time.monotonic()
            self.mpris("play")
            sess.wait_for(lambda: self.saver.state() == x_saver.OFF, timeout=10, what="the screen to wake")
            note(f"screen woken {time.monotonic() - started:.2f} s after playerctl play")
            sess.wait_for(lambda: self.saver_calls().count("SimulateUserActivity") > wakes,
                          what="the activity told the session's screen saver")
        finally:
            self.saver.set_timeout(0)

    def test_3_sigterm_while_playing_ends_with_143_and_lets_go(self):
        before = len(self.saver_calls())  # the players before were killed outright, holding
        calls = lambda: self.saver_calls()[before:]
        player = self.start(self.long_avi)
        sess.wait_for(lambda: calls().count("Inhibit") > calls().count("UnInhibit"), what="the screen saver held off")
        sess.wait_for(lambda: S.run("pactl", "list", "sink-inputs", check=False).stdout.strip(),
                      what="the player's stream at the server")
        started = time.monotonic()
        player.proc.terminate()
        status = player.proc.wait(timeout=10)
        note(f"SIGTERM while playing: exit {status} after {time.monotonic() - started:.2f} s")
        self.assertEqual(status, 143)
        self.assertEqual(S.run("pactl", "list", "sink-inputs").stdout.strip(), "")
        self.assertEqual(calls().count("Inhibit"), calls().count("UnInhibit"), calls())

    def test_4_the_x_server_killed_ends_with_1_and_no_abort(self):
        player = self.start(self.long_avi)
        sess.wait_for(lambda: S.run("pactl", "list", "sink-inputs", check=False).stdout.strip(),
                      what="the player's stream at the server")
        self.saver.close()
        xvfb = next(p for p in S.procs if p.args[0] == "Xvfb")
        os.killpg(xvfb.pid, signal.SIGKILL)
        started = time.monotonic()
        status = player.proc.wait(timeout=10)
        note(f"X server killed: exit {status} after {time.monotonic() - started:.2f} s")
        type(self).saver = None
        self.assertEqual(status, 1)
        sess.wait_for(lambda: S.run("pactl", "list", "sink-inputs", check=False).stdout.strip() == "",
                      what="no stream left at the server")
        with open(os.path.join(S.dir, "mmplay.log"), errors="replace") as log:
            self.assertNotIn("Abort", log.read())


class WhatThePlayerKeeps(unittest.TestCase):
    """Where a film was left, offered when it opens again, and pictures of its
    frames, as the real binary keeps them under its sandbox: in the state and
    pictures folders of its home and nowhere else."""

    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.join(S.dir, "keeps")
        os.makedirs(cls.dir)
        cls.film = os.path.join(cls.dir, "six minutes.avi")
        FIX["six"] = fixtures.noise(360, seed=41)
        fixtures.write_avi(cls.film, 720, fps=2, audio=FIX["six"])
        cls.state = os.path.join(S.dir, ".local", "state", "mmplay")
        cls.pictures = os.path.join(S.dir, "Pictures")

    def start(self, *args):
        APP.activate()
        player = Player(self.dir, list(args))
        self.addCleanup(lambda: player.proc.poll() is None and (player.proc.kill(), player.proc.wait()))
        return player

    def picture(self, player):
        wid = sess.wait_for(lambda: player.window_named("^six minutes.avi$"), what="the picture window")
        S.run("xdotool", "windowactivate", "--sync", wid, check=False)
        return wid

    def left_at_two_minutes(self, *args):
        """Plays the film, moves it to 2:00 and ends the player there."""
        player = self.start(*args, self.film)
        self.picture(player)
        S.run("playerctl", "-p", "mmplay", "position", "120")
        mark = S.recorded_frames()
        sess.wait_for(lambda: S.recorded_frames() > mark + fixtures.RATE // 2, what="the sound from 2:00")
        player.proc.terminate()
        self.assertEqual(player.proc.wait(timeout=10), 143)

    def kept(self):
        with open(os.path.join(self.state, "places"), "rb") as f:
            return f.read()

    def test_1_a_film_left_at_two_minutes_is_offered_again_and_enter_goes_on_from_there(self):
        self.left_at_two_minutes()
        kept = self.kept()
        self.assertNotIn(b"six minutes", kept)
        self.assertNotIn(self.dir.encode(), kept)
        kept_at = int(kept.split()[-1]) / 1e6  # the one entry's position, in microseconds
        note(f"kept place: {kept_at:.3f} s")
        self.assertGreater(kept_at, 119.9)

        player = self.start(self.film)
        wid = self.picture(player)
        x, y, w, h = (int(v) for v in geometry(wid))
        def offered():
            shot = screenshot()[y: y + h // 3, x: x + w]
            return int((shot.min(axis=2) > 230).sum()) > 40  # white letters over a flat colour
        sess.wait_for(offered, what="the offer drawn in the picture's window")
        mark = S.recorded_frames()
        xdo("key", "Return")
        sess.wait_for(lambda: S.recorded_frames() > mark + fixtures.RATE, what="a second after Enter")
        rec = recording(mark)[: fixtures.RATE]
        goes_on = measure.sound_at(rec, FIX["six"]) / fixtures.RATE - len(rec) / fixtures.RATE
        note(f"Enter on the offer: the sound goes on from {goes_on:.3f} s (kept {kept_at:.3f} s)")
        self.assertLess(abs(goes_on - kept_at), 0.1 + 0.05)  # within 100 ms, less what Enter itself takes

        # A picture of the frame shown: paused, s twice.
        S.run("playerctl", "-p", "mmplay", "pause")
        sess.wait_for(lambda: not offered(), timeout=10, what="the messages gone")
        shown = fixtures.frame_index_of(screenshot()[y + h - 10, x + w - 10])
        xdo("key", "s")
        xdo("key", "s")
        shots = sess.wait_for(lambda: (lambda n: n if len(n) == 2 else None)(
            sorted(f for f in os.listdir(self.pictures) if f.endswith(".png"))), what="two pictures written")
        raw = subprocess.run(["convert", os.path.join(self.pictures, shots[0]), "-depth", "8", "rgb:-"],
                             capture_output=True, check=True, timeout=30).stdout
        first = np.frombuffer(raw, dtype=np.uint8).astype(np.int32)
        self.assertEqual(first.size, 160 * 120 * 3, "the film's own size")
        first = first.reshape(120, 160, 3)
        error = np.abs(first - fixtures.PALETTE[shown % len(fixtures.PALETTE)]).mean(axis=(0, 1)).max()
        note(f"screenshot of frame {shown}: {shots}, mean error {error:.2f} against the frame's colour")
        self.assertLessEqual(error, 2)

    def test_2_no_remember_reads_nothing_and_keeps_nothing(self):
        before = {f: (os.stat(os.path.join(self.state, f)).st_mtime_ns, open(os.path.join(self.state, f), "rb").read())
                  for f in os.listdir(self.state)}
        self.left_at_two_minutes("--no-remember")
        after = {f: (os.stat(os.path.join(self.state, f)).st_mtime_ns, open(os.path.join(self.state, f), "rb").read())
                 for f in os.listdir(self.state)}
        self.assertEqual(after, before)


class OnWayland(unittest.TestCase):
    """On a Wayland compositor with no X server (a headless weston) the player
    runs natively: each file named on the command line sounds, and the AVI's
    picture is on the screen."""

    @classmethod
    def setUpClass(cls):
        global S
        missing = sess.missing_programs(wayland=True)
        if missing:
            raise unittest.SkipTest("missing " + ", ".join(missing))
        cls.pulse = S
        cls.media = S.work
        S = sess.Session(wayland=True).start()

    @classmethod
    def tearDownClass(cls):
        global S
        S.close()
        S = cls.pulse

    def _start(self, name):
        sess.wait_for(lambda: len(sounding(recording(max(0, S.recorded_frames() - sess.RATE // 5)))) == 0,
                      what="silence at the sink")
        mark = S.recorded_frames()
        proc = subprocess.Popen([ARGS.mmplay, os.path.join(self.media, name)], cwd=self.media,
                                env=dict(S.env, QT_QPA_PLATFORM="wayland"), stdin=subprocess.DEVNULL,
                                stdout=open(os.path.join(S.dir, "mmplay.log"), "ab"), stderr=subprocess.STDOUT)
        self.addCleanup(lambda: (proc.terminate(), proc.wait(timeout=10)))
        onset = wait_sound(mark, timeout=20)
        note(f"Wayland: {name} sounds at the sink {(onset - mark) / sess.RATE:.2f} s after the start")
        return proc, onset

    def test_wave(self):
        proc, _ = self._start("tone.wav")
        self.assertIsNone(proc.poll())

    def test_avi_shows_its_picture(self):
        _, onset = self._start("clip.avi")
        # Each frame of the fixture is one flat colour that tells its index.
        def picture():
            shot = S.wayland_screenshot().astype(np.int32)
            played = (S.recorded_frames() - onset) / sess.RATE * 25
            best = max(range(100), key=lambda i: self._pixels_of(shot, i))
            return (shot, best, played) if self._pixels_of(shot, best) > 160 * 120 // 2 else None
        shot, index, played = sess.wait_for(picture, what="the picture on the screen")
        save_artifact("wayland-avi", shot.astype(np.uint8))
        note(f"Wayland: the picture shows frame {index} while about frame {played:.0f} sounds")
        self.assertLess(abs(index - played), 25)

    @staticmethod
    def _pixels_of(shot, index):
        return int((np.abs(shot - fixtures.PALETTE[index]).sum(axis=2) < 24).sum())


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
    # Longer files for seeking, beside the others so that the lists above stay as they are.
    S.seek = os.path.join(S.dir, "seek")
    os.makedirs(S.seek)
    FIX["long"] = fixtures.noise(12, seed=21)
    fixtures.write_wave(os.path.join(S.seek, "long.wav"), FIX["long"])
    # Long enough that the measures after a seek end before the film does, on a busy machine too.
    FIX["long_avi"] = fixtures.noise(20, seed=23)
    fixtures.write_avi(os.path.join(S.seek, "long.avi"), 500, audio=FIX["long_avi"])
    # The same in Matroska, H.264 and its sound unchanged: the general device's seek.
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(S.seek, "long.avi"), "-c:v", "libx264",
                    "-preset", "ultrafast", "-c:a", "pcm_s16le", os.path.join(S.seek, "long.mkv")],
                   check=True, timeout=120)
    # Beside the browsed directory, whose listing the suite checks.
    os.makedirs(os.path.join(S.dir, "long"))
    FIX["long.avi"] = os.path.join(S.dir, "long", "long.avi")
    fixtures.write_avi(FIX["long.avi"], 500, audio=fixtures.noise(20, seed=13))
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(S.work, "tone.wav"), "-c:a", "pcm_s16be",
                    os.path.join(S.work, "tone.aiff")], check=True, timeout=120)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(S.work, "clip.avi"), "-c:v", "libtheora",
                    "-q:v", "6", "-c:a", "libvorbis", os.path.join(S.work, "clip.ogv")], check=True, timeout=120)
    # A moving picture of fine detail at 50 pictures a second, woven two by two
    # into interlaced MPEG-2 (top field first), or taken one in two.
    S.interlace = os.path.join(S.dir, "interlace")
    os.makedirs(S.interlace)
    moving = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=720x576:r=50:d=20"]
    subprocess.run(moving + ["-vf", "tinterlace=mode=interleave_top,setfield=tff", "-c:v", "mpeg2video", "-flags",
                             "+ilme+ildct", "-top", "1", "-b:v", "8M", os.path.join(S.interlace, "interlaced.mpg")],
                   check=True, timeout=120)
    subprocess.run(moving + ["-vf", "fps=25", "-c:v", "mpeg2video", "-b:v", "8M",
                             os.path.join(S.interlace, "progressive.mpg")], check=True, timeout=120)
    # Four chapters of 10 s over frames that tell their index: noise on the left,
    # which tells where a stretch lies, and a tone on the right, which tells the pitch.
    FIX["viewing"] = fixtures.noise(40, seed=29)
    FIX["viewing"][:, 1] = (np.sin(2 * np.pi * VIEWING_TONE * np.arange(len(FIX["viewing"])) / fixtures.RATE)
                            * 0.3 * 32767).astype(np.int16)
    fixtures.write_avi(os.path.join(S.seek, "viewing.avi"), 1000, size=(480, 360), audio=FIX["viewing"])
    chapters = os.path.join(S.seek, "chapters.txt")
    with open(chapters, "w") as f:
        f.write(";FFMETADATA1\n" + "".join(f"[CHAPTER]\nTIMEBASE=1/1000\nSTART={i * 10000}\nEND={i * 10000 + 10000}\n"
                                            f"title=Part {i + 1}\n" for i in range(4)))
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(S.seek, "viewing.avi"), "-i", chapters,
                    "-map", "0", "-map_chapters", "1", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                    "-c:a", "pcm_s16le", os.path.join(S.seek, "viewing.mkv")], check=True, timeout=120)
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
    parser.add_argument("--drag-source", required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("--desktop-entry", help="the desktop entry, whose StartupWMClass the window carries")
    parser.add_argument("-k", action="append", dest="patterns", metavar="PATTERN",
                        help="only the cases whose names hold PATTERN (unittest's -k); again for more")
    ARGS, rest = parser.parse_known_args()
    ARGS.mmplay = os.path.abspath(ARGS.mmplay)
    ARGS.drag_source = os.path.abspath(ARGS.drag_source)
    missing = sess.missing_programs()
    if missing:
        print("SKIPPED: missing " + ", ".join(missing) + " (scripts/mmplay.sh test installs them)")
        return 77
    runner = unittest.TextTestRunner(verbosity=2, failfast=False)
    loader = unittest.TestLoader()
    loader.testNamePatterns = ["*%s*" % p for p in ARGS.patterns] if ARGS.patterns else None
    result = runner.run(unittest.TestSuite([loader.loadTestsFromTestCase(case)
                                            for case in (EndToEnd, UnderPipeWire, OnPlainX, UnderADarkPalette, WhatThePlayerKeeps, WhenTheDesktopFails,
                                                         OnWayland, AtScaleTwo)]))
    failed = len(result.failures) + len(result.errors)
    print(f"{max(0, result.testsRun - failed)} passed, {failed} failed")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

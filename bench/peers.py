"""The player and its peers side by side, on one private X server and one sound
server (the end-to-end suite's), playing the same files made in the run.
Writes a Markdown report.

    peers.py --build BUILD [--out docs/performance.md] [--runs 3] [--seconds 60] [--idle 60]
             [--only switch --busy 13]
"""

import argparse
import os
import shlex
import subprocess
import sys
import threading
import time

import numpy as np
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import fixtures  # noqa: E402
import measure  # noqa: E402
import session as sess  # noqa: E402
from bench_report import Results, report  # noqa: E402
from bench_media import REFILL_FILES, make_many, make_media, peer_commands  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
RATE = sess.RATE
# Places in the player's client area, from the form definition.
FILTER = (200 + 72, 152 + 12)
FIRST_FILE = (200 + 40, 48 + 8)
CHECKBOX = (368 + 8, 184 + 8)
# The media player's nine buttons share its 298 pixels; Pause is the second.
PAUSE = (200 + 298 // 9 + 298 // 18, 8 + 15)
AIM = 0.3  # seconds between the pointer arriving on a control and the press
S = None
ARGS = None


# --- process accounting ---------------------------------------------------

def cpu_seconds(pid):
    """user + sys of the whole process (all its threads) so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def thread_wakeups(pid):
    """Context switches, voluntary and not, of each thread of the process so far, by (id, name)."""
    out = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                name, n = "", 0
                for line in f:
                    if line.startswith("Name:"):
                        name = line.split(None, 1)[1].strip() if len(line.split()) > 1 else ""
                    elif line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        n += int(line.split()[1])
                out[(task, name)] = n
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return out


def wakeups(pid):
    """Context switches, voluntary and not, of every thread of the process so far: each is a wake-up."""
    return sum(thread_wakeups(pid).values())


def busiest_threads(pid, before, seconds):
    """The threads woken since `before` (a thread_wakeups), most first, as 'name a second'."""
    now = thread_wakeups(pid)
    rates = sorted(((n - before.get(t, 0)) / seconds, t[1]) for t, n in now.items() if n > before.get(t, 0))
    return ", ".join(f"{name or '?'} {rate:.2f}" for rate, name in reversed(rates)) or "none"


def server_pid():
    # Other sessions on the machine run the same command line; ours has our runtime directory.
    out = subprocess.run(["pgrep", "-f", "--", "module-null-sink sink_name=e2e"], capture_output=True, text=True)
    for pid in out.stdout.split():
        with open(f"/proc/{pid}/environ", "rb") as f:
            if ("XDG_RUNTIME_DIR=" + S.runtime).encode() in f.read().split(b"\0"):
                return int(pid)
    raise RuntimeError("no sound server of this session")


# --- sound at the sink -------------------------------------------------------

def recorded(start_frame=0):
    return S.recorded(start_frame)


def sound_onset(after_frame, timeout=15):
    """The recording's frame of the first sound after after_frame, and the monotonic time it
    was seen: an upper bound on when it sounded (the poll, the recorder's 5 ms); the
    recording's own frame count cannot date it, as the null sink renders ahead of the clock."""
    def found():
        t = time.monotonic()
        idx = measure.sounding(recorded(after_frame))
        return (after_frame + int(idx[0]), t) if len(idx) else None
    return sess.wait_for(found, timeout=timeout, interval=0.005, what="sound at the sink")


def wait_sound(after_frame, timeout=15):
    return sound_onset(after_frame, timeout)[1]


def silent_since(frame, at_least=RATE // 5):
    """Whether the recording from frame on is silent, once at_least of it is there."""
    sess.wait_for(lambda: S.recorded_frames() >= frame + at_least, what="the recording")
    return len(measure.sounding(recorded(frame))) == 0


# --- media ------------------------------------------------------------------

def player_env():
    return dict(S.env, SDL_AUDIODRIVER="pulseaudio", AUDIODRIVER="pulseaudio")


def spawn(argv, cwd=None):
    return subprocess.Popen(argv, cwd=cwd, env=player_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    # Let the server close the stream before the next figure.
    time.sleep(0.3)


def xdo(*args):
    return S.run("xdotool", *args, check=False).stdout.strip()


class MmPlay:
    def __init__(self, workdir):
        self.proc = spawn([os.path.join(ARGS.build, "mmplay")], cwd=workdir)
        ids = sess.wait_for(lambda: xdo("search", "--onlyvisible", "--name", "^Multimedia player$").split(),
                            timeout=20, what="the main window")
        self.wid = ids[0]
        sess.wait_for(lambda: "_NET_FRAME_EXTENTS(CARDINAL)" in S.run("xprop", "-id", self.wid, "_NET_FRAME_EXTENTS",
                                                                     check=False).stdout, what="the frame")
        xdo("windowactivate", "--sync", self.wid)

    def click(self, xy, double=False):
        """Returns the monotonic time just after the (last) click was sent."""
        xdo("mousemove", "--window", self.wid, str(xy[0]), str(xy[1]))
        # A person aims before pressing; the player starts loading its engine on the first
        # motion, and a press hard on the heels of the move would time that load too.
        time.sleep(AIM)
        # Presses and releases apart: xdotool's click sleeps its delay after the last click too,
        # and a double-click acts on its second press.
        xdo("mousedown", "1")
        xdo("mouseup", "1")
        if double:
            time.sleep(0.06)
            xdo("mousedown", "1")
        pressed = time.monotonic()
        if double:
            xdo("mouseup", "1")
        return pressed

    def choose_filter(self, downs):
        if downs:
            self.click(FILTER)
            time.sleep(0.3)  # the drop-down opens; no state to wait on short of the accessibility bus
            xdo("key", *(["Down"] * downs), "Return")
            time.sleep(0.3)


# --- figures -------------------------------------------------------------------

R = Results()
FAILED = []
FILTER_DOWNS = {"wave": 1, "midi": 2, "avi": 0, "music": 0, "mjpeg": 0, "hour": 1, "film": 3}


def play_mmplay(kind, media, seconds):
    workdir = os.path.dirname(media["avi" if kind == "music" else kind])
    server = server_pid()
    app = MmPlay(workdir)
    app.choose_filter(FILTER_DOWNS[kind])
    mark = S.recorded_frames()
    clicked = app.click(FIRST_FILE, double=True)
    latency_ms = (wait_sound(mark) - clicked) * 1000
    if kind == "music":
        # The check box follows only a click made once a file is chosen: ticked
        # before, it would leave the picture in its own window.
        picture = lambda: xdo("search", "--onlyvisible", "--name", "^" + os.path.basename(media["avi"]) + "$")
        sess.wait_for(picture, timeout=20, what="the picture window")
        app.click(CHECKBOX)
        sess.wait_for(lambda: not picture(), what="the picture window to go")
        mark = S.recorded_frames()
        wait_sound(mark)
    # From the first sound: a short play must not carry the start-up's CPU.
    c0, s0 = cpu_seconds(app.proc.pid), cpu_seconds(server)
    time.sleep(seconds)
    player = cpu_seconds(app.proc.pid) - c0
    srv = cpu_seconds(server) - s0
    rss = peak_rss_mb(app.proc.pid)
    stop(app.proc)
    return player, srv, rss, latency_ms


def play_peer(argv, seconds):
    server = server_pid()
    mark = S.recorded_frames()
    proc = spawn(argv)
    wait_sound(mark, timeout=30)
    c0, s0 = cpu_seconds(proc.pid), cpu_seconds(server)
    time.sleep(seconds)
    player = cpu_seconds(proc.pid) - c0
    srv = cpu_seconds(server) - s0
    rss = peak_rss_mb(proc.pid)
    stop(proc)
    return player, srv, rss


def cpu_figures(media, peers):
    labels = {"wave": "CPU per minute, WAVE", "midi": "CPU per minute, MIDI", "avi": "CPU per minute, AVI (window)",
              "music": "CPU per minute, AVI with Play only music", "mjpeg": "CPU per minute, MJPEG AVI (window)"}
    minutes = ARGS.seconds / 60
    for run in range(ARGS.runs):
        for kind, label in labels.items():
            print(f"run {run + 1}: {label}", flush=True)
            player, srv, rss, latency = play_mmplay(kind, media, ARGS.seconds)
            R.add(label + " (player)", "mmplay", player / minutes)
            R.add(label + " (server)", "mmplay", srv / minutes)
            R.add(label, "mmplay", (player + srv) / minutes)
            if kind in ("wave", "midi", "avi"):
                R.add("double-click to first sound, " + kind.upper() + " (ms)", "mmplay", latency)
            if kind == "wave":
                R.add("peak resident size, 60 s WAVE (MB)", "mmplay", rss)
            for name, argv in peers.get(kind, {}).items():
                player, srv, rss = play_peer(argv, ARGS.seconds)
                R.add(label + " (player)", name, player / minutes)
                R.add(label + " (server)", name, srv / minutes)
                R.add(label, name, (player + srv) / minutes)
                if kind == "wave":
                    R.add("peak resident size, 60 s WAVE (MB)", name, rss)
            if kind == "wave":
                rss = peak_rss_mb_of_wave(media)
                R.add("peak resident size, 1-hour WAVE (MB)", "mmplay", rss)
                for name, extra in (("ffplay (window)", []), ("ffplay -nodisp", ["-nodisp"])):
                    _, _, rss = play_peer(["ffplay", *extra, "-autoexit", "-loglevel", "quiet", media["wave"]],
                                          min(ARGS.seconds, 5))
                    R.add("peak resident size, 60 s WAVE (MB)", name, rss)


def peak_rss_mb_of_wave(media):
    # A minute into the hour-long file: streamed, the peak stays where the short file's is.
    _, _, rss, _ = play_mmplay("hour", media, min(ARGS.seconds, 20))
    return rss


def idle_figures(media):
    minutes = ARGS.idle / 60
    for run in range(ARGS.runs):
        print(f"run {run + 1}: idle", flush=True)
        # Off where the last window stood, so that the new one does not map under the pointer.
        xdo("mousemove", "0", "0")
        app = MmPlay(os.path.dirname(media["avi"]) + "-none")
        time.sleep(1)
        c0, w0, threads = cpu_seconds(app.proc.pid), wakeups(app.proc.pid), thread_wakeups(app.proc.pid)
        time.sleep(ARGS.idle)
        print(f"  idle: {busiest_threads(app.proc.pid, threads, ARGS.idle)}", flush=True)
        R.add("CPU per minute, idle (no file)", "mmplay", (cpu_seconds(app.proc.pid) - c0) / minutes)
        R.add("wake-ups a second, idle (no file)", "mmplay", (wakeups(app.proc.pid) - w0) / ARGS.idle)
        R.add("peak resident size, idle (MB)", "mmplay", peak_rss_mb(app.proc.pid))
        stop(app.proc)

        for program, title, name in (("bare_window", "Bare window", "bare Qt window"),
                                     ("bare_form", "Bare form", "the same form in plain Qt")):
            bare = spawn([os.path.join(ARGS.build, "bench", program)], cwd=os.path.dirname(media["avi"]) + "-none")
            sess.wait_for(lambda: xdo("search", "--onlyvisible", "--name", f"^{title}$"), timeout=20,
                          what=f"the {title.lower()}")
            time.sleep(1)
            c0, w0 = cpu_seconds(bare.pid), wakeups(bare.pid)
            time.sleep(min(ARGS.idle, 10))
            R.add("CPU per minute, idle (no file)", name, (cpu_seconds(bare.pid) - c0) / (min(ARGS.idle, 10) / 60))
            R.add("wake-ups a second, idle (no file)", name, (wakeups(bare.pid) - w0) / min(ARGS.idle, 10))
            R.add("peak resident size, idle (MB)", name, peak_rss_mb(bare.pid))
            stop(bare)


def pause(app):
    """Pauses the playing file and tells whether the sound stopped.

    A play started by the form's code, as a double-click does, leaves the Pause
    button greyed: the control rules its buttons by the presses it saw. The
    click on it still gives the control the focus, and the keyboard presses the
    marked button regardless, so Right (Play to Pause) and Space pause then."""
    app.click(PAUSE)
    # Past what the output and the sound server hold.
    if silent_since(S.recorded_frames() + RATE // 4):
        return True
    xdo("key", "Right", "space")
    return silent_since(S.recorded_frames() + RATE // 4)


PAUSED_FIRST = 3  # seconds: a pause's first stretch, measured apart from the rest


def paused_once(media, kind, downs):
    """Plays media[kind], pauses it and counts: (player CPU, server CPU, wake-ups a second over the
    first PAUSED_FIRST seconds from a quarter second after the press, and over ARGS.idle after)."""
    server = server_pid()
    app = MmPlay(os.path.dirname(media[kind]))
    try:
        app.choose_filter(downs)
        mark = S.recorded_frames()
        app.click(FIRST_FILE, double=True)
        wait_sound(mark)
        time.sleep(1)
        if not pause(app):
            raise RuntimeError("the sound went on after the pause")
        quiet = S.recorded_frames()
        t0, first = wakeups(app.proc.pid), thread_wakeups(app.proc.pid)
        time.sleep(PAUSED_FIRST)
        early = (wakeups(app.proc.pid) - t0) / PAUSED_FIRST
        print(f"  {kind}, first {PAUSED_FIRST} s paused: {busiest_threads(app.proc.pid, first, PAUSED_FIRST)}",
              flush=True)
        c0, s0, w0, threads = cpu_seconds(app.proc.pid), cpu_seconds(server), wakeups(app.proc.pid), \
            thread_wakeups(app.proc.pid)
        time.sleep(ARGS.idle)
        player = cpu_seconds(app.proc.pid) - c0
        woken = (wakeups(app.proc.pid) - w0) / ARGS.idle
        print(f"  {kind}, paused after: {busiest_threads(app.proc.pid, threads, ARGS.idle)}", flush=True)
        srv = cpu_seconds(server) - s0
        if not silent_since(quiet):
            raise RuntimeError("the paused player sounded again")
    finally:
        stop(app.proc)
    return player, srv, early, woken


def paused_figures(media):
    minutes = ARGS.idle / 60
    label = "CPU per minute, paused"
    for run in range(ARGS.runs):
        print(f"run {run + 1}: paused", flush=True)
        server = server_pid()
        # What the server spends with no player, on the recorder that keeps the sink running.
        s0 = cpu_seconds(server)
        time.sleep(min(ARGS.idle, 10))
        alone = (cpu_seconds(server) - s0) / (min(ARGS.idle, 10) / 60)
        player, srv, early, woken = paused_once(media, "wave", FILTER_DOWNS["wave"])
        R.add(label + " (player)", "mmplay", player / minutes)
        R.add(label + " (server)", "mmplay", srv / minutes)
        R.add(label, "mmplay", (player + srv) / minutes)
        R.add(label + " (server)", "no player", alone)
        R.add(f"wake-ups a second, paused, first {PAUSED_FIRST} s", "mmplay", early)
        R.add("wake-ups a second, paused", "mmplay", woken)
        _, _, early, woken = paused_once(media, "film", FILTER_DOWNS["film"])
        R.add(f"wake-ups a second, paused 720p film, first {PAUSED_FIRST} s", "mmplay", early)
        R.add("wake-ups a second, paused 720p film", "mmplay", woken)
        # The peer paused on the same films from their start, in its X11 window.
        for kind, label_ in (("avi", "wake-ups a second, paused"), ("film", "wake-ups a second, paused 720p film")):
            peer = spawn(["mpv", "--no-config", "--really-quiet", "--vo=x11", "--ao=pulse", "--pause", media[kind]])
            try:
                time.sleep(3)
                w0 = wakeups(peer.pid)
                time.sleep(min(ARGS.idle, 10))
                R.add(label_, "mpv --vo=x11", (wakeups(peer.pid) - w0) / min(ARGS.idle, 10))
            finally:
                stop(peer)


def refill_figures():
    many = make_many(os.path.join(S.dir, "many"))
    bench = os.path.join(ARGS.build, "bench", "refill_bench")
    env = dict(S.env, QT_QPA_PLATFORM="offscreen", MMPLAY_AUDIO="null")
    label = "file list refill, 100,000 files (ms)"
    for run in range(ARGS.runs):
        print(f"run {run + 1}: file list refill", flush=True)
        out = subprocess.run([bench, many], env=env, capture_output=True, text=True, timeout=300)
        if out.returncode != 0:
            raise RuntimeError(f"refill_bench: {out.stderr.strip()[-500:]}")
        got = dict(line.split() for line in out.stdout.splitlines() if line.strip())
        if int(got["files"]) != REFILL_FILES // 4:
            raise RuntimeError(f"refill_bench listed {got['files']} files")
        R.add(label, "mmplay", float(got["refill_ms"]))
        R.add("longest event-loop stall during refill (ms)", "mmplay", float(got["stall_ms"]))
        t0 = time.monotonic()
        listed = subprocess.run(["sh", "-c", f"find {shlex.quote(many)} -maxdepth 1 -type f -iname '*.avi' | sort"],
                                env=S.env, capture_output=True, timeout=300).stdout.count(b"\n")
        R.add(label, "find | sort", (time.monotonic() - t0) * 1000)
        if listed != REFILL_FILES // 4:
            raise RuntimeError(f"find | sort listed {listed} files")


SWITCHES = 10  # off and back on, in a row, in one play
SWITCH_SECONDS = 8 + SWITCHES * 3


def sink_block():
    """The null sink's block, in seconds: it renders that far ahead of its clock."""
    out = S.run("pactl", "list", "sinks", check=False).stdout
    for line in out.splitlines():
        if "Latency:" in line and "configured" in line:
            return int(line.split("configured")[1].split()[0]) / 1e6
    raise RuntimeError("no sink latency")


def window_point(wid):
    """The screen point 20 pixels into window wid, where the fixture's flat colour shows."""
    info = S.run("xwininfo", "-id", wid, check=False).stdout
    x = int(info.split("Absolute upper-left X:")[1].split()[0])
    y = int(info.split("Absolute upper-left Y:")[1].split()[0])
    return x + 20, y + 20


class PictureWatch:
    """Reads the frame (fixtures.write_avi) shown at one screen point, each reading dated on the
    monotonic clock, and dates the recording as lead.py does: the least of (time - frames
    recorded / rate) over the readings is when the recorder's frames arrive soonest."""

    def __init__(self, xy):
        from Xlib import display
        self.d = display.Display(S.env["DISPLAY"])
        self.root = self.d.screen().root
        self.xy = xy
        self.base = float("inf")

    def read(self):
        """(time, rgb) of one 1x1 read of the point."""
        from Xlib import X
        before = time.monotonic()
        raw = self.root.get_image(self.xy[0], self.xy[1], 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        after = time.monotonic()
        self.base = min(self.base, after - S.recorded_frames() / RATE)
        return (before + after) / 2, (raw[2], raw[1], raw[0])  # BGRX

    def first_change(self, timeout):
        """(time, frame index) of the first fixture frame shown at the point, polled every
        half millisecond, once what was there (the window gone) gives way to it."""
        _, gone = self.read()
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            t, rgb = self.read()
            near = int(((fixtures.PALETTE[:, :3] - np.asarray(rgb)) ** 2).sum(axis=1).min())
            if rgb != gone and near < 3 * 12 ** 2:
                return t, fixtures.frame_index_of(rgb)
            time.sleep(0.0005)
        raise TimeoutError("no frame at the picture window's place")

    def heard(self, t, source, block):
        """The source sample heard at monotonic time t: the recorded frame the sink's clock plays
        then (a block after it is rendered, as lead.py dates its bursts), found in the source."""
        k = int((t - self.base - block) * RATE)
        w = RATE // 50
        sess.wait_for(lambda: S.recorded_frames() > k + w, what="the recording past the reading")
        return measure.locate(S.recorded(k - w)[: 2 * w], source) + w

    def close(self):
        self.d.close()


def switch_figures():
    workdir = os.path.join(S.dir, "media", "switch")
    os.makedirs(workdir, exist_ok=True)
    source = fixtures.noise(SWITCH_SECONDS, seed=11)
    fixtures.write_avi(os.path.join(workdir, "clip.avi"), SWITCH_SECONDS * 25, audio=source)
    picture = lambda: xdo("search", "--onlyvisible", "--name", "^clip.avi$")
    # Other work on the machine: processes that each keep a core busy.
    hogs = [subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"]) for _ in range(ARGS.busy)]
    try:
        switch_runs(workdir, source, picture)
    finally:
        for h in hogs:
            h.kill()
            h.wait()


def switch_runs(workdir, source, picture):
    palette = len(fixtures.PALETTE)
    for run in range(ARGS.runs):
        print(f"run {run + 1}: Play only music, {SWITCHES} times", flush=True)
        app = MmPlay(workdir)
        watch = None
        try:
            mark = S.recorded_frames()
            app.click(FIRST_FILE, double=True)
            wid = sess.wait_for(picture, timeout=20, what="the picture window").split()[-1]
            onset, _ = sound_onset(mark)
            sess.wait_for(lambda: S.recorded_frames() > onset + 2 * RATE, what="two seconds of the AVI")
            xy = window_point(wid)
            watch = PictureWatch(xy)
            block = sink_block()
            errors = []
            for n in range(SWITCHES):
                app.click(CHECKBOX)
                clicked = S.recorded_frames() - onset
                sess.wait_for(lambda: not picture(), what="the picture window to go")
                sess.wait_for(lambda: S.recorded_frames() > onset + clicked + RATE, what="a second after the click")
                if n == 0:
                    gap, error = measure.switch_gap(recorded(onset), clicked, source)
                    R.add("Play only music gap (ms)", "mmplay", gap * 1000 / RATE)
                    R.add("Play only music resume error (ms of sound)", "mmplay", abs(error) * 1000 / RATE)
                app.click(CHECKBOX)
                # The first frame the window shows against the frame whose time the sink's clock
                # plays at that instant; then, as a check on the measure, steady play's.
                first = watch.first_change(timeout=10)
                own = sess.wait_for(picture, what="the picture window back").split()[-1]
                if window_point(own) != xy:
                    raise RuntimeError("the picture window came back elsewhere")
                time.sleep(0.3)
                steady = watch.read()
                offs = []
                for t, shown in (first, (steady[0], fixtures.frame_index_of(steady[1]))):
                    due = watch.heard(t, source, block) * 25 // RATE
                    offs.append((shown - due + palette // 2) % palette - palette // 2)
                print(f"  back on frame {offs[0]:+d} from the one due, {offs[1]:+d} 0.3 s on", flush=True)
                errors.append(abs(offs[0]))
                R.add("Play only music off, picture frame error (frames)", "mmplay", abs(offs[0]))
                R.add("Play only music off, frame error 0.3 s on (frames)", "mmplay", abs(offs[1]))
                time.sleep(0.2)
            R.add(f"Play only music off, largest frame error of {SWITCHES} in a row (frames)", "mmplay", max(errors))
        finally:
            if watch:
                watch.close()
            stop(app.proc)


def first_map(argv, cwd=None):
    """Seconds from exec to the first window mapped on the screen (MapNotify on the root)."""
    from Xlib import X, display
    d = display.Display(S.env["DISPLAY"])
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    t0 = time.monotonic()
    proc = spawn(argv, cwd=cwd)
    result = [None]

    def watch():
        while result[0] is None:
            ev = d.next_event()
            if ev.type == X.MapNotify:
                result[0] = time.monotonic() - t0

    t = threading.Thread(target=watch, daemon=True)
    t.start()
    t.join(timeout=30)
    stop(proc)
    d.close()
    return result[0]


def startup_figures(media):
    players = {"bare Qt window": [os.path.join(ARGS.build, "bench", "bare_window")],
               "bare Qt window + the player's libraries": [os.path.join(ARGS.build, "bench", "bare_window_libs")],
               "the same form in plain Qt": [os.path.join(ARGS.build, "bench", "bare_form")],
               "mmplay": [os.path.join(ARGS.build, "mmplay")],
               # Its MPRIS service and screen-saver hold need the session bus; without one they cost nothing.
               "mmplay, no session bus": ["env", "-u", "DBUS_SESSION_BUS_ADDRESS", os.path.join(ARGS.build, "mmplay")],
               "mmplay --no-sandbox": [os.path.join(ARGS.build, "mmplay"), "--no-sandbox"],
               "ffplay (AVI)": ["ffplay", "-loglevel", "quiet", media["avi"]],
               "mpv (AVI)": ["mpv", "--no-config", "--really-quiet", "--vo=x11", "--force-window=yes", media["avi"]]}
    for run in range(ARGS.runs):
        print(f"run {run + 1}: start-up", flush=True)
        for name, argv in players.items():
            value = first_map(argv, cwd=os.path.dirname(media["avi"]))
            if value is not None:
                R.add("start-up to window mapped (ms)", name, value * 1000)


def gbench_figures():
    import json
    for prog, filt in (("micro_bench", "."), ("switch_gap_bench", ".")):
        path = os.path.join(ARGS.build, "bench", prog)
        if not os.path.exists(path):
            continue
        print(f"{prog}", flush=True)
        out = subprocess.run([path, "--benchmark_format=json", f"--benchmark_repetitions={ARGS.runs}",
                              "--benchmark_report_aggregates_only=false", f"--benchmark_filter={filt}"],
                             capture_output=True, text=True, timeout=900, env=dict(os.environ, MMPLAY_AUDIO="null"))
        if out.returncode != 0:
            print(out.stderr[-2000:])
            continue
        for b in json.loads(out.stdout)["benchmarks"]:
            if b.get("run_type") == "iteration":
                unit = b.get("time_unit", "ns")
                R.add(f"{prog}: {b['run_name']} ({unit})", "mmplay", b["real_time"])


def main():
    global S, ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", help="the page the report is written into; without it, printed only")
    parser.add_argument("--runs", type=int, default=3)
    # About 15 minutes with these; --seconds 60 --idle 60 measures whole plays (about 55).
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--idle", type=float, default=20)
    parser.add_argument("--only", default="startup,cpu,idle,paused,refill,switch,gbench")
    parser.add_argument("--busy", type=int, default=0, help="busy processes beside the Play only music runs")
    ARGS = parser.parse_args()
    ARGS.build = os.path.abspath(ARGS.build)
    started = time.monotonic()
    S = sess.Session().start()
    try:
        media = make_media(os.path.join(S.dir, "media"))
        os.makedirs(os.path.dirname(media["avi"]) + "-none")
        only = ARGS.only.split(",")
        for name, run in (("startup", lambda: startup_figures(media)),
                          ("cpu", lambda: cpu_figures(media, peer_commands(media))),
                          ("idle", lambda: idle_figures(media)),
                          ("paused", lambda: paused_figures(media)),
                          ("refill", refill_figures),
                          ("switch", switch_figures)):
            if name in only:
                try:
                    run()
                except Exception as e:  # what was measured so far still goes into the report
                    print(f"{name}: stopped by {e!r}", flush=True)
                    FAILED.append(f"{name}: {e}")
    finally:
        S.close()
    if "gbench" in ARGS.only.split(","):
        gbench_figures()
    text = report(R, FAILED, ARGS, time.monotonic() - started)
    print(text)
    if not ARGS.out:
        return
    # What a person wrote under the figures stays.
    kept = ""
    if os.path.exists(ARGS.out):
        with open(ARGS.out) as f:
            old = f.read()
        if "\n## Findings" in old:
            kept = "\n" + old[old.index("\n## Findings") + 1:]
    with open(ARGS.out, "w") as f:
        f.write(text + kept)


if __name__ == "__main__":
    main()

"""Picture against sound: how far ahead of its own sound each picture is shown,
for mmplay and its best peer in one run, on the same files made in the run,
on the end-to-end suite's private X server and sound server.

Every frame carries its index as the colour of a square at the picture's
centre; the sound carries a 10 ms tone burst at the start of every frame that
begins a 200 ms step. The centre pixel of the picture window is read from the
X server about every millisecond (a 1x1 GetImage), which dates each frame's
first showing; each burst is found in the sink's recording, dated by when the
recording's frames reach the recorder. The lead of a burst's frame is the
sound's time less the picture's: positive when the picture comes first. The
HDR clip's squares are told by FFmpeg's own mapping of each frame, since the
mapping moves colours; the peer does not map it, so its frames there are not
read, only its CPU.

Seeks: Right in the picture's window, a few times a play, with the key sent
through XTEST on the watcher's own connection, so that the key's time and the
picture's are read on one clock: the first new frame's latency, how far it is
from the frame due, and the sound's lead on the frames after it.

    lead.py --build BUILD [--out docs/performance.md] [--seconds 15] [--runs 1] [--busy 13] [--only 720,VP9]
            [--parts leads,seeks,outputs]
"""

import argparse
import datetime
import os
import statistics
import subprocess
import sys
import time

import numpy as np
from Xlib import X, display as xdisplay

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import peers  # noqa: E402
from bench_report import fmt  # noqa: E402
import session as sess  # noqa: E402

RATE = sess.RATE
STEP_S = 0.2      # one burst every 200 ms
BURST_S = 0.010
LEVELS = (0, 85, 170, 255)  # 64 colours far apart enough to survive any codec
# Through PQ on BT.2020 and back, a channel at 0 beside one at 255 comes out up to 69 off, and two frames'
# squares as one colour: inside the gamut, each comes out within 22 and every frame apart from the next.
HDR_LEVELS = (48, 100, 152, 204)
SECTION = "## Picture and sound"
# name, file, size, frames a second, the codec's arguments, the filter's place in the list
H264 = ["-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p"]
AAC = ["-c:a", "aac", "-b:a", "160k"]
HEVC10 = ["-c:v", "libx265", "-preset", "ultrafast", "-crf", "22", "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1",
          "-x265-params", "log-level=error"]
CLIPS = [
    ("MJPEG 320x240 AVI, 25 fps", "clip.avi", (320, 240), 25,
     ["-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"], 0),
    ("H.264 1280x720 MP4, 25 fps", "clip.mp4", (1280, 720), 25, H264 + ["-g", "50"] + AAC, 3),
    ("H.264 1920x1080 MP4, 30 fps", "clip.mp4", (1920, 1080), 30, H264 + ["-g", "60"] + AAC, 3),
    ("H.264 1920x1080 MP4, 60 fps", "clip.mp4", (1920, 1080), 60, H264 + ["-g", "120"] + AAC, 3),
    ("H.264 3840x2160 MP4, 30 fps", "clip.mp4", (3840, 2160), 30, H264 + ["-g", "60"] + AAC, 3),
    ("HEVC 1920x1080 MP4, 30 fps", "clip.mp4", (1920, 1080), 30,
     ["-c:v", "libx265", "-preset", "ultrafast", "-crf", "22", "-pix_fmt", "yuv420p", "-tag:v", "hvc1",
      "-x265-params", "log-level=error"] + AAC, 3),
    ("VP9 1920x1080 WebM, 30 fps", "clip.webm", (1920, 1080), 30,
     ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v", "4M",
      "-pix_fmt", "yuv420p", "-c:a", "libopus", "-b:a", "128k"], 3),
    ("HEVC Main10 3840x2160 MP4, 30 fps", "clip.mp4", (3840, 2160), 30, HEVC10 + AAC, 3),
    ("VP9 10-bit 3840x2160 WebM, 30 fps", "clip.webm", (3840, 2160), 30,
     ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v", "12M",
      "-pix_fmt", "yuv420p10le", "-c:a", "libopus", "-b:a", "128k"], 3),
    # Its white at the reference white (203 cd/m2) and its content light level that too.
    ("HEVC HDR10 3840x2160 MP4, 30 fps", "clip.mp4", (3840, 2160), 30,
     ["-vf", "format=gbrp,zscale=tin=709:pin=709:t=smpte2084:p=bt2020:m=bt2020nc:r=limited:npl=203"]
     + HEVC10[:-1] + [HEVC10[-1] + ":hdr10=1:max-cll=203,203:colorprim=bt2020:transfer=smpte2084:"
                      "colormatrix=bt2020nc"] + AAC, 3),
]
SCREEN = (1920, 1080)  # the largest picture is shown shrunk to it
SEEK_SECTION = "## Seeks"
# A keyframe every second: every target lies within a second of one.
SEEK_CLIPS = [
    ("H.264 1920x1080 MP4, 30 fps", "seek.mp4", (1920, 1080), 30, H264 + ["-g", "30"] + AAC, 3),
    ("H.264 3840x2160 MP4, 30 fps", "seek.mp4", (3840, 2160), 30, H264 + ["-g", "30"] + AAC, 3),
]
SEEK_S = 5        # what Right moves, in both players
SEEKS = 3         # a play
SEEK_EVERY = 2.5  # seconds between them

def colour(index, levels=LEVELS):
    i = index % 64
    return np.array([levels[i & 3], levels[(i >> 2) & 3], levels[i >> 4]], dtype=np.uint8)


PALETTE = np.array([colour(i) for i in range(64)], dtype=np.int32)


def index_of(rgb):
    return int(((PALETTE - np.asarray(rgb, dtype=np.int32)) ** 2).sum(axis=1).argmin())


def make_clip(path, size, fps, codec, seconds, levels=LEVELS):
    """testsrc2 moving under a centre square whose colour tells the frame; bursts on the steps. A -vf
    among the codec's arguments follows the overlay in its graph."""
    w, h = size
    codec = list(codec)
    after = ""
    if "-vf" in codec:
        at = codec.index("-vf")
        after = "," + codec[at + 1]
        del codec[at: at + 2]
    frames = int(seconds * fps)
    sw, sh = w // 4 // 2 * 2, h // 4 // 2 * 2
    squares = np.empty((frames, sh, sw, 3), dtype=np.uint8)
    for i in range(frames):
        squares[i] = colour(i, levels)
    sound = np.zeros((int(seconds * RATE), 2), dtype=np.int16)
    t = np.arange(int(BURST_S * RATE)) / RATE
    burst = (np.sin(2 * np.pi * 1000 * t) * 0.5 * 32767).astype(np.int16)
    for k in range(1, int(seconds / STEP_S)):  # none at the very start, which a new stream may lose
        at = int(round(k * STEP_S * RATE))
        sound[at: at + len(burst), 0] = burst
        sound[at: at + len(burst), 1] = burst
    pcm = path + ".pcm"
    sound.tofile(pcm)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={w}x{h}:r={fps}:d={seconds}",
                    "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{sw}x{sh}", "-r", str(fps), "-i", "pipe:0",
                    "-f", "s16le", "-ar", str(RATE), "-ac", "2", "-i", pcm,
                    "-filter_complex", f"[0:v][1:v]overlay=(W-w)/2:(H-h)/2{after}[v]", "-map", "[v]", "-map", "2:a",
                    *codec, "-shortest", path], input=squares.tobytes(), check=True, timeout=600)
    os.remove(pcm)


def window_centre(wid):
    info = sess_run("xwininfo", "-id", wid).stdout
    def field(name):
        return int(info.split(name)[1].split()[0])
    x, y = field("Absolute upper-left X:"), field("Absolute upper-left Y:")
    w, h = field("Width:"), field("Height:")
    # The picture's centre is the window's; keep it on the screen.
    return (min(max(x + w // 2, 0), SCREEN[0] - 1), min(max(y + h // 2, 0), SCREEN[1] - 1)), (w, h)


def sess_run(*argv):
    return peers.S.run(*argv, check=False)


def find_window(args, timeout=20):
    def found():
        ids = sess_run("xdotool", "search", "--onlyvisible", *args).stdout.split()
        return ids[-1] if ids else None
    return sess.wait_for(found, timeout=timeout, interval=0.05, what="the picture window")


def centre_colours(path, size, mapped):
    """The centre pixel of each of the clip's frames as FFmpeg decodes it: mapped from HDR (PQ on BT.2020, its
    white at 203 cd/m2, as the clip was made) to BT.709 by the exact inverse of the clip's making, or as the
    raw signal."""
    w, h = size
    to_rgb = ("zscale=tin=smpte2084:t=709:pin=bt2020:p=709:min=bt2020nc:m=709:rin=limited:r=full:npl=203,"
              "format=rgb24" if mapped else "format=rgb24")
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-an", "-vf", f"crop=2:2:{w // 2 - 1}:{h // 2 - 1},{to_rgb}",
                          "-f", "rawvideo", "-"], capture_output=True, check=True, timeout=600).stdout
    return np.frombuffer(raw, dtype=np.uint8).reshape(-1, 2, 2, 3).astype(np.int32).mean(axis=(1, 2))


def watch(xy, seconds, fps, refs=None):
    """(first-seen times by unwrapped frame index, the recording's time base) over `seconds`:
    the time base is the least of (time - frames recorded / rate), when the recorder's
    frames arrive soonest after they were rendered. Frames are told by the palette, or, given `refs`
    (each frame's colour as FFmpeg decodes the clip), by the nearest of the next frames' own colours:
    a clip whose colours are mapped (HDR) moves some too far from the palette's to be told by it."""
    d = xdisplay.Display(peers.S.env["DISPLAY"])
    root = d.screen().root
    seen = {}
    last = None
    base = float("inf")
    end = time.monotonic() + seconds
    while True:
        t = time.monotonic()
        if t > end:
            break
        raw = root.get_image(xy[0], xy[1], 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        base = min(base, time.monotonic() - peers.S.recorded_frames() / RATE)
        rgb = (raw[2], raw[1], raw[0])  # BGRX
        if refs is not None:
            ahead = range(0, 64) if last is None else range(last, min(last + 16, len(refs)))
            c = min(ahead, key=lambda n: int(((refs[n] - np.asarray(rgb, dtype=np.int32)) ** 2).sum()))
            if c != last:
                last = c
                seen.setdefault(c, t)
        else:
            c = index_of(rgb)
            if last is None:
                last = c
                seen[c] = t
            elif c != last % 64:
                last += (c - last) % 64
                seen.setdefault(last, t)
        time.sleep(0.0005)
    d.close()
    return seen, base


def unwrap(c, near):
    """The absolute frame index nearest `near` whose colour is c."""
    return near + ((c - near + 32) % 64) - 32


def watch_seeks(xy, fps, wid):
    """Watches a playing picture and presses Right SEEKS times; returns the first-seen times by
    absolute frame index, the recording's time base, and per seek (key time, frame shown at
    the key, first new frame, its time)."""
    from Xlib.ext import xtest
    d = xdisplay.Display(peers.S.env["DISPLAY"])
    root = d.screen().root
    right = d.keysym_to_keycode(0xFF53)  # XK_Right
    seen, seeks = {}, []
    base = float("inf")
    last = None
    t0 = time.monotonic()
    next_key = t0 + 1.5
    key = None  # (time, frame at the key) of the seek awaiting its frame
    while True:
        t = time.monotonic()
        if key is None and t >= next_key:
            if len(seeks) == SEEKS:
                break
            xtest.fake_input(d, X.KeyPress, right)
            xtest.fake_input(d, X.KeyRelease, right)
            d.sync()
            key = (time.monotonic(), last)
        elif key is not None and t - key[0] > 3:
            raise RuntimeError("no new frame within 3 s of Right")
        raw = root.get_image(xy[0], xy[1], 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        base = min(base, time.monotonic() - peers.S.recorded_frames() / RATE)
        c = index_of((raw[2], raw[1], raw[0]))  # BGRX
        if last is None:
            last = c
            seen[c] = t
        elif c != last % 64:
            step = (c - last) % 64
            if key is not None and step > 3:  # not the old play going on: the seek's frame
                last = unwrap(c, key[1] + SEEK_S * fps)
                seeks.append((key[0], key[1], last, t))
                key = None
                next_key = t + SEEK_EVERY
            else:
                last += step
            seen.setdefault(last, t)
        time.sleep(0.0005)
    d.close()
    return seen, base, seeks


def seek_once(start, fps):
    """One play with SEEKS seeks: per seek its latency (ms), frame error (frames: the first new
    frame less the one shown at the key and SEEK_S on) and the largest magnitude of the sound's
    lead on the picture over the second after it (ms)."""
    mark = peers.S.recorded_frames()
    proc, find = start()
    try:
        wid = find()
        sess_run("xdotool", "windowactivate", "--sync", wid)
        xy, size = window_centre(wid)
        seen, base, seeks = watch_seeks(xy, fps, wid)
        block = peers.sink_block()
    finally:
        peers.stop(proc)
    onsets = bursts(peers.S.recorded(mark), base + block + mark / RATE)
    step = int(round(STEP_S * fps))
    out = []
    for pressed, before, first, shown in seeks:
        leads = []
        for o in onsets:
            if not shown <= o <= shown + 1:
                continue
            after = [f for f in seen if seen[f] >= shown]
            near = min(after, key=lambda f: abs(seen[f] - o))
            k = int(round(near / step)) * step
            if k in seen and seen[k] >= shown:
                leads.append((o - seen[k]) * 1000)
        out.append({"latency": (shown - pressed) * 1000, "error": first - (before + SEEK_S * fps),
                    "lead": max(map(abs, leads)) if leads else float("nan"), "size": size})
    return out


def seek_figures(root, args):
    rows = []
    for number, (label, name, size, fps, codec, downs) in enumerate(SEEK_CLIPS):
        if args.only and not any(word in label for word in args.only.split(",")):
            continue
        workdir = os.path.join(root, f"seek{number}")
        os.makedirs(workdir)
        path = os.path.join(workdir, name)
        make_clip(path, size, fps, codec, 1.5 + SEEKS * (SEEK_EVERY + SEEK_S) + 3)
        for run in range(args.runs):
            for player, start in (("mmplay", mmplay_player(workdir, name, downs)),
                                  ("mpv --vo=x11", mpv_player(path))):
                print(f"run {run + 1}: seeks, {label}, {player}", flush=True)
                for r in seek_once(start, fps):
                    print(f"  latency {r['latency']:.1f} ms, frame error {r['error']}, "
                          f"lead within a second {r['lead']:.1f} ms", flush=True)
                    rows.append((label, player, r))
    return rows


def seek_report(rows, args):
    lines = [SEEK_SECTION, "",
             f"Written by `bench/lead.py` on {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, "
             f"{os.cpu_count()} CPUs (load average {os.getloadavg()[0]:.1f}), {args.runs} run(s) of {SEEKS} "
             f"presses of Right ({SEEK_S} s on) a play, on H.264 clips with a keyframe every second. "
             "Latency: from the key (XTEST, on the watcher's connection) to the first new frame at the picture's "
             "centre. Frame error: that frame less the one shown at the key and the seek's frames on (0 is exact; "
             "a peer that lands on a keyframe is off by up to a second's frames). Lead: the largest magnitude "
             "of the sound's time less the picture's for the same frame over the second after the new frame.", "",
             "| file | player | seeks | latency median (ms) | latency max (ms) | frame errors | lead max (ms) |",
             "|---|---|---|---|---|---|---|"]
    groups = {}
    for label, player, r in rows:
        groups.setdefault((label, player), []).append(r)
    for (label, player), rs in groups.items():
        lat = [r["latency"] for r in rs]
        leads = [r["lead"] for r in rs if r["lead"] == r["lead"]]
        lines.append(f"| {label} | {player} | {len(rs)} | {statistics.median(lat):.1f} | {max(lat):.1f} | "
                     f"{', '.join(str(r['error']) for r in rs)} | {max(leads) if leads else float('nan'):.1f} |")
    return "\n".join(lines) + "\n"


def bursts(rec, base):
    """Times of the bursts' onsets in the recording."""
    loud = np.abs(rec[:, 0].astype(np.int32)) > 3000
    idx = np.flatnonzero(loud)
    if not len(idx):
        return []
    starts = idx[np.concatenate(([True], np.diff(idx) > int(BURST_S * RATE * 2)))]
    return [base + s / RATE for s in starts]


def measure(label, argv_or_app, clip, fps, seconds, refs=None, read=True):
    """Plays, watches and reads off the figures of one play; with `read` false, only its CPU."""
    mark = peers.S.recorded_frames()
    proc, find = argv_or_app()
    wid = find()
    xy, size = window_centre(wid)
    # From the first picture on: the window is up and playing.
    c0 = peers.cpu_seconds(proc.pid)
    t0 = time.monotonic()
    if read:
        seen, base = watch(xy, seconds, fps, refs)
    else:
        time.sleep(seconds)
    block = peers.sink_block()
    cpu = (peers.cpu_seconds(proc.pid) - c0) / (time.monotonic() - t0)
    peers.stop(proc)
    if not read:
        return {"size": size, "block": block, "leads": [], "durations": None, "dropped": None, "expected": None,
                "cpu": cpu}
    # The base dates frame 0 of the whole recording by when blocks reach the recorder; the null sink
    # renders each block when the one before has been played, so a block ends a block's time later.
    onsets = bursts(peers.S.recorded(mark), base + block + mark / RATE)
    frames = sorted(seen)
    if len(frames) < 3 or not onsets:
        raise RuntimeError(f"{label}: nothing seen or heard")
    # The first frame seen was up before the watch began: its time is not its showing.
    frames = frames[1:]
    step = int(round(STEP_S * fps))
    leads = []
    for o in onsets:
        if not seen[frames[0]] <= o <= seen[frames[-1]]:
            continue
        # Within half a step of lead, the frame shown nearest the burst tells which step it is.
        near = min(frames, key=lambda f: abs(seen[f] - o))
        k = int(round(near / step)) * step
        if k in seen and k >= frames[0]:
            leads.append((o - seen[k]) * 1000)
    durations = np.diff([seen[f] for f in frames]) * 1000
    dropped = (frames[-1] - frames[0] + 1) - len(frames)
    return {"size": size, "block": block, "leads": leads, "durations": durations, "dropped": dropped, "expected": frames[-1] - frames[0] + 1,
            "cpu": cpu}


def floor_cpu(path, size, seconds):
    """The work any player on these libraries does, in CPUs: FFmpeg's command line decoding the
    file on one thread and scaling it bilinearly to `size` in BGRA, as fast as it can; the lower
    of two runs, since a shared machine only ever adds to it."""
    best = float("inf")
    for _ in range(2):
        proc = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-filter_threads", "1",
                                 "-t", f"{seconds:g}", "-i", path, "-vf",
                                 f"scale={size[0]}:{size[1]}:flags=bilinear,format=bgra", "-f", "null", "-"])
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise RuntimeError(f"ffmpeg failed on {path}")
        best = min(best, usage.ru_utime + usage.ru_stime)
    return best / seconds


def busy(n):
    """`n` processes that each keep a core busy, as other work on the machine would."""
    return [subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"]) for _ in range(n)]


def mmplay_player(workdir, name, downs):
    def start():
        app = peers.MmPlay(workdir)
        app.choose_filter(downs)
        app.click(peers.FIRST_FILE, double=True)
        return app.proc, lambda: find_window(["--name", "^" + name.replace(".", "\\.") + "$"])
    return start


def mpv_player(path):
    def start():
        proc = peers.spawn(["mpv", "--no-config", "--really-quiet", "--vo=x11", "--ao=pulse", path])
        return proc, lambda: find_window(["--pid", str(proc.pid)])
    return start


def switches(pid):
    """Context switches of all the process's threads so far: its wake-ups, near enough."""
    n = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                n += sum(int(line.split()[1]) for line in f if line.startswith(("voluntary_ctxt", "nonvoluntary_ctxt")))
        except OSError:
            pass
    return n


def output_figures(root, runs, seconds=10):
    """Per output: double-click to first sound on an 8 kHz WAVE, and a 44.1 kHz WAVE's CPU
    (player, server) and the player's wake-ups, each output in turn in every run."""
    files = {}
    for rate, secs in ((8000, 3), (44100, seconds + 5)):
        d = os.path.join(root, f"wave{rate}")
        os.makedirs(d, exist_ok=True)
        subprocess.run(["sox", "-q", "-n", "-r", str(rate), "-c", "2", "-b", "16", os.path.join(d, "tone.wav"),
                        "synth", str(secs), "sine", "440", "gain", "-6"], check=True)
        files[rate] = d
    out = {}
    for _ in range(runs):
        for output in ("pulse", "sdl"):
            peers.S.env["MMPLAY_AUDIO"] = output
            figures = out.setdefault(output, {})
            for rate, d in files.items():
                server = peers.server_pid()
                app = peers.MmPlay(d)
                app.choose_filter(1)
                mark = peers.S.recorded_frames()
                clicked = app.click(peers.FIRST_FILE, double=True)
                first = (peers.wait_sound(mark) - clicked) * 1000
                if rate == 8000:
                    figures.setdefault("first sound, 8 kHz WAVE (ms)", []).append(first)
                else:
                    c0, s0, w0 = peers.cpu_seconds(app.proc.pid), peers.cpu_seconds(server), switches(app.proc.pid)
                    time.sleep(seconds)
                    figures.setdefault("CPU per minute, 44.1 kHz WAVE (player)", []).append(
                        (peers.cpu_seconds(app.proc.pid) - c0) * 60 / seconds)
                    figures.setdefault("CPU per minute, 44.1 kHz WAVE (server)", []).append(
                        (peers.cpu_seconds(server) - s0) * 60 / seconds)
                    figures.setdefault("wake-ups of the player a second, 44.1 kHz WAVE", []).append(
                        (switches(app.proc.pid) - w0) / seconds)
                peers.stop(app.proc)
    del peers.S.env["MMPLAY_AUDIO"]
    return out


def p95(values):
    return float(np.percentile(np.abs(values), 95)) if len(values) else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--out")
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--busy", type=int, default=0, help="also play each file beside N busy processes")
    parser.add_argument("--only", help="the files whose names hold one of these words, comma-separated")
    parser.add_argument("--parts", default="leads,seeks,outputs", help="which of leads, seeks, outputs to run")
    args = parser.parse_args()
    parts = args.parts.split(",")
    args.build = os.path.abspath(args.build)
    peers.ARGS = args
    started = time.monotonic()
    peers.S = sess.Session(screen=f"{SCREEN[0]}x{SCREEN[1]}").start()
    rows = []
    floors = {}
    seeks = []
    try:
        root = os.path.join(peers.S.dir, "media")
        for number, (label, name, size, fps, codec, downs) in enumerate(CLIPS if "leads" in parts else []):
            if args.only and not any(word in label for word in args.only.split(",")):
                continue
            workdir = os.path.join(root, str(number))
            os.makedirs(workdir)
            path = os.path.join(workdir, name)
            hdr = "HDR" in label
            make_clip(path, size, fps, codec, args.seconds + 3, HDR_LEVELS if hdr else LEVELS)
            # mmplay maps HDR to the screen, read against FFmpeg's mapping; mpv's x11 output draws colours that
            # are neither those nor the raw signal's, so its frames are not read.
            refs = centre_colours(path, size, True) if hdr else None
            for run in range(args.runs):
                for load in ([0, args.busy] if args.busy else [0]):
                    hogs = busy(load)
                    try:
                        for player, start in (("mmplay", mmplay_player(workdir, name, downs)),
                                              ("mpv --vo=x11", mpv_player(path))):
                            print(f"run {run + 1}: {label}, {player}, {load} busy", flush=True)
                            r = measure(f"{label} {player}", start, path, fps, args.seconds,
                                        refs if player == "mmplay" else None, read=not hdr or player == "mmplay")
                            r["busy"] = load
                            leads = r["leads"]
                            print(f"  window {r['size']}; sink block {r['block'] * 1000:.1f} ms; "
                                  f"dropped {r['dropped']}; leads {np.round(leads, 1).tolist()}", flush=True)
                            rows.append((label, player, fps, r))
                    finally:
                        for h in hogs:
                            h.kill()
                            h.wait()
                    mm = next(r for lab, p, _, r in reversed(rows) if lab == label and p == "mmplay")
                    if load == 0 and (label, mm["size"]) not in floors:
                        floors[(label, mm["size"])] = floor_cpu(path, mm["size"], min(20.0, args.seconds + 3))
        if "seeks" in parts:
            seeks = seek_figures(root, args)
        outputs = output_figures(root, 3) if not args.only and "outputs" in parts else {}
    finally:
        peers.S.close()
    if rows or outputs:
        text = report(rows, outputs, floors, args, time.monotonic() - started)
        print(text)
        if args.out:
            write_section(args.out, SECTION, text)
    if seeks:
        text = seek_report(seeks, args)
        print(text)
        if args.out:
            write_section(args.out, SEEK_SECTION, text)


def report(rows, outputs, floors, args, elapsed):
    load = os.getloadavg()
    lines = [SECTION, "",
             f"Written by `bench/lead.py` on {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, "
             f"{os.cpu_count()} CPUs (load average at the end {load[0]:.1f}, {load[1]:.1f}, {load[2]:.1f}), "
             f"a {SCREEN[0]}x{SCREEN[1]} screen, {args.runs} run(s) of {args.seconds:g} s per file and player"
             + (f", each also beside {args.busy} busy processes" if args.busy else "") +
             f"; it took {elapsed / 60:.1f} min. Lead: the sound's time less the picture's for the same frame "
             "(positive: the picture first). CPU: the player's user + sys over the measured stretch, "
             "in CPUs; the ratio is mmplay's over the peer's on the same file. Floor: FFmpeg's command line "
             "decoding the file on one thread and scaling it bilinearly to the window mmplay chose, in BGRA, "
             "the lower of two runs, in CPUs per second of the file.", "",
             "| file | busy | player | window | median lead (ms) | p95 of its magnitude (ms) | spread (ms) "
             "| frame duration p95 (ms) | frame interval (ms) | dropped / frames | CPU | / peer | / floor |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    cpu = {}
    for label, player, fps, r in rows:
        cpu.setdefault((label, r["busy"]), {}).setdefault(player, []).append(r["cpu"])
    for label, player, fps, r in rows:
        leads = r["leads"]
        ratio = floor = ""
        if player == "mmplay":
            peer = [v for p, v in cpu[(label, r["busy"])].items() if p != "mmplay"]
            if peer and statistics.median(peer[0]) > 0:
                ratio = f"{statistics.median(cpu[(label, r['busy'])]['mmplay']) / statistics.median(peer[0]):.2f}"
            f = floors.get((label, r["size"]))
            if f and not r["busy"]:
                floor = f"{r['cpu'] / f:.2f} of {f:.3f}"
        lead_cells = (f"{statistics.median(leads):+.1f} | {p95(leads):.1f} | {max(leads) - min(leads):.1f}"
                      if leads else "- | - | -")
        if r["durations"] is None:
            lead_cells, duration, dropped = "not read | - | -", "not read", "not read"
        else:
            duration, dropped = f"{np.percentile(r['durations'], 95):.1f}", f"{r['dropped']} / {r['expected']}"
        lines.append(f"| {label} | {r['busy']} | {player} | {r['size'][0]}x{r['size'][1]} | {lead_cells} | "
                     f"{duration} | {1000 / fps:.1f} | {dropped} | {r['cpu']:.3f} | {ratio} | {floor} |")
    if outputs:
        lines += ["", "The sound outputs, each in turn in every run (median and (min-max) of the runs):", "",
                  "| figure | " + " | ".join(f"`MMPLAY_AUDIO={o}`" for o in outputs) + " |",
                  "|---|" + "---|" * len(outputs)]
        for figure in next(iter(outputs.values())):
            lines.append(f"| {figure} | " + " | ".join(fmt(v[figure]) for v in outputs.values()) + " |")
    return "\n".join(lines) + "\n"


def write_section(out, section, text):
    old = open(out).read() if os.path.exists(out) else ""
    if section + "\n" in old:
        start = old.index(section + "\n")
        rest = old[start + len(section):]
        nxt = rest.find("\n## ")
        tail = rest[nxt + 1:] if nxt >= 0 else ""
        new = old[:start] + text + ("\n" + tail if tail else "")
    else:
        new = old.rstrip("\n") + "\n\n" + text
    with open(out, "w") as f:
        f.write(new)


if __name__ == "__main__":
    main()

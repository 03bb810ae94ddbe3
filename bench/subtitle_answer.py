"""Hostile subtitle files, a film with large attachments and a sparse WAVE,
each beside a good 10 s film, on the real binary in the end-to-end suite's
private X server and sound server: how long from the double-click to the
picture, how long the window takes to answer a click while the cues show,
and the peak resident size (VmHWM) of each run, against the good film's.

    bench/subtitle_answer.py --mmplay BUILD/mmplay [--runs 3]

Each case is a fresh player in a directory of its own holding film.avi (the
good film) and its subtitle file; the film's row is double-clicked in the
file list. The answer to a click is the time from the click on "Play only
music" to the accessibility bus reading its new state, which the window's
own thread serves. The MKV and the WAVE are opened by name on the command
line (the file type they need is not the first), and timed from the main
window's first showing, when that open begins.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import accessibility  # noqa: E402
import fixtures  # noqa: E402
import measure  # noqa: E402
import session as sess  # noqa: E402

CHECKBOX = (368 + 8, 184 + 8)  # "Play only music" in the client area, from the form definition
CUE = "00:00:00,500 --> 00:00:09,500"


def srt(text):
    return f"1\r\n{CUE}\r\n".encode() + text + b"\r\n\r\n"


def ass(tags_or_style, style_line=None):
    fmt = ("Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
           "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
           "MarginL, MarginR, MarginV, Encoding\n")
    style = style_line or "Style: Default,DejaVu Sans,28,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n"
    return ("[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n" + fmt + style +
            "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
            f"Dialogue: 0,0:00:00.50,0:00:09.50,Default,,0,0,0,,{tags_or_style}Hello there\n").encode()


def write_subtitles(path, case):
    if case == "line200mb.srt":
        with open(path, "wb") as f:
            f.write(f"1\r\n{CUE}\r\n".encode())
            block = b"W" * (1 << 20)
            for _ in range(200):
                f.write(block)
            f.write(b"\r\n\r\n")
    elif case == "fs100000.ass":
        open(path, "wb").write(ass("{\\fs100000}"))
    elif case == "style.ass":
        open(path, "wb").write(ass("", "Style: Default,DejaVu Sans,100000,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,"
                                       "0,0,0,0,99999,99999,99999,0,1,900,900,2,10,10,10,1\n"))
    elif case == "overlap.srt":
        with open(path, "wb") as f:
            for i in range(10000):
                f.write(f"{i + 1}\r\n{CUE}\r\nHello {i}\r\n\r\n".encode())
    elif case == "cues15mb.srt":
        with open(path, "wb") as f:
            for i in range(45000):
                f.write(f"{i + 1}\r\n00:00:{i % 10:02d},000 --> 00:00:{i % 10:02d},900\r\nline {i} ".encode() +
                        b"x" * 300 + b"\r\n\r\n")
    elif case == "utf8.srt":
        open(path, "wb").write(srt(b"Hello \xc0\xaf\x80\x80\xff\xfe\xed\xa0\x80\xf4\x90\x80\x80 there"))
    elif case == "surrogate.srt":
        text = srt(b"Hello @ there").decode().encode("utf-16-le").replace("@".encode("utf-16-le"), b"\x00\xd8")
        open(path, "wb").write(b"\xff\xfe" + text)
    elif case == "regions.vtt":
        out = "WEBVTT\n\n"
        for i in range(1000):
            out += (f"REGION\nid:r{i}\nwidth:1000000%\nlines:99999999\nregionanchor:-500%,900%\n"
                    "viewportanchor:9999%,-9999%\nscroll:up\n\n")
        out += ("00:00:00.500 --> 00:00:09.500 region:r7 line:-99999999 position:1000000% size:0% align:end "
                "vertical:lr\nHello there\n\n")
        open(path, "w").write(out)


def write_sparse_wave(path):
    fmt = struct.pack("<HHIIHH", 1, 2, 44100, 44100 * 4, 4, 16)
    header = b"RIFF" + struct.pack("<I", 0xFFFFFFFF - 8) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt
    header += b"data" + struct.pack("<I", 0xFFFFFFD0)
    with open(path, "wb") as f:
        f.write(header)
        f.truncate(8 << 30)


def write_attached_mkv(path, work):
    big = os.path.join(work, "big.ttf")
    with open(big, "wb") as f:
        f.truncate(50 << 20)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x202020:s=320x240:r=25:d=10",
                    "-f", "lavfi", "-i", "sine=f=440:d=10", "-c:v", "mjpeg", "-q:v", "3", "-c:a", "pcm_s16le",
                    "-attach", big, "-metadata:s:t", "mimetype=application/x-truetype-font", path],
                   check=True, timeout=120)
    os.remove(big)


class Run:
    def __init__(self, s, mmplay, workdir, args):
        self.s = s
        env = dict(s.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", SDL_AUDIODRIVER="pulseaudio")
        self.proc = subprocess.Popen([mmplay, *args], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wid = sess.wait_for(lambda: self.window("^Multimedia player$"), timeout=20, what="the main window")
        self.shown = time.monotonic()
        self.box = None

    def window(self, name):
        ids = self.s.run("xdotool", "search", "--onlyvisible", "--name", name, check=False).stdout.split()
        return ids[0] if ids else None

    def accessible(self, name, role):
        return accessibility.find(accessibility.app_root(self.proc.pid),
                                  lambda n: n.name == name and n.getRoleName() == role)

    def double_click(self, name):
        import pyatspi
        item = sess.wait_for(lambda: self.accessible(name, "list item"), what=name)
        ext = item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.s.run("xdotool", "mousemove", str(ext.x + ext.width // 2), str(ext.y + ext.height // 2))
        start = time.monotonic()
        self.s.run("xdotool", "click", "--repeat", "2", "--delay", "60", "1")
        return start

    def checked(self):
        import pyatspi
        if self.box is None:
            self.box = self.accessible("Play only music", "check box")
        return self.box.getState().contains(pyatspi.STATE_CHECKED)

    def click_answer(self):
        """Seconds from a click on the check box to its new state read back."""
        was = self.checked()
        self.s.run("xdotool", "windowactivate", "--sync", self.wid, check=False)
        self.s.run("xdotool", "mousemove", "--window", self.wid, *map(str, CHECKBOX))
        start = time.monotonic()
        self.s.run("xdotool", "click", "1")
        sess.wait_for(lambda: self.checked() != was, timeout=30, interval=0.002, what="the check box")
        return time.monotonic() - start

    def peak_mb(self):
        for line in open(f"/proc/{self.proc.pid}/status"):
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
        return float("nan")

    def playing(self):
        """The position MPRIS reads, past its start: the play goes on."""
        out = self.s.run("playerctl", "-p", "mmplay", "position", check=False).stdout.strip()
        try:
            return float(out) > 0.05
        except ValueError:
            return False

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def subtitle_pixels(s, wid):
    info = s.run("xwininfo", "-id", wid).stdout
    x = int(info.split("Absolute upper-left X:")[1].split()[0])
    y = int(info.split("Absolute upper-left Y:")[1].split()[0])
    w = int(info.split("Width:")[1].split()[0])
    h = int(info.split("Height:")[1].split()[0])
    part = measure.screenshot(s.env)[y + h // 2: y + h, x: x + w]
    return int((part.min(axis=2) > 200).sum())


def film_case(s, mmplay, work, case):
    d = os.path.join(work, case.replace(".", "-"))
    if not os.path.isdir(d):
        os.makedirs(d)
        shutil.copy(os.path.join(work, "film.avi"), d)
        if case != "good":
            write_subtitles(os.path.join(d, "film." + case.split(".")[1]), case)
    run = Run(s, mmplay, d, [d])
    try:
        start = run.double_click("film.avi")
        pic = sess.wait_for(lambda: run.window("^film.avi$"), timeout=60, interval=0.005, what="the picture")
        picture = time.monotonic() - start
        time.sleep(1.0)
        drawn = subtitle_pixels(s, pic)
        answers = [run.click_answer() for _ in range(2)]  # to the strip and back, while the cue shows
        time.sleep(1.0)
        return dict(picture=picture, answer=max(answers), peak=run.peak_mb(), drawn=drawn)
    finally:
        run.close()


def named_case(s, mmplay, work, name, answered):
    run = Run(s, mmplay, work, [os.path.join(work, name)])
    try:
        sess.wait_for(lambda: answered(run), timeout=60, interval=0.005, what=f"{name} to answer")
        answer = time.monotonic() - run.shown
        time.sleep(1.0)
        return dict(picture=answer, answer=run.click_answer(), peak=run.peak_mb(), drawn=None)
    finally:
        run.close()


CASES = ["good", "line200mb.srt", "fs100000.ass", "style.ass", "overlap.srt", "cues15mb.srt", "utf8.srt",
         "surrogate.srt", "regions.vtt"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mmplay", required=True)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    args.mmplay = os.path.abspath(args.mmplay)
    if sess.missing_programs():
        sys.exit(f"missing: {sess.missing_programs()}")
    s = sess.Session()
    s.start()
    # pyatspi finds the accessibility bus through the session's own bus.
    os.environ.update({k: s.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
    work = os.path.join(s.dir, "bench")
    os.makedirs(work)
    try:
        fixtures.write_film(os.path.join(work, "film.avi"), 10, [440])
        write_attached_mkv(os.path.join(work, "fonts.mkv"), work)
        write_sparse_wave(os.path.join(work, "sparse.wav"))
        results = {}
        for _ in range(args.runs):
            for case in CASES:
                results.setdefault(case, []).append(film_case(s, mmplay=args.mmplay, work=work, case=case))
            results.setdefault("fonts.mkv (50 MB attachment)", []).append(
                named_case(s, args.mmplay, work, "fonts.mkv", lambda r: r.window("^fonts.mkv$")))
            results.setdefault("sparse.wav (0xFFFFFFD0 bytes, 8 GiB)", []).append(
                named_case(s, args.mmplay, work, "sparse.wav",
                           lambda r: r.playing() or r.window("^mmplay$")))
        good = max(r["peak"] for r in results["good"])
        print(f"{'case':38} {'picture s':>15} {'click ms':>13} {'peak MB':>15} {'+MB':>6} drawn px")
        for case, rows in results.items():
            pic = [r["picture"] for r in rows]
            ans = [r["answer"] * 1000 for r in rows]
            peak = [r["peak"] for r in rows]
            drawn = rows[-1]["drawn"]
            print(f"{case:38} {min(pic):6.3f}-{max(pic):6.3f}  {min(ans):5.0f}-{max(ans):5.0f}  "
                  f"{min(peak):6.0f}-{max(peak):6.0f}  {max(peak) - good:+5.0f}  {'' if drawn is None else drawn}")
    finally:
        s.close()


if __name__ == "__main__":
    main()

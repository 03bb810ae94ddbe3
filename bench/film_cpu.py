"""The whole player's CPU on a film, on the end-to-end suite's private X
server and sound server: a 576i MPEG-2 deinterlaced and with `d` pressed
(its fields woven as they are), and a progressive one, by one build or two
compared on the same files, their runs taken in turn so that the machine's
load falls on each alike. CPU time of the process (all its threads, the
deinterlacer's slice threads too) per second of play, over `--seconds`
from two seconds after the picture's window shows.

    film_cpu.py --mmplay BUILD/mmplay [--against OTHER/mmplay] [--runs 5] [--seconds 20]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import measure  # noqa: E402
import session as sess  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def make_films(folder, seconds):
    moving = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s=720x576:r=50:d={seconds}",
              "-f", "lavfi", "-i", f"sine=f=440:r=48000:d={seconds}"]
    films = {"576i": os.path.join(folder, "interlaced.mpg"), "576p": os.path.join(folder, "progressive.mpg"),
             "1080p": os.path.join(folder, "h264.mkv")}
    subprocess.run(moving + ["-vf", "tinterlace=mode=interleave_top,setfield=tff", "-c:v", "mpeg2video", "-flags",
                             "+ilme+ildct", "-top", "1", "-b:v", "8M", "-c:a", "mp2", films["576i"]], check=True)
    subprocess.run(moving + ["-vf", "fps=25", "-c:v", "mpeg2video", "-b:v", "8M", "-c:a", "mp2", films["576p"]],
                   check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s=1920x1080:r=25:d={seconds}",
                    "-f", "lavfi", "-i", f"sine=f=440:r=48000:d={seconds}", "-c:v", "libx264", "-preset", "veryfast",
                    "-c:a", "aac", films["1080p"]], check=True)
    return films


def play(session, mmplay, film, seconds, keys=()):
    """CPU seconds a second of the player playing `film` from the command line, `keys` typed in its window."""
    proc = subprocess.Popen([mmplay, film], cwd=os.path.dirname(film), env=session.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        name = "^" + os.path.basename(film).replace(".", "\\.") + "$"
        wid = sess.wait_for(lambda: (session.run("xdotool", "search", "--onlyvisible", "--name", name,
                                                 check=False).stdout.split() or [None])[0],
                            timeout=30, what="the picture window")
        for key in keys:
            session.run("xdotool", "key", "--window", wid, key)
        mark = time.monotonic()
        sess.wait_for(lambda: time.monotonic() > mark + 2, timeout=5, what="the play to settle")
        c0, t0 = cpu_seconds(proc.pid), time.monotonic()
        first = measure.screenshot(session.env)
        sess.wait_for(lambda: time.monotonic() > t0 + seconds, timeout=seconds + 5, interval=0.2, what="the play")
        cpu = (cpu_seconds(proc.pid) - c0) / (time.monotonic() - t0)
        # A picture that stood still costs nothing: such a run tells nothing of the play's cost.
        if (measure.screenshot(session.env) == first).all():
            print(f"  {os.path.basename(film)}: the picture stood still", flush=True)
            return None
        return cpu
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mmplay", required=True)
    parser.add_argument("--against", help="another build's mmplay, played on the progressive films in turn")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    args.mmplay = os.path.abspath(args.mmplay)
    args.against = args.against and os.path.abspath(args.against)
    session = sess.Session().start()
    try:
        films = make_films(session.dir, int(args.seconds) + 10)
        cases = [("576i deinterlaced", args.mmplay, films["576i"], ()),
                 ("576i with d (woven)", args.mmplay, films["576i"], ("d",)),
                 ("576p", args.mmplay, films["576p"], ()), ("1080p H.264", args.mmplay, films["1080p"], ())]
        if args.against:
            cases += [("576p, other build", args.against, films["576p"], ()),
                      ("1080p H.264, other build", args.against, films["1080p"], ())]
        figures = {label: [] for label, *_ in cases}
        play(session, args.mmplay, films["576i"], 3)  # the session's first play warms what the others find warm
        for run in range(args.runs):
            for label, mmplay, film, keys in cases:
                cpu = play(session, mmplay, film, args.seconds, keys)
                if cpu is not None:
                    figures[label].append(cpu)
                    print(f"run {run + 1} {label}: {cpu:.4f} CPUs", flush=True)
        median = {label: statistics.median(v) if v else float("nan") for label, v in figures.items()}
        for label, v in figures.items():
            print(f"{label}: median {median[label]:.4f} CPUs, runs " + " ".join(f"{x:.4f}" for x in v))
        print(f"deinterlacing against woven: {median['576i deinterlaced'] / median['576i with d (woven)']:.3f}x")
        if args.against:
            for film in ("576p", "1080p H.264"):
                print(f"{film}: this build against the other {median[film] / median[film + ', other build']:.3f}x")
    finally:
        session.close()


if __name__ == "__main__":
    main()

"""The files the benchmarks play, made in the run: a MIDI song, the sampled
media of every kind the peers are compared on, and a directory of many files;
and the peers' command lines for them."""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import session as sess  # noqa: E402
from fixtures import vlq  # noqa: E402

RATE = sess.RATE


def write_midi(path, seconds=60):
    """Type 1: a tempo track (120 bpm, 150 bpm from half-way), melody, bass and chords."""
    tpq = 480
    first = seconds // 2 * 2           # beats at 120 bpm in the first half
    second = seconds // 2 * 150 // 60  # beats at 150 bpm in the second half
    beats = first + second

    def track(events):
        body = b"".join(events) + b"\x00\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body

    tempo = [vlq(0) + b"\xff\x51\x03" + (500000).to_bytes(3, "big"),
             vlq(first * tpq) + b"\xff\x51\x03" + (400000).to_bytes(3, "big")]
    melody = [vlq(0) + b"\xc0\x00"]
    for i in range(beats * 2):
        note = 60 + (0, 2, 4, 5, 7, 9, 11, 12)[i % 8]
        melody += [vlq(0) + bytes([0x90, note, 96]), vlq(tpq // 2) + bytes([0x80, note, 0])]
    bass = [vlq(0) + b"\xc1\x20"]
    for i in range(beats):
        note = 36 + (0, 5, 7, 5)[i // 4 % 4]
        bass += [vlq(0) + bytes([0x91, note, 100]), vlq(tpq) + bytes([0x81, note, 0])]
    chords = [vlq(0) + b"\xc2\x30"]
    for i in range(beats // 4):
        root = 48 + (0, 5, 7, 5)[i % 4]
        chords += [vlq(0) + bytes([0x92, root + d, 70]) for d in (0, 4, 7)]
        chords += [vlq(4 * tpq if d == 0 else 0) + bytes([0x82, root + d, 0]) for d in (0, 4, 7)]
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 4, tpq) + track(tempo) + track(melody) + track(bass)
                + track(chords))


def make_media(root):
    def sh(*argv):
        subprocess.run(argv, check=True, timeout=600, stdout=subprocess.DEVNULL)

    dirs = {k: os.path.join(root, k) for k in ("wave", "midi", "avi", "mjpeg", "hour", "film")}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    media = {"wave": os.path.join(dirs["wave"], "tone.wav"), "midi": os.path.join(dirs["midi"], "song.mid"),
             "avi": os.path.join(dirs["avi"], "clip.avi"), "mjpeg": os.path.join(dirs["mjpeg"], "clip.avi"),
             "hour": os.path.join(dirs["hour"], "long.wav"), "film": os.path.join(dirs["film"], "film.mp4")}
    sh("sox", "-q", "-n", "-r", str(RATE), "-c", "2", "-b", "16", media["wave"], "synth", "60", "sine", "440",
       "sine", "660", "gain", "-6")
    sh("sox", "-q", "-n", "-r", str(RATE), "-c", "2", "-b", "16", media["hour"], "synth", "3600", "sine", "440",
       "gain", "-6")
    write_midi(media["midi"])
    src = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=60", "-f",
           "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=60", "-ac", "2", "-c:a", "pcm_s16le"]
    sh(*src, "-c:v", "mpeg4", "-q:v", "4", media["avi"])
    sh(*src, "-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p", media["mjpeg"])
    # A 720p film, for the paused figures.
    sh("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=30", "-f", "lavfi",
       "-i", "sine=frequency=440:sample_rate=48000:duration=30", "-ac", "2", "-c:v", "libx264", "-preset", "veryfast",
       "-pix_fmt", "yuv420p", "-g", "50", "-c:a", "aac", media["film"])
    return media


# --- players -------------------------------------------------------------------

def soundfont():
    for path in ("/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                 "/usr/share/sounds/sf2/FluidR3_GM.sf2"):
        if os.path.exists(path):
            return path
    raise RuntimeError("no SoundFont")


def peer_commands(media):
    sf = soundfont()
    return {
        "wave": {"aplay -D pulse": ["aplay", "-q", "-D", "pulse", media["wave"]],
                 "sox play": ["play", "-q", media["wave"]]},
        "midi": {"fluidsynth -z 1024": ["fluidsynth", "-ni", "-q", "-a", "pulseaudio", "-r", "44100", "-z", "1024", sf,
                                        media["midi"]],
                 "fluidsynth (default buffer)": ["fluidsynth", "-ni", "-q", "-a", "pulseaudio", "-r", "44100", sf,
                                                 media["midi"]],
                 "timidity": ["timidity", "-idq", "-Os", "-o", "pulse", "-s", "44100", "-x", "soundfont " + sf,
                              media["midi"]]},
        "avi": {"mpv (X11 window)": ["mpv", "--no-config", "--really-quiet", "--vo=x11", "--ao=pulse", media["avi"]],
                "ffplay (window)": ["ffplay", "-autoexit", "-nostats", "-loglevel", "quiet", media["avi"]]},
        "music": {"mpv --vo=null": ["mpv", "--no-config", "--really-quiet", "--vo=null", "--ao=pulse", media["avi"]],
                  "mpv --no-video": ["mpv", "--no-config", "--really-quiet", "--no-video", "--ao=pulse", media["avi"]]},
        "mjpeg": {"mpv (X11 window)": ["mpv", "--no-config", "--really-quiet", "--vo=x11", "--ao=pulse",
                                       media["mjpeg"]]},
    }


REFILL_FILES = 100000


def make_many(root):
    """REFILL_FILES empty files, a quarter each of four types."""
    os.makedirs(root, exist_ok=True)
    for i in range(REFILL_FILES):
        ext = (".avi", ".wav", ".mid", ".txt")[i % 4]
        os.close(os.open(os.path.join(root, f"clip{i:06d}{ext}"), os.O_CREAT | os.O_WRONLY, 0o644))
    return root

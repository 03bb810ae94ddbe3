"""Fixture media with known content, made in the run."""

import struct
import subprocess
import wave

import numpy as np

RATE = 44100


def noise(seconds, seed=7, channels=2, amplitude=0.3):
    """Seeded noise: any short stretch of it tells where in the file it lies."""
    rng = np.random.default_rng(seed)
    return (rng.uniform(-amplitude, amplitude, size=(int(seconds * RATE), channels)) * 32767).astype(np.int16)


def write_wave(path, samples):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(samples.shape[1])
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


def vlq(n):
    """A MIDI variable-length number."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def write_midi(path, notes=8, tempo_change_at=4):
    """Type 1: a tempo track that speeds up half-way, and a piano track of held notes."""
    def track(events):
        body = b"".join(events) + b"\x00\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body

    tpq = 480
    tempo = [vlq(0) + b"\xff\x51\x03" + (500000).to_bytes(3, "big"),
             vlq(tempo_change_at * tpq) + b"\xff\x51\x03" + (250000).to_bytes(3, "big")]
    piano = [vlq(0) + b"\xc0\x00"]
    for i in range(notes):
        piano.append(vlq(0) + bytes([0x90, 60 + i, 100]))
        piano.append(vlq(tpq) + bytes([0x80, 60 + i, 0]))
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 2, tpq) + track(tempo) + track(piano))


PALETTE = np.array([[(i * 67) % 256, (i * 151 + 40) % 256, (255 - i * 97) % 256] for i in range(256)], dtype=np.int32)


def frame_index_of(rgb):
    """The frame whose colour is nearest to rgb."""
    d = ((PALETTE[:, :3] - np.asarray(rgb, dtype=np.int32)) ** 2).sum(axis=1)
    return int(d.argmin())


def write_avi(path, frames, size=(160, 120), fps=25, audio=None, tmpdir=None):
    """Each frame is one flat colour that encodes its index; PCM sound beside it."""
    w, h = size
    args = ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{w}x{h}", "-r", str(fps),
            "-i", "pipe:0"]
    if audio is not None:
        raw = str(path) + ".pcm"
        audio.tofile(raw)
        args += ["-f", "s16le", "-ar", str(RATE), "-ac", str(audio.shape[1]), "-i", raw]
    args += ["-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj444p"]
    if audio is not None:
        args += ["-c:a", "pcm_s16le", "-shortest"]
    args.append(str(path))
    # Frame by frame: a long film at a real size would not fit in memory whole.
    ffmpeg = subprocess.Popen(args, stdin=subprocess.PIPE)
    frame = np.empty((h, w, 3), dtype=np.uint8)
    try:
        for i in range(frames):
            frame[:, :] = PALETTE[i % len(PALETTE)]
            ffmpeg.stdin.write(frame.tobytes())
    finally:
        ffmpeg.stdin.close()
    if ffmpeg.wait(timeout=120):
        raise subprocess.CalledProcessError(ffmpeg.returncode, args)


def write_film(path, seconds, tones, size=(320, 240), fps=25):
    """A dark grey picture with one sine track per frequency in tones, in the
    container that path's extension names."""
    w, h = size
    args = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"color=c=0x202020:s={w}x{h}:r={fps}:d={seconds}"]
    for f in tones:
        args += ["-f", "lavfi", "-i", f"sine=f={f}:r={RATE}:d={seconds},volume=0.5"]
    args += ["-map", "0"] + [a for i in range(len(tones)) for a in ("-map", str(i + 1))]
    args += ["-c:v", "mjpeg", "-q:v", "3", "-c:a", "pcm_s16le", "-ac", "2", str(path)]
    subprocess.run(args, check=True, timeout=120)


def tone_of(frames, rate=RATE):
    """The strongest frequency of a stretch of the recording, in Hz."""
    x = frames[:, 0].astype(np.float64)
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    return float(np.argmax(spectrum) * rate / len(x))

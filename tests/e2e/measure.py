"""What the end-to-end suite and the benchmark read off the sink's recording
and the screen: where a recorded stretch lies in its source, the gap and
resume error of a switch mid-play, and the frame a picture window shows."""

import subprocess

import numpy as np

import fixtures


def sounding(frames, threshold=200):
    return np.flatnonzero(np.abs(frames[:, 0].astype(np.int32)) > threshold)


def locate(stretch, source):
    """Where in source a recorded stretch lies, by cross-correlation (FFT)."""
    a = stretch[:, 0].astype(np.float64)
    b = source[:, 0].astype(np.float64)
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    corr = np.fft.irfft(np.fft.rfft(b, n) * np.conj(np.fft.rfft(a, n)), n)[: len(b) - len(a) + 1]
    return int(np.argmax(corr))


def switch_gap(rec, clicked, source, rate=fixtures.RATE):
    """(gap, resume error) in frames of a switch made about `clicked` frames into
    rec, which starts at the first sound of source.

    Each 10 ms window of the recording is located in the source: before the
    switch the source runs with the recording, after it the offset moves by
    what the gap took out and what the resume got wrong."""
    w = rate // 100
    quiet = np.abs(rec[:, 0].astype(np.int32)) < 50
    offsets = []
    for r in range(max(0, clicked - rate // 2), min(clicked + rate // 2, len(rec) - w), w):
        if quiet[r: r + w].sum() > w // 10:
            continue
        offsets.append((r, locate(rec[r: r + w], source) - r))
    if not offsets:
        raise ValueError("no sound around the switch")
    before = offsets[0][1]
    moved = [(r, d) for r, d in offsets if abs(d - before) > 2]
    if not moved:
        return 0, 0  # the sound ran on as if nothing had happened
    last_before = max(r for r, d in offsets if abs(d - before) <= 2 and r < moved[0][0])
    after = int(np.median([d for _, d in moved]))
    between = quiet[last_before + w: moved[0][0]]
    run = best = 0
    for q in between:
        run = run + 1 if q else 0
        best = max(best, run)
    return best, after - before + best


def contrast(a, b):
    """WCAG 2's contrast ratio of two sRGB colours, 1 to 21."""
    def luminance(rgb):
        c = np.asarray(rgb, dtype=float) / 255
        c = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
        return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def screenshot(env):
    """The whole screen of env's display as an RGB array."""
    out = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env, capture_output=True,
                         check=True, timeout=30).stdout
    # P6 header: magic, width, height, maxval, each ended by white space.
    parts = out.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][: w * h * 3], dtype=np.uint8).reshape(h, w, 3)


def frame_shown(env, wid):
    """The index of the fixture frame (fixtures.write_avi) window wid shows."""
    info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True, check=True,
                          timeout=30).stdout
    x = int(info.split("Absolute upper-left X:")[1].split()[0])
    y = int(info.split("Absolute upper-left Y:")[1].split()[0])
    w = int(info.split("Width:")[1].split()[0])
    h = int(info.split("Height:")[1].split()[0])
    # The middle: messages show at the top left, subtitles at the bottom.
    return fixtures.frame_index_of(screenshot(env)[y + h // 2, x + w // 2])


def jump(rec, source, w=fixtures.RATE // 20, tolerance=100, run=64):
    """(last source sample heard before a jump, first one heard after it), for
    rec that starts in the sound before the jump and ends in the sound after.

    Each recorded sample is matched against the source at the offset of the
    first and of the last stretch; the old sound ends at the last run that
    matches the first, and the new one begins at the first run, after it,
    that matches the last."""
    n = len(rec)
    before = locate(rec[:w], source)
    after = locate(rec[n - w:], source) - (n - w)
    r = rec[:, 0].astype(np.int32)
    s = source[:, 0].astype(np.int32)

    def matches(offset):
        idx = np.arange(n) + offset
        ok = (idx >= 0) & (idx < len(s))
        out = np.zeros(n, dtype=bool)
        out[ok] = np.abs(r[ok] - s[idx[ok]]) < tolerance
        # Only a run of matches counts: noise matches by chance one sample in a few hundred.
        runs = np.convolve(out.astype(np.int32), np.ones(run, dtype=np.int32), "valid") == run
        return np.flatnonzero(runs)

    old, new = matches(before), matches(after)
    last_old = old.max() + run - 1
    first_new = new[new > last_old - run].min()
    return last_old + before, first_new + after


def sound_at(rec, source, w=fixtures.RATE // 50):
    """The source sample at the end of rec."""
    return locate(rec[len(rec) - w:], source) + w

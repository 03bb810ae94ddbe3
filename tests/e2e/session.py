"""A private desktop for end-to-end tests: X server, window manager, session
bus with the accessibility bus, and a sound server (PulseAudio, or PipeWire
with its PulseAudio server and session manager) whose only sink is a null
sink recorded from the start. Everything lives in a temporary directory and is
stopped by close(), also when a test fails."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import numpy as np

RATE = 44100
CHANNELS = 2


def wait_for(predicate, timeout=10.0, interval=0.02, what="condition"):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


PIPEWIRE = ["pipewire", "pipewire-pulse", "wireplumber"]


def missing_programs(server="pulseaudio"):
    need = ["Xvfb", "openbox", "dbus-daemon", "pactl", "parec", "xdotool", "xwininfo", "xprop"]
    need += PIPEWIRE if server == "pipewire" else ["pulseaudio"]
    missing = [p for p in need if shutil.which(p) is None]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi-bus-launcher")
    return missing


class Session:
    def __init__(self, server="pulseaudio", dpi=None, screen="1280x800"):
        self.server = server
        self.screen = screen  # the X server's one screen, WIDTHxHEIGHT
        self.dpi = dpi  # the desktop's font dpi, as Xft.dpi: 192 is a scale of 2
        self.dir = tempfile.mkdtemp(prefix="e2e-desktop-")
        self.runtime = os.path.join(self.dir, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.procs = []
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "PULSE_", "PIPEWIRE_", "QT_", "WAYLAND"))}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.dir)
        self.recording = os.path.join(self.dir, "sink.raw")

    def _spawn(self, argv, **kw):
        log = open(os.path.join(self.dir, os.path.basename(argv[0]) + ".log"), "ab")
        proc = subprocess.Popen(argv, env=self.env, stdout=kw.pop("stdout", log), stderr=log,
                                stdin=subprocess.DEVNULL, start_new_session=True, **kw)
        self.procs.append(proc)
        return proc

    def run(self, *argv, check=True):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, check=check, timeout=30)

    def start(self):
        # X server: it tells its display number on a pipe once it accepts clients.
        r, w = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen + "x24", "-nolisten", "tcp", "-noreset"],
                    pass_fds=(w,))
        os.close(w)
        with os.fdopen(r) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display
        if self.dpi:
            self.run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                     "Xft.dpi:\t%d\n" % self.dpi)

        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])

        self._spawn(["openbox", "--sm-disable"])
        wait_for(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout,
                 what="the window manager")

        pulse_socket = os.path.join(self.runtime, "pulse", "native")
        self.env["PULSE_SERVER"] = "unix:" + pulse_socket
        if self.server == "pipewire":
            # The user's own configuration and session state stay out of it.
            self.env.update(XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                            XDG_STATE_HOME=os.path.join(self.dir, "state"))
            self._spawn(["pipewire"])
            wait_for(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), what="PipeWire")
            self._spawn(["wireplumber"])
            self._spawn(["pipewire-pulse"])
            wait_for(lambda: self.run("pactl", "info", check=False).returncode == 0, what="the sound server")
            self.run("pactl", "load-module", "module-null-sink", "sink_name=e2e", "rate=%d" % RATE,
                     "channels=%d" % CHANNELS)
            wait_for(lambda: "e2e" in self.run("pactl", "list", "short", "sinks", check=False).stdout,
                     what="the null sink")
        else:
            self._spawn(["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit",
                         "--load=module-native-protocol-unix socket=" + pulse_socket,
                         "--load=module-null-sink sink_name=e2e rate=%d channels=%d" % (RATE, CHANNELS),
                         "--load=module-always-sink"])
            wait_for(lambda: self.run("pactl", "info", check=False).returncode == 0, what="the sound server")
        wait_for(lambda: self.run("pactl", "set-default-sink", "e2e", check=False).returncode == 0
                 and self.run("pactl", "get-default-sink", check=False).stdout.strip() == "e2e",
                 what="the null sink as the default")
        # An idle null sink stalls new streams; a low-latency reader keeps it running.
        self.recorder = self._spawn(["parec", "-d", "e2e.monitor", "--latency-msec=5", "--raw", "--format=s16le",
                                     "--rate=%d" % RATE, "--channels=%d" % CHANNELS],
                                    stdout=open(self.recording, "wb"))
        wait_for(lambda: os.path.getsize(self.recording) > 0, what="the recorder")
        return self

    def recorded_frames(self):
        """Frames recorded so far (the recorder writes as it goes)."""
        return os.path.getsize(self.recording) // (2 * CHANNELS)

    def recorded(self, start_frame=0):
        """The recording from start_frame on, frames by channels. Only that part is
        read: the whole one grows by 10 MB a minute, and a poll that read it all
        would come later and later."""
        data = np.fromfile(self.recording, dtype=np.int16, offset=start_frame * 2 * CHANNELS)
        return data[: (len(data) // CHANNELS) * CHANNELS].reshape(-1, CHANNELS)

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        # Some helpers start daemons of their own in new sessions (the
        # accessibility bus does); whatever still runs in our runtime directory goes too.
        marker = ("XDG_RUNTIME_DIR=" + self.runtime).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if marker in f.read().split(b"\0"):
                        os.kill(int(pid), signal.SIGKILL)
            except (OSError, ProcessLookupError):
                pass
        shutil.rmtree(self.dir, ignore_errors=True)

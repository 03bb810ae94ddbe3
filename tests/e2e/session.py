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


def missing_programs(server="pulseaudio", wayland=False):
    need = ["Xvfb", "openbox", "dbus-daemon", "pactl", "parec", "xdotool", "xwininfo", "xprop", "playerctl"]
    need += ["weston", "weston-screenshooter"] if wayland else []
    need += PIPEWIRE if server == "pipewire" else ["pulseaudio"]
    missing = [p for p in need if shutil.which(p) is None]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi-bus-launcher")
    return missing


class Session:
    def __init__(self, server="pulseaudio", dpi=None, bus=True, wayland=False, screen="1280x800"):
        self.server = server
        self.screen = screen  # the X server's one screen, WIDTHxHEIGHT
        self.dpi = dpi  # the desktop's font dpi, as Xft.dpi: 192 is a scale of 2
        self.bus = bus  # False: a session with no session bus, as plain X sessions have
        self.wayland = wayland  # a headless Wayland compositor (weston) in place of the X server
        # Without one, the session's own helpers (the sound server) would launch one on demand.
        self.helpers = {} if bus else {"DBUS_SESSION_BUS_ADDRESS": "disabled:"}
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
        proc = subprocess.Popen(argv, env={**self.env, **self.helpers}, stdout=kw.pop("stdout", log), stderr=log,
                                stdin=subprocess.DEVNULL, start_new_session=True, **kw)
        self.procs.append(proc)
        return proc

    def run(self, *argv, check=True):
        return subprocess.run(argv, env={**self.env, **self.helpers}, capture_output=True, text=True, check=check, timeout=30)

    def start(self):
        if self.wayland:
            self._start_weston()
        else:
            self._start_x()
        if self.bus:
            bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
            self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        if not self.wayland:
            self._spawn(["openbox", "--sm-disable"])
            wait_for(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                     check=False).stdout, what="the window manager")
        self._start_sound()
        return self

    def _start_weston(self):
        # --debug lets weston-screenshooter take the screen.
        self._spawn(["weston", "--backend=headless-backend.so", "--socket=wayland-e2e", "--width=1280",
                     "--height=800", "--use-pixman", "--debug", "--idle-time=0"])
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, "wayland-e2e")), what="the compositor")
        self.env["WAYLAND_DISPLAY"] = "wayland-e2e"
        self.env.pop("DISPLAY", None)

    def wayland_screenshot(self):
        """The compositor's whole output as an RGB array (weston-screenshooter writes it in its directory)."""
        folder = tempfile.mkdtemp(dir=self.dir)
        subprocess.run(["weston-screenshooter"], env=self.env, cwd=folder, check=True, timeout=30,
                       capture_output=True)
        png = os.path.join(folder, os.listdir(folder)[0])
        out = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                             timeout=30).stdout
        parts = out.split(maxsplit=4)
        w, h = int(parts[1]), int(parts[2])
        return np.frombuffer(parts[4][: w * h * 3], dtype=np.uint8).reshape(h, w, 3)

    def _start_x(self):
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

    def _start_sound(self):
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
            self._default_sink_and_recorder()
        else:
            self.start_sound_server()
        return self

    def start_sound_server(self):
        """The private PulseAudio server with its null sink, recorded on from where the recording stands."""
        pulse_socket = os.path.join(self.runtime, "pulse", "native")
        self.pulse = self._spawn(["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit",
                                  "--load=module-native-protocol-unix socket=" + pulse_socket,
                                  "--load=module-null-sink sink_name=e2e rate=%d channels=%d" % (RATE, CHANNELS),
                                  "--load=module-always-sink"])
        wait_for(lambda: self.run("pactl", "info", check=False).returncode == 0, what="the sound server")
        self._default_sink_and_recorder()

    def stop_sound_server(self):
        """Kills the private PulseAudio server as a crash or an update's restart does; its recorder goes with it."""
        for proc in (self.pulse, self.recorder):
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()

    def _default_sink_and_recorder(self):
        wait_for(lambda: self.run("pactl", "set-default-sink", "e2e", check=False).returncode == 0
                 and self.run("pactl", "get-default-sink", check=False).stdout.strip() == "e2e",
                 what="the null sink as the default")
        # An idle null sink stalls new streams; a low-latency reader keeps it running.
        size = os.path.getsize(self.recording) if os.path.exists(self.recording) else 0
        self.recorder = self._spawn(["parec", "-d", "e2e.monitor", "--latency-msec=5", "--raw", "--format=s16le",
                                     "--rate=%d" % RATE, "--channels=%d" % CHANNELS],
                                    stdout=open(self.recording, "ab"))
        wait_for(lambda: os.path.getsize(self.recording) > size, what="the recorder")

    def recorded_frames(self):
        """Frames recorded so far (the recorder writes as it goes)."""
        return os.path.getsize(self.recording) // (2 * CHANNELS)

    def recorded(self, start_frame=0):
        """The recording from start_frame on, frames by channels. Only that part is
        read: the whole one grows by 10 MB a minute, and a poll that read it all
        would come later and later."""
        data = np.fromfile(self.recording, dtype=np.int16, offset=start_frame * 2 * CHANNELS)
        return data[: (len(data) // CHANNELS) * CHANNELS].reshape(-1, CHANNELS)

    def strays(self, names):
        """Processes of these names started for this session (they carry its runtime directory)."""
        found = []
        marker = ("XDG_RUNTIME_DIR=" + self.runtime).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if name in names and marker in f.read().split(b"\0"):
                        found.append(f"{name} ({pid})")
            except OSError:
                pass
        return found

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

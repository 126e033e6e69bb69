"""Shared fixtures of the cbridge tests.

The tests run on Debian's /usr/bin/python3 with PYTHONPATH holding the
directory of cbridge (beside libkq3-c.so), the stand-in `kq` package, the
generated protobuf classes and the test hooks module; CTest sets it (see
CMakeLists.txt). KQ_BUILD_DIR names the build tree for the local platform.
"""
import os
import shutil
import socket
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "kq_standin")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "local_platform"))
from published import read_published  # noqa: E402


def build_dir():
    return os.environ["KQ_BUILD_DIR"]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def python_env(with_standin=True):
    """The environment for a child interpreter: the same PYTHONPATH, with or
    without the stand-in package."""
    env = dict(os.environ)
    parts = [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    if not with_standin:
        parts = [p for p in parts if os.path.abspath(p) != STANDIN]
    env["PYTHONPATH"] = os.pathsep.join(parts)
    return env


def run_python(code, with_standin=True, timeout=60, args=(), env=None, pass_fds=()):
    """Runs `code` in a fresh /usr/bin/python3 (process-wide state starts
    clean there) and returns the CompletedProcess; `env` adds variables,
    `pass_fds` descriptors the child inherits."""
    return subprocess.run([sys.executable, "-c", code, *args], env={**python_env(with_standin), **(env or {})},
                          capture_output=True, text=True, timeout=timeout, pass_fds=pass_fds)


# The symbols the local platform publishes ticks of.
SYMBOLS = ["SHSE.600000", "SZSE.000001"]


def published_ticks(path):
    """The stamps of the ticks the platform sent, per symbol."""
    ticks = read_published(path)["tick"]
    return {s: ticks[s] for s in SYMBOLS}


def published_ticks_once_recorded(path, got, bound=60):
    """published_ticks, once it holds every tick in `got`. The platform
    writes a tick's line before it sends the tick, so this is at once; the
    bound only ends the wait for a tick that was never recorded."""
    deadline = time.monotonic() + bound
    while True:
        sent = published_ticks(path)
        if all(set(v) <= set(sent[s]) for s, v in got.items()) or time.monotonic() > deadline:
            return sent
        time.sleep(0.05)


def assert_none_lost(path, ticks):
    """Each symbol's ticks in `ticks` (stamps, in the order received) are a
    run of what the platform published: none lost, doubled or reordered."""
    sent = published_ticks_once_recorded(path, ticks)
    for symbol, got in ticks.items():
        assert len(set(got)) == len(got), symbol
        start = sent[symbol].index(got[0])
        assert sent[symbol][start:start + len(got)] == got, symbol


@pytest.fixture(scope="module")
def cb():
    import cbridge
    return cbridge


class LocalPlatform:
    """mosquitto and kq-local-platform on free loopback ports."""

    def __init__(self, workdir, tick_ms=50):
        self.mqtt_port = free_port()
        self.grpc_port = free_port()
        self.published = os.path.join(workdir, "published.txt")
        conf = os.path.join(workdir, "mosquitto.conf")
        with open(conf, "w") as f:
            f.write(f"listener {self.mqtt_port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
        mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
        self.procs = [subprocess.Popen([mosquitto, "-c", conf], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)]
        platform = os.path.join(build_dir(), "tools", "local_platform", "kq-local-platform")
        p = subprocess.Popen([platform, "--mqtt-port", str(self.mqtt_port), "--grpc-port", str(self.grpc_port),
                              "--tick-ms", str(tick_ms), "--bar-every", "4", "--published", self.published],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(p)
        line = p.stdout.readline()
        if not line.startswith("ready"):
            self.stop()
            raise RuntimeError("local platform did not start")
        self.address = f"127.0.0.1:{self.grpc_port}"

    def stop(self):
        for p in reversed(self.procs):
            p.terminate()
        deadline = time.time() + 10
        for p in self.procs:
            try:
                p.wait(max(0.1, deadline - time.time()))
            except subprocess.TimeoutExpired:
                p.kill()


@pytest.fixture(scope="module")
def local_platform(tmp_path_factory):
    platform = LocalPlatform(str(tmp_path_factory.mktemp("platform")))
    yield platform
    platform.stop()

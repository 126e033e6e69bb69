"""Calls that wait leave the interpreter to other threads: a stop from
another thread and Ctrl-C end an idle run, Ctrl-C ends a remote call that
waits on a failing or frozen service, a thread in a remote call does not
stop the others, sys.exit() in the handler ends the run through Python, and
a daemon thread inside a run does not keep the process from exiting. A
service whose reply does not parse is never waited on again. Each
case runs in a fresh interpreter with a bound, so a frozen one fails instead
of hanging the suite."""
import contextlib
import os
import signal
import subprocess

import pytest

from conftest import LocalPlatform, build_dir, run_python

# A live run with no event coming: nothing but the test's own doing ends it.
IDLE_RUN = ("import os, signal, sys, threading, time, cbridge as cb\n"
            "cb.kqi_set_mode(1)\n"
            "cb.py_kqi_set_data_callback(lambda name, payload: None)\n")

# Live, against the platform whose address is the script's first argument.
LIVE_AT_ARGV1 = ("cb.py_kqi_set_token(b'demo-token')\n"
                 "cb.py_kqi_set_serv_addr(sys.argv[1].encode())\n"
                 "cb.kqi_set_mode(1)\n")

# Ctrl-C 0.3 s from now, its time in sent[0].
CTRL_C_SOON = ("sent = []\n"
               "def interrupt():\n"
               "    sent.append(time.monotonic())\n"
               "    os.kill(os.getpid(), signal.SIGINT)\n"
               "threading.Timer(0.3, interrupt).start()\n")


def run(code, timeout=30, args=(), pass_fds=()):
    # Python's own SIGINT handler, even when the suite was started with
    # SIGINT ignored (a background job of a shell script)
    code = "import signal; signal.signal(signal.SIGINT, signal.default_int_handler)\n" + code
    try:
        r = run_python(code, timeout=timeout, args=args, pass_fds=pass_fds)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the interpreter was still frozen after {timeout} s")
    assert r.returncode == 0, r.stderr
    return r.stdout.split("\n")


def test_stop_from_another_thread_ends_an_idle_run():
    out = run(IDLE_RUN +
              "stopped = []\n"
              "def stop():\n"
              "    stopped.append(time.monotonic())\n"
              "    assert cb.py_kqi_stop() == 0\n"
              "threading.Timer(0.3, stop).start()\n"
              "rc = cb.py_kqi_run()\n"
              "print(rc, round(time.monotonic() - stopped[0], 3))\n")
    rc, late = out[0].split()
    assert rc == "0" and float(late) < 0.9


def test_ctrl_c_ends_an_idle_run_and_a_later_run_works():
    out = run(IDLE_RUN +
              # a descriptor the program watches itself (as asyncio does)
              "r, w = os.pipe(); os.set_blocking(w, False); signal.set_wakeup_fd(w)\n" +
              CTRL_C_SOON +
              "try:\n"
              "    cb.py_kqi_run()\n"
              "    print('returned')\n"
              "except KeyboardInterrupt:\n"
              "    print('interrupted', round(time.monotonic() - sent[0], 3))\n"
              "print('passed on', os.read(r, 16) == bytes([signal.SIGINT]), signal.set_wakeup_fd(w) == w)\n"
              # the run state was reset: the next run waits until it is stopped
              "threading.Timer(0.3, cb.py_kqi_stop).start()\n"
              "start = time.monotonic()\n"
              "print('next run', cb.py_kqi_run(), time.monotonic() - start > 0.25)\n"
              # a handler of the program's own runs, and the run goes on
              "got = []\n"
              "signal.signal(signal.SIGINT, lambda *a: got.append(time.monotonic()))\n"
              "threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT)).start()\n"
              "threading.Timer(0.6, cb.py_kqi_stop).start()\n"
              "start = time.monotonic()\n"
              "print('own handler', cb.py_kqi_run(), len(got), time.monotonic() - start > 0.5)\n")
    word, late = out[0].split()
    assert word == "interrupted" and float(late) < 0.9
    assert out[1:4] == ["passed on True True", "next run 0 True", "own handler 0 1 True"]


def test_a_thread_in_a_remote_call_leaves_the_others_running(tmp_path):
    platform = LocalPlatform(str(tmp_path))
    server = platform.procs[-1]
    try:
        # The platform is frozen: the call's connection is accepted and never
        # answered until the child lets it go on.
        os.kill(server.pid, signal.SIGSTOP)
        out = run("import os, signal, sys, threading, time, cbridge as cb\n"
                  "cb.py_kqi_set_token(b'demo-token')\n"
                  "cb.py_kqi_set_serv_addr(sys.argv[1].encode())\n"
                  "service = bytearray(b'ds-history-rpc')\n"
                  "got = []\n"
                  "t = threading.Thread(target=lambda: got.append(cb.py_kqi_get_serv_addr(service)))\n"
                  "t.start()\n"
                  # the call is in flight once this process holds a connection
                  # to the frozen platform (the buffer was taken before it)
                  "port = int(sys.argv[1].rsplit(':', 1)[1])\n"
                  # the library's threads open and close descriptors meanwhile
                  "def link(fd):\n"
                  "    try:\n"
                  "        return os.readlink(f'/proc/self/fd/{fd}')\n"
                  "    except OSError:\n"
                  "        return ''\n"
                  "def connected():\n"
                  "    mine = {l[8:-1] for l in map(link, os.listdir('/proc/self/fd')) if l.startswith('socket:[')}\n"
                  "    rows = [r.split() for f in ('tcp', 'tcp6') for r in open(f'/proc/self/net/{f}').read().splitlines()[1:]]\n"
                  "    return any(r[9] in mine and int(r[2].rsplit(':', 1)[1], 16) == port for r in rows)\n"
                  "end = time.monotonic() + 20\n"
                  "while not connected() and time.monotonic() < end:\n"
                  "    time.sleep(0.01)\n"
                  # work of this thread's own while the call stays frozen
                  "n = sum(1 for _ in range(100000))\n"
                  "try:\n"
                  "    service.extend(b'x')\n"
                  "    print('resized under the call')\n"
                  "except BufferError:\n"
                  "    print('pinned')\n"
                  "print(n == 100000, not got)\n"
                  "os.kill(int(sys.argv[2]), signal.SIGCONT)\n"
                  "t.join(20)\n"
                  "print(got)\n", timeout=60, args=(platform.address, str(server.pid)))
        assert out[:3] == ["pinned", "True True", str([platform.address.encode()])]
    finally:
        os.kill(server.pid, signal.SIGCONT)
        platform.stop()


# Each text getter with the call that changes its setting: (getter, the
# text after discovery, the two texts set in turn, the change as code of
# `v`). A short text over a long one leaves the long one's tail behind its
# zero byte: a copy made during the change would read on into it.
TEXT_SETTINGS = [
    ("py_kqi_get_encrypted_token", b"demo-token", (b"T" * 200, b"demo-token"), "cb.py_kqi_set_token(v)"),
    ("py_kqi_get_orgcode", b"", (b"O" * 200, b"org-code"), "cb.py_kqi_set_serv_addr_v5(address, v, b'site')"),
]


@pytest.mark.parametrize("getter, first, changes, change", TEXT_SETTINGS, ids=["token", "orgcode"])
def test_a_text_result_is_whole_while_other_threads_change_it(tmp_path, getter, first, changes, change):
    # A text getter waits for discovery without the lock, and its text is
    # the library's: once discovery is done, other threads setting the text
    # or getting it at the same time must never leave it freed or cleared
    # under the copy.
    platform = LocalPlatform(str(tmp_path))
    try:
        out = run("import sys, threading, time, cbridge as cb\n"
                  "address = sys.argv[1].encode()\n"
                  "get, first, changes = getattr(cb, sys.argv[2]), eval(sys.argv[3]), eval(sys.argv[4])\n"
                  f"def change(v): {change}\n"
                  "cb.py_kqi_set_token(b'demo-token')\n"
                  "cb.py_kqi_set_serv_addr(address)\n"
                  "print(get())\n"
                  "texts = {first, *changes}\n"
                  "bad, end = [], time.monotonic() + 1.5\n"
                  "def get_():\n"
                  "    while time.monotonic() < end:\n"
                  "        t = get()\n"
                  "        if t not in texts: bad.append(t)\n"
                  "def set_():\n"
                  "    while time.monotonic() < end:\n"
                  "        for v in changes: change(v)\n"
                  "threads = [threading.Thread(target=f) for f in (get_, get_, get_, get_, set_)]\n"
                  "for t in threads: t.start()\n"
                  "for t in threads: t.join()\n"
                  "print(bad[:3])\n", args=(platform.address, getter, repr(first), repr(changes)))
        assert out[:2] == [str(first), "[]"]
    finally:
        platform.stop()


# A call on the main thread that waits for the texts while another thread's
# getter holds them: (that getter, the waiting call as code, what that getter
# returns). A setter's wait needs no stop, so the getter's discovery goes
# on; a getter's call is ended as every watched call is, by a stop, which
# cuts the other getter's discovery too; so is a getter's call that an
# event handler makes inside a run (in_a_run), which the run's watch covers.
TEXT_WAITS = [
    ("py_kqi_get_encrypted_token", "cb.py_kqi_set_token(b'T' * 200)", b"demo-token"),
    ("py_kqi_get_orgcode", "cb.py_kqi_set_serv_addr_v5(address, b'O' * 200, b'site')", b""),
    ("py_kqi_get_encrypted_token", "cb.py_kqi_get_encrypted_token()", b""),
    ("py_kqi_get_orgcode", "cb.py_kqi_get_orgcode()", b""),
    ("py_kqi_get_encrypted_token", "in_a_run(cb.py_kqi_get_encrypted_token)", b""),
]


@pytest.mark.parametrize("getter, wait, held_gets", TEXT_WAITS,
                         ids=["set_token", "set_orgcode", "get_token", "get_orgcode", "get_token_in_a_run"])
def test_ctrl_c_ends_a_wait_for_the_texts_that_another_getter_holds(getter, wait, held_gets):
    # The other getter holds the texts while discovery runs (its user centre
    # answers 2 s late). Ctrl-C ends the main thread's wait at once, as it
    # ends time.sleep; a setter leaves its setting as it was, and the text is
    # afterwards what discovery gives.
    later = dict((g, first) for g, first, _, _ in TEXT_SETTINGS)[getter]
    with fault_platform("--slow-discovery", "2000") as (server, address):
        out = run("import os, signal, sys, threading, time, cbridge as cb, kqtesthooks\n" + DISCOVERY_WAITS +
                  "address = sys.argv[1].encode()\n"
                  "get = getattr(cb, sys.argv[2])\n" +
                  LIVE_AT_ARGV1 +
                  "def in_a_run(call):\n"
                  "    cb.py_kqi_set_data_callback(lambda name, payload: call())\n"
                  "    kqtesthooks.post(b'event', b'')\n"
                  "    cb.py_kqi_run()\n"
                  "got = []\n"
                  "t = threading.Thread(target=lambda: got.append(get()))\n"
                  "t.start()\n"
                  "discovery_waits()\n" +
                  CTRL_C_SOON +
                  "try:\n"
                  f"    {wait}\n"
                  "    print('returned')\n"
                  "except KeyboardInterrupt:\n"
                  "    print('interrupted', round(time.monotonic() - sent[0], 2))\n"
                  "t.join(10)\n"
                  "print(got, get())\n", **platform_output(server, address, getter))
    word, late = out[0].split()
    assert word == "interrupted" and float(late) < 0.5, out
    assert out[1] == f"{[held_gets]} {later}"


def test_system_exit_in_the_handler_ends_the_run_through_python():
    r = run_python("import threading, cbridge, kqtesthooks\n"
                   "cbridge.kqi_set_mode(1)\n"
                   "seen = []\n"
                   "def handler(name, payload):\n"
                   "    seen.append(name)\n"
                   "    if name == 'bye':\n"
                   "        raise SystemExit(4)\n"
                   "cbridge.py_kqi_set_data_callback(handler)\n"
                   # on a thread of its own: the run ends, the thread with it
                   "for name in (b'a', b'bye', b'after'):\n"
                   "    kqtesthooks.post(name, b'')\n"
                   "t = threading.Thread(target=cbridge.py_kqi_run)\n"
                   "t.start(); t.join(20)\n"
                   "print(seen, t.is_alive())\n"
                   # on the main thread: raised by the run, unwound as usual
                   "kqtesthooks.post(b'bye', b'')\n"
                   "try:\n"
                   "    cbridge.py_kqi_run()\n"
                   "finally:\n"
                   "    print(seen)\n", timeout=30)
    assert r.stdout.split("\n")[:2] == ["['a', 'bye'] False", "['a', 'bye', 'after', 'bye']"], (r.stdout, r.stderr)
    assert r.returncode == 4 and "Traceback" not in r.stderr, r.stderr


def test_a_daemon_thread_inside_a_run_lets_the_process_exit():
    out = run(IDLE_RUN +
              "import kqtesthooks\n"
              # events keep coming, as from the network, while Python exits
              "kqtesthooks.post_forever(b'timer', 200)\n"
              "threading.Thread(target=cb.py_kqi_run, daemon=True).start()\n"
              "time.sleep(0.3)\n"
              "print('exiting')\n")
    assert out[0] == "exiting"


# A live strategy on kq-fault-platform (its address and process id are the
# first two arguments) and calls that wait on a failing service, by name: a
# history query (the retry loop, message form), the latest price (the retry
# loop, bytes form) and an order placement (one try, which an UNAVAILABLE
# answer ends at once, so it waits only on a frozen service).
REMOTE_CALLS = (
    "import os, signal, sys, threading, time, cbridge as cb\n"
    "import account_pb2, history.service_pb2 as history, separate.bandwidth.service_pb2 as separate\n"
    "CALLS = {\n"
    "    'history': lambda: cb.py_kqi_history_ticks_pb(history.GetHistoryTicksReq(\n"
    "        symbols='SHSE.600000', start_time='2024-01-02 09:30:00',\n"
    "        end_time='2024-01-02 10:00:00').SerializeToString()),\n"
    "    'price': lambda: cb.py_kqi_current_price(\n"
    "        separate.LatestPriceReq(symbols=['SHSE.600000']).SerializeToString()),\n"
    "    'order': lambda: cb.py_kqi_place_order(account_pb2.Orders(data=[account_pb2.Order(\n"
    "        symbol='SHSE.600000', account_id='demo-account', volume=100, price=10.0, side=1,\n"
    "        order_type=1, position_effect=1)]).SerializeToString()),\n"
    "}\n"
    "server = int(sys.argv[2])\n" +
    LIVE_AT_ARGV1 +
    # A stop reaches each thread of the platform when that thread next runs,
    # and one that runs first may still answer: wait until none runs.
    "def freeze():\n"
    "    os.kill(server, signal.SIGSTOP)\n"
    "    tasks = f'/proc/{server}/task'\n"
    "    while any(open(f'{tasks}/{t}/stat').read().rpartition(')')[2].split()[0] != 'T'\n"
    "              for t in os.listdir(tasks)):\n"
    "        time.sleep(0.01)\n")


@contextlib.contextmanager
def fault_platform(*args):
    """kq-fault-platform and its address; with --unavailable its data and
    trade calls answer UNAVAILABLE until SIGUSR2."""
    program = os.path.join(build_dir(), "tests", "python", "kq-fault-platform")
    p = subprocess.Popen([program, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = p.stdout.readline()
        assert line.startswith("ready"), line
        yield p, line.split()[1]
    finally:
        os.kill(p.pid, signal.SIGCONT)
        p.terminate()
        p.wait(10)


# discovery_waits(): returns once kq-fault-platform --slow-discovery has
# discovery's first call, whose answer it holds back. Its output is the last
# argument (platform_output). A stop made before discovery reaches that call
# is not one that cuts a wait.
DISCOVERY_WAITS = (
    "platform_output = os.fdopen(int(sys.argv[-1]))\n"
    "def discovery_waits():\n"
    "    assert platform_output.readline() == 'asked GetEntry\\n'\n")


def platform_output(server, *args):
    """run()'s arguments that hand the child the platform's output."""
    fd = server.stdout.fileno()
    return {"args": (*args, str(fd)), "pass_fds": (fd,)}


@pytest.mark.parametrize("fault, names", [
    ("unavailable", "history,price"),
    ("frozen", "history,price,order"),
], ids=["unavailable", "frozen"])
def test_ctrl_c_ends_a_remote_call_and_a_later_call_works(fault, names):
    with fault_platform(*(["--unavailable"] if fault == "unavailable" else [])) as (server, address):
        out = run(REMOTE_CALLS +
                  "names = sys.argv[4].split(',')\n"
                  "if sys.argv[3] == 'frozen':\n"
                  # discovery, the accounts and the connection before the freeze
                  "    print('before', [CALLS[n]()[0] for n in names])\n"
                  "    freeze()\n"
                  "recover = signal.SIGCONT if sys.argv[3] == 'frozen' else signal.SIGUSR2\n"
                  "for n in names:\n"
                  "    sent = []\n"
                  "    def interrupt():\n"
                  "        sent.append(time.monotonic())\n"
                  "        os.kill(os.getpid(), signal.SIGINT)\n"
                  "    threading.Timer(1.0, interrupt).start()\n"
                  "    try:\n"
                  "        print(n, 'returned', CALLS[n]())\n"
                  "    except KeyboardInterrupt:\n"
                  "        print(n, 'interrupted', time.monotonic() - sent[0] < 2)\n"
                  # a handler of the program's own runs once the call is over,
                  # and the call goes on until the service is back
                  "got = []\n"
                  "signal.signal(signal.SIGINT, lambda *a: got.append(time.monotonic()))\n"
                  "threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()\n"
                  "threading.Timer(1.0, os.kill, (server, recover)).start()\n"
                  "start = time.monotonic()\n"
                  "rc = CALLS[names[0]]()[0]\n"
                  "print('own handler', rc, len(got), got[0] - start > 0.9)\n"
                  "print('after', [CALLS[n]()[0] for n in names])\n",
                  args=(address, str(server.pid), fault, names))
    calls = names.split(",")
    zeros = str([0] * len(calls))
    expected = ([f"before {zeros}"] if fault == "frozen" else []) + [f"{n} interrupted True" for n in calls]
    expected += ["own handler 0 1 True", f"after {zeros}"]
    assert out[:len(expected)] == expected


def test_a_reply_that_does_not_parse_gives_1012_at_once_naming_the_method():
    # A retried history query would go on for 1025 tries a second apart.
    with fault_platform("--unparsable") as (server, address):
        out = run(REMOTE_CALLS +
                  "for n in ('history', 'price', 'order'):\n"
                  "    start = time.monotonic()\n"
                  "    rc = CALLS[n]()[0]\n"
                  "    print(n, rc, time.monotonic() - start < 5, cb.py_kqi_get_ext_errormsg().decode())\n",
                  args=(address, str(server.pid)))
    assert out[0] == "history 1012 True GetHistoryTicks: the platform's reply does not parse"
    assert out[1] == "price 1012 True LatestPrice: the platform's reply does not parse"
    assert out[2].startswith("order 1012 True PlaceOrders: the platform's reply does not parse; ")
    assert "may have acted" in out[2]


def test_ctrl_c_in_a_remote_call_inside_a_run_ends_both():
    with fault_platform("--unavailable") as (server, address):
        out = run(REMOTE_CALLS +
                  "import kqtesthooks\n"
                  "def handler(name, payload):\n"
                  "    try:\n"
                  "        print('handler returned', CALLS['price']())\n"
                  "    except KeyboardInterrupt:\n"
                  "        print('handler interrupted')\n"
                  "cb.py_kqi_set_data_callback(handler)\n"
                  "kqtesthooks.post(b'tick', b'')\n"
                  # a descriptor the program watches itself: back in place after
                  # both calls, the signal passed on to it once
                  "r, w = os.pipe(); os.set_blocking(r, False); os.set_blocking(w, False)\n"
                  "signal.set_wakeup_fd(w)\n"
                  "threading.Timer(1.0, os.kill, (os.getpid(), signal.SIGINT)).start()\n"
                  "start = time.monotonic()\n"
                  "try:\n"
                  "    cb.py_kqi_run()\n"
                  "except KeyboardInterrupt:\n"
                  "    print('run interrupted', time.monotonic() - start < 3)\n"
                  "print('passed on', os.read(r, 16) == bytes([signal.SIGINT]), signal.set_wakeup_fd(-1) == w)\n"
                  "os.kill(server, signal.SIGUSR2)\n"
                  "print('after', CALLS['price']()[0])\n",
                  args=(address, str(server.pid)))
    assert out[:4] == ["handler interrupted", "run interrupted True", "passed on True True", "after 0"]


# A thread that notes the time every 10 ms, and gap(start, end): the longest
# time within [start, end] in which it noted nothing, that is in which no
# other Python thread ran.
TICKER = (
    "ticks = []\n"
    "def tick():\n"
    "    while True:\n"
    "        ticks.append(time.monotonic())\n"
    "        time.sleep(0.01)\n"
    "threading.Thread(target=tick, daemon=True).start()\n"
    "def gap(start, end):\n"
    "    inside = [start] + [t for t in list(ticks) if start < t < end] + [end]\n"
    "    return max(b - a for a, b in zip(inside, inside[1:]))\n")


@pytest.mark.parametrize("getter, later", [
    ("py_kqi_get_encrypted_token", b"demo-token"),
    ("py_kqi_get_orgcode", b""),  # none in plain-token mode
])
def test_a_text_getter_cut_by_a_stop_ends_and_leaves_the_others_running(getter, later):
    # The getter waits for discovery, whose user centre answers 1.5 s late;
    # a stop cuts that wait and leaves discovery without an outcome. The
    # getter ends with the stop (an empty text, as when discovery fails) and
    # never runs discovery again with the interpreter lock held.
    with fault_platform("--slow-discovery", "1500") as (server, address):
        out = run("import os, sys, threading, time, cbridge as cb\n" + TICKER + DISCOVERY_WAITS +
                  "cb.py_kqi_set_token(b'demo-token')\n"
                  "cb.py_kqi_set_serv_addr(sys.argv[1].encode())\n"
                  "get = getattr(cb, sys.argv[2])\n"
                  "got = []\n"
                  "t = threading.Thread(target=lambda: got.append(get()))\n"
                  "t.start()\n"
                  "discovery_waits()\n"
                  "stopped = time.monotonic()\n"
                  "cb.py_kqi_stop()\n"
                  "t.join(10)\n"
                  "done = time.monotonic()\n"
                  "print(got, done - stopped, gap(stopped, done))\n"
                  # the next call runs discovery to its end
                  "print(get())\n", **platform_output(server, address, getter))
    got, ended, paused = out[0].rsplit(" ", 2)
    assert got == "[b'']" and float(ended) < 0.5 and float(paused) < 0.3, out
    assert out[1] == str(later)


# kqi_stop waits for a smart re-order's placement in flight (here 2 s late)
# before it ends the task; the other threads go on meanwhile, whichever way
# the stop is made: a call, a call from the event handler inside a run, or
# sys.exit() in the handler (which stops the run it ends).
@pytest.mark.parametrize("how", ["call", "handler", "system_exit"])
def test_a_stop_that_waits_for_a_placement_leaves_the_others_running(how):
    with fault_platform("--slow-orders", "2000") as (server, address):
        out = run("import sys, threading, time, cbridge as cb, kqtesthooks\n" + TICKER +
                  LIVE_AT_ARGV1 +
                  "print('discovery', cb.py_kqi_get_encrypted_token())\n"
                  "threading.Thread(target=cb.py_kqi_smart_reorder, daemon=True,\n"
                  "                 args=(b'SHSE.600000', 10.0, 100, 1, 1, 1, 3, 5, 60, 5, b'demo-account')).start()\n"
                  "time.sleep(0.5)\n"
                  "how, marks = sys.argv[2], []\n"
                  "def stop():\n"
                  "    marks.append(time.monotonic())\n"
                  "    print('stop', cb.py_kqi_stop())\n"
                  "def handler(name, payload):\n"
                  "    if how == 'handler':\n"
                  "        stop()\n"
                  "    else:\n"
                  "        marks.append(time.monotonic())\n"
                  "        sys.exit(0)\n"
                  "if how == 'call':\n"
                  "    stop()\n"
                  "else:\n"
                  "    cb.py_kqi_set_data_callback(handler)\n"
                  "    kqtesthooks.post(b'stop please', b'')\n"
                  "    try:\n"
                  "        print('run', cb.py_kqi_run())\n"
                  "    except SystemExit:\n"
                  "        print('run exits')\n"
                  "marks.append(time.monotonic())\n"
                  "print(marks[-1] - marks[0], gap(marks[0], marks[-1]))\n", args=(address, how))
    said = {"call": ["stop 0"], "handler": ["stop 0", "run 0"], "system_exit": ["run exits"]}[how]
    assert out[:1 + len(said)] == ["discovery b'demo-token'"] + said, out
    waited, paused = (float(v) for v in out[1 + len(said)].split())
    if waited < 1.0:
        pytest.skip(f"kqi_stop no longer waits for a placement in flight ({waited:.2f} s)")
    assert paused < 0.3, (waited, paused)

"""A forked child of a program that imported cbridge ends however it ends
(sys.exit, os._exit, the end of the script) without calling the library,
with or without a live session; the live parent keeps its connections and
every tick. Each case runs in a fresh interpreter with a bound, so a child
that never ends fails instead of hanging the suite."""
import json

import pytest

from conftest import assert_none_lost, run_python

# fork_and_reap(end): forks; the child ends as `end` says ("end-of-script":
# the function returns and the script runs to its end); the parent waits up
# to 20 s and prints "child <end> exited <code>" or "child <end> hung".
FORK = ("import os, sys, time\n"
        "def fork_and_reap(end):\n"
        "    sys.stdout.flush()\n"
        "    pid = os.fork()\n"
        "    if pid == 0:\n"
        "        if end == 'sys.exit':\n"
        "            sys.exit(0)\n"
        "        if end == 'os._exit':\n"
        "            os._exit(0)\n"
        "        return True\n"
        "    since = time.monotonic()\n"
        "    while time.monotonic() - since < 20:\n"
        "        done, status = os.waitpid(pid, os.WNOHANG)\n"
        "        if done:\n"
        "            print('child', end, 'exited', os.waitstatus_to_exitcode(status), flush=True)\n"
        "            return False\n"
        "        time.sleep(0.001)\n"
        "    print('child', end, 'hung', flush=True)\n"
        "    os.kill(pid, 9)\n"
        "    os.waitpid(pid, 0)\n"
        "    return False\n")


def run(code, args=()):
    r = run_python(code, timeout=90, args=args)
    assert r.returncode == 0, r.stderr
    return r.stdout.splitlines()


@pytest.mark.parametrize("end", ["sys.exit", "os._exit", "end-of-script"])
def test_child_ends_after_import(end):
    out = run(FORK + "import cbridge\n"
                     "fork_and_reap(sys.argv[1])\n", args=(end,))
    assert out == [f"child {end} exited 0"]


# Live against the platform at sys.argv[1]: 20 ticks through py_kqi_run,
# a child forked outside the run (ticks keep arriving meanwhile), 20 more
# ticks; prints the child's end and, as JSON, the events and the ticks.
LIVE = FORK + """import json, cbridge as cb, data_pb2
events, ticks = [], {}
def handler(name, payload):
    events.append(name)
    if name == 'data.api.Tick':
        t = data_pb2.Tick.FromString(payload)
        ticks.setdefault(t.symbol, []).append(f"{(t.created_at.seconds * 10**9 + t.created_at.nanos) / 1e9:.3f}")
        if sum(map(len, ticks.values())) % 20 == 0:
            cb.py_kqi_stop()
cb.py_kqi_set_token(b'demo-token')
cb.py_kqi_set_serv_addr(sys.argv[1].encode())
cb.kqi_set_mode(1)
cb.py_kqi_set_data_callback(handler)
assert cb.kqi_init() == 0
assert cb.py_kqi_subscribe(b'SHSE.600000,SZSE.000001', b'tick', False) == 0
assert cb.py_kqi_run() == 0
fork_and_reap('sys.exit')
assert cb.py_kqi_run() == 0
print(json.dumps({'events': events, 'ticks': ticks}))
"""


def test_child_of_a_live_session_ends_and_the_session_keeps_every_tick(local_platform):
    out = run(LIVE, args=(local_platform.address,))
    assert out[0] == "child sys.exit exited 0"
    seen = json.loads(out[1])
    events, ticks = seen["events"], seen["ticks"]
    assert events.count("md-connected") == 1 and not [e for e in events if "disconnected" in e or e == "error"]
    assert sum(map(len, ticks.values())) == 40
    assert_none_lost(local_platform.published, ticks)

"""The event bridge: events queued in libkq3-c (through the test hooks, as
the network threads queue them) reach the Python handler through kqi_poll;
a failing delivery is reported and the next one goes on."""
import sys
import threading

import pytest

import data_pb2
import kqtesthooks
from conftest import run_python


@pytest.fixture
def received(cb):
    got = []

    def handler(name, payload):
        got.append((name, payload))

    cb.py_kqi_set_data_callback(handler)
    return got


def deliver(cb, name, payload=b""):
    assert kqtesthooks.post(name, payload) == 0
    return cb.kqi_poll()


def test_events_arrive_as_name_and_a_copy_of_the_payload(cb, received):
    tick = data_pb2.Tick(symbol="SHSE.600000", price=10.0, cum_volume=0).SerializeToString() + b"\x00"
    assert deliver(cb, b"init") == 0
    assert deliver(cb, b"data.api.Tick", tick) == 0
    assert received == [("init", b""), ("data.api.Tick", tick)]
    assert type(received[1][1]) is bytes


def test_a_failed_delivery_is_reported_and_the_next_goes_on(cb, capfd, monkeypatch):
    got = []
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: unraisable.append((u.exc_type, u.object)))

    def handler(name, payload):
        if payload == b"bad":
            raise ValueError("handler failed")
        if payload == b"interrupt":
            raise KeyboardInterrupt
        got.append(name)

    cb.py_kqi_set_data_callback(handler)
    # A result built after the failed delivery would be a SystemError if the
    # exception had been left set across the call.
    assert deliver(cb, b"error", b"bad") == 0
    assert deliver(cb, b"\xff\xfe", b"ok") == 0  # not UTF-8: never reaches the handler
    assert deliver(cb, b"timer", b"interrupt") == 0
    assert deliver(cb, b"timer", b"ok") == 0
    assert got == ["timer"]
    err = capfd.readouterr().err
    assert "ValueError: handler failed" in err and "UnicodeDecodeError" in err and "KeyboardInterrupt" in err
    assert unraisable == [(ValueError, "cbridge.callback_wrapper"), (UnicodeDecodeError, "cbridge.callback_wrapper"),
                          (KeyboardInterrupt, "cbridge.callback_wrapper")]
    assert not hasattr(sys, "last_value")


def test_handler_is_looked_up_at_each_event(cb, capfd, monkeypatch):
    monkeypatch.setattr(sys, "unraisablehook", lambda u: None)
    first, second = [], []
    cb.py_kqi_set_data_callback(lambda n, p: first.append(n))
    cb.py_kqi_set_data_callback(lambda n, p: second.append(n))
    assert deliver(cb, b"a") == 0
    cb.f = lambda n, p: first.append(n)
    assert deliver(cb, b"b") == 0
    assert (first, second) == (["b"], ["a"])
    cb.py_kqi_set_data_callback(None)
    assert deliver(cb, b"c") == 0
    assert "'NoneType' object is not callable" in capfd.readouterr().err
    del cb.f
    assert deliver(cb, b"d") == 0
    assert "NameError: name 'f' is not defined" in capfd.readouterr().err


def test_names_as_bytes_while_is_py2(cb, received):
    cb.IS_PY2 = True
    try:
        assert deliver(cb, b"init") == 0
    finally:
        cb.IS_PY2 = False
    assert received == [(b"init", b"")]


def test_delivery_from_a_thread_python_did_not_start(cb):
    seen = []
    cb.py_kqi_set_data_callback(lambda n, p: seen.append((n, p, threading.get_ident())))
    assert kqtesthooks.post(b"md-connected", b"SHSE") == 0
    assert kqtesthooks.poll_on_other_thread() == 0
    assert len(seen) == 1 and seen[0][:2] == ("md-connected", b"SHSE")
    assert seen[0][2] != threading.get_ident()


def test_without_a_handler_events_are_consumed_quietly():
    r = run_python("import cbridge, kqtesthooks\n"
                   "kqtesthooks.post(b'init', b'')\n"
                   "assert cbridge.kqi_poll() == 0 and kqtesthooks.queued() == 0\n"
                   "assert not hasattr(cbridge, 'f')\n")
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""


def test_system_exit_in_the_handler_ends_the_process():
    r = run_python("import cbridge, kqtesthooks\n"
                   "def handler(name, payload):\n"
                   "    raise SystemExit(3)\n"
                   "cbridge.py_kqi_set_data_callback(handler)\n"
                   "kqtesthooks.post(b'init', b'')\n"
                   "cbridge.kqi_poll()\n"
                   "print('not reached')\n")
    assert r.returncode == 3 and "not reached" not in r.stdout

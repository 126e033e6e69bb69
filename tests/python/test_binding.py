"""Argument binding, argument conversion and result shapes of the module
functions, as one table each over a few representative functions; the
utility functions; the module's public surface."""
import logging
import os
import re
import time
import warnings

import pytest

import account_pb2
import data_pb2
import fund.stk.service_pb2 as stk_pb2
import history.service_pb2 as history_pb2
import instrument.service_pb2 as instrument_pb2
import trade.credit.service_pb2 as credit_pb2


class Int:
    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


class IntSub(int):
    pass


class Index:
    def __index__(self):
        return 1011


class BadTruth:
    def __bool__(self):
        raise ZeroDivisionError("truth")


TWELVE = [b"2024-01-02 09:30:00", b"2024-01-05 15:00:00", 100000.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1, 1, 0]
CONFIG_NAMES = ["start_time", "end_time", "initial_cash", "transaction_ratio", "commission_ratio",
                "commission_unit", "slippage_ratio", "option_float_margin_ratio1", "option_float_margin_ratio2",
                "adjust", "match_mode", "check_cache"]

# The names bound through adapt_to_python3: the rows marked W of the
# module's function table.
def table_rows():
    table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "csdk", "function_table.h")
    with open(table) as f:
        return re.findall(r"^\s*([FOSP])\((\w+),\s*\w+,\s*([WN]),", f.read(), re.MULTILINE)


WRAPPED = [name for _kind, name, wrapped in table_rows() if wrapped == "W"]
assert len(WRAPPED) == 60


# The module's surface first: later tests rebind module globals.
def test_public_surface(cb):
    names = [n for n in vars(cb) if not n.startswith("__") or n == "__test__"]
    assert names[:15] == ["functools", "platform", "CSDK_OPERATE_SUCCESS", "kqsdklogger", "IS_PY2", "IS_PY3",
                          "QuoteItemLikeDict2", "TickLikeDict2", "BarLikeDict2", "ObjectLikeDict2", "is_windows",
                          "is_linux", "adapt_to_python3", "c_status_ok", "c_status_fail"]
    assert names[15:18] == ["py_kqi_set_mode_consistency", "py_kqi_current", "py_kqi_current_price"]
    callables = ["kqi_add_bus_topic", "kqi_get_c_version", "kqi_get_encrypted_token", "kqi_get_ext_errormsg",
                 "kqi_get_orgcode", "kqi_init", "kqi_now", "kqi_now_plus", "kqi_poll", "kqi_send_msg_to_bus",
                 "kqi_set_bus_info", "kqi_set_bus_secure", "kqi_set_mode", "kqi_strerror"]
    assert names[-15:] == ["__test__"] + callables
    assert cb.__test__ == {} and cb.IS_PY2 is False and cb.IS_PY3 is True
    assert cb.kqi_set_bus_secure.__doc__ == ("wrap(in_mode: 'int', tlsca: 'const char *', tlscert: 'const char *', "
                                             "tlskey: 'const char *', skip_verify: 'bool') -> 'void'")
    functions = [n for n in names if n.startswith(("py_kqi_", "py_stk_", "py_get_"))]
    assert len(functions) == len(set(functions))
    for n in functions:
        fn = getattr(cb, n)
        assert fn.__module__ == "cbridge"
        assert fn.__qualname__ in (n, "adapt_to_python3.<locals>.wrapper")
    assert cb.py_kqi_set_token.__name__ == "wrapper"
    assert set(functions) == {name for kind, name, _w in table_rows() if kind != "P"}
    wrapped = {n for n in functions if getattr(cb, n).__name__ == "wrapper"}
    assert wrapped == set(WRAPPED) & set(functions)
    assert cb.py_kqi_history_ticks_pb.__name__ == "py_kqi_history_ticks_pb"
    assert cb.py_kqi_history_ticks_pb.__globals__ is vars(cb)


# (function, positional, keywords, exception, message)
BINDING_ERRORS = [
    ("py_kqi_set_token", (), {}, TypeError, "py_kqi_set_token() takes exactly 1 positional argument (0 given)"),
    ("py_kqi_set_token", (b"a", b"b"), {}, TypeError,
     "py_kqi_set_token() takes exactly 1 positional argument (2 given)"),
    ("py_kqi_set_token", (b"a",), {"token": b"b"}, TypeError,
     "py_kqi_set_token() got multiple values for keyword argument 'token'"),
    ("py_kqi_set_token", (), {"tok": b"x"}, TypeError,
     "py_kqi_set_token() got an unexpected keyword argument 'tok'"),
    ("py_kqi_set_token", ("é", b"x"), {}, UnicodeEncodeError, None),
    ("py_kqi_run", (1,), {}, TypeError, "py_kqi_run() takes no arguments (1 given)"),
    ("py_kqi_run", (), {"x": 1}, TypeError, "py_kqi_run() takes no keyword arguments"),
    ("py_kqi_get_accounts", (1,), {}, TypeError, "py_kqi_get_accounts() takes no arguments (1 given)"),
    ("py_kqi_get_orgcode", (1,), {}, TypeError, "py_kqi_get_orgcode() takes no arguments (1 given)"),
    ("py_kqi_subscribe", (), {"symbols": b"A", "unsubscribe_previous": 1}, TypeError,
     "py_kqi_subscribe() takes exactly 3 positional arguments (1 given)"),
    ("py_kqi_set_backtest_config", tuple(TWELVE[:11]), {}, TypeError,
     "py_kqi_set_backtest_config() takes exactly 12 positional arguments (11 given)"),
    ("py_kqi_history_ticks_pb", (b"", b""), {}, TypeError,
     "py_kqi_history_ticks_pb() takes exactly 1 positional argument (2 given)"),
    ("py_kqi_history_ticks_pb", (b"",), {"req": b""}, TypeError,
     "py_kqi_history_ticks_pb() got multiple values for keyword argument 'req'"),
    ("c_status_fail", (), {}, TypeError, "c_status_fail() takes at least 1 positional argument (0 given)"),
    ("c_status_fail", (1, 2, 3), {}, TypeError, "c_status_fail() takes at most 2 positional arguments (3 given)"),
    ("c_status_fail", (), {"cfunname": "x"}, TypeError,
     "c_status_fail() takes at least 1 positional argument (0 given)"),
    ("kqi_strerror", (), {}, TypeError, "wrap() takes exactly 1 positional argument (0 given)"),
    ("kqi_poll", (), {"timeout": 1}, TypeError, "wrap() takes no keyword arguments"),
]


@pytest.mark.parametrize("name,args,kwargs,exc,message", BINDING_ERRORS)
def test_binding_errors(cb, name, args, kwargs, exc, message):
    with pytest.raises(exc) as e:
        getattr(cb, name)(*args, **kwargs)
    if message is not None:
        assert str(e.value) == message


def test_keywords_in_any_order_make_the_same_call(cb):
    assert cb.py_kqi_set_backtest_config(**dict(reversed(list(zip(CONFIG_NAMES, TWELVE))))) == 0
    assert cb.py_kqi_set_backtest_config(*TWELVE) == 0
    assert cb.py_kqi_strerror(errorno=1011) == cb.py_kqi_strerror(1011) != b""
    assert cb.c_status_fail(0) is False  # cfunname defaults to ''


ERR_1011 = None  # filled from the library on first use


# int conversion, observed through kqi_strerror: (value, code it must reach, exception, message)
INT_CASES = [
    (1011, 1011, None, None),
    (IntSub(1011), 1011, None, None),
    (True, 1, None, None),
    (1011.9, None, TypeError, "'float' object cannot be interpreted as an integer"),
    (-2.0, None, TypeError, "'float' object cannot be interpreted as an integer"),
    (Int(1011), 1011, None, None),
    (2 ** 31, None, OverflowError, "value too large to convert to int"),
    (-2 ** 31 - 1, None, OverflowError, "value too large to convert to int"),
    (2 ** 31 - 1, 2 ** 31 - 1, None, None),
    ("1", None, TypeError, "an integer is required"),
    (b"1", None, TypeError, "an integer is required"),
    (Index(), None, TypeError, "an integer is required"),
    (Int("x"), None, TypeError, "__int__ returned non-int (type str)"),
    (float("nan"), None, TypeError, None),
]


@pytest.mark.parametrize("value,code,exc,message", INT_CASES)
def test_int_conversion(cb, value, code, exc, message):
    if exc is None:
        assert cb.py_kqi_strerror(value) == cb.kqi_strerror(code)
        return
    with pytest.raises(exc) as e:
        cb.py_kqi_strerror(value)
    if message:
        assert str(e.value) == message


def test_int_from_strict_int_subclass_warns_then_converts(cb):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert cb.py_kqi_strerror(Int(IntSub(1011))) == cb.kqi_strerror(1011)
    assert caught and caught[0].category is DeprecationWarning
    assert str(caught[0].message) == (
        "__int__ returned non-int (type IntSub).  The ability to return an instance of a strict subclass of int "
        "is deprecated, and may be removed in a future version of Python.")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(DeprecationWarning):
            cb.py_kqi_strerror(Int(IntSub(1011)))


def test_wrapped_int_parameter_refuses_str_after_encoding(cb):
    for value in ("1", b"1"):
        with pytest.raises(TypeError, match="^an integer is required$"):
            cb.py_kqi_set_backtest_intraday(value)
    assert cb.py_kqi_set_backtest_intraday(1) is None
    with pytest.raises(OverflowError, match="^value too large to convert to int$"):
        cb.py_kqi_set_mode_consistency(2 ** 31)
    with pytest.raises(TypeError):
        cb.py_kqi_set_mode_consistency("1")


@pytest.fixture(scope="module")
def live_mode(cb):
    cb.kqi_set_mode(1)
    yield
    cb.kqi_set_mode(0)


# Text conversion, observed through kqi_schedule's check of the date rule in
# live mode ("1d" accepted, anything else 1027): (date rule, expected status
# or exception). py_kqi_schedule is wrapped, so str is encoded as ASCII.
TEXT_CASES = [
    (b"1d", 0),
    (bytearray(b"1d"), 0),
    (b"1d\x00junk", ValueError),  # never cut at the zero byte
    (bytearray(b"1d\x00"), ValueError),
    ("1d\x00", ValueError),
    (b"1w", 1027),
    (bytearray(), 1027),
    ("1d", 0),
    ("1dé", UnicodeEncodeError),
    (memoryview(b"1d"), TypeError),
    ([b"1d"], TypeError),
    (None, TypeError),
]


@pytest.mark.parametrize("rule,expected", TEXT_CASES)
def test_text_conversion(cb, live_mode, rule, expected):
    if isinstance(expected, int):
        assert cb.py_kqi_schedule(rule, b"23:59:59") == expected
    else:
        with pytest.raises(expected) as e:
            cb.py_kqi_schedule(rule, b"23:59:59")
        if expected is ValueError:
            assert str(e.value) == "embedded null byte"


def test_unwrapped_text_refuses_str(cb):
    with pytest.raises(TypeError, match="^expected bytes, str found$"):
        cb.py_kqi_set_account_id("a,b")
    assert cb.py_kqi_set_account_id(b"") is None


# Requests are checked before any call: (request, exception, message)
REQUEST_ERRORS = [
    (5, TypeError, "object of type 'int' has no len()"),
    ([1, 2], TypeError, "expected bytes, list found"),
    ("abc", TypeError, "expected bytes, str found"),
    (memoryview(b"abc"), TypeError, "expected bytes, memoryview found"),
]


@pytest.mark.parametrize("req,exc,message", REQUEST_ERRORS)
def test_request_errors(cb, req, exc, message):
    with pytest.raises(exc) as e:
        cb.py_kqi_history_ticks_pb(req)
    assert str(e.value) == message


def test_bool_conversion_errors_stop_the_call(cb):
    with pytest.raises(ZeroDivisionError):
        cb.py_kqi_subscribe(b"SHSE.600000", b"tick", BadTruth())
    with pytest.raises(ZeroDivisionError):
        cb.py_kqi_current(b"SHSE.600000", b"", BadTruth())
    # C order: include_call_auction is converted before fields.
    with pytest.raises(ZeroDivisionError):
        cb.py_kqi_current(symbols=b"SHSE.600000", fields=5, include_call_auction=BadTruth())
    with pytest.raises(TypeError):
        cb.py_kqi_current(fields=b"", include_call_auction=None, symbols=5)


def test_double_conversion(cb):
    args = list(TWELVE)
    args[2] = 100000  # an int is a valid double
    assert cb.py_kqi_set_backtest_config(*args) == 0
    args[2] = "x"
    with pytest.raises(TypeError, match="^must be real number, not bytes$"):
        cb.py_kqi_set_backtest_config(*args)
    args[2] = 1.0
    args[9] = "x"
    with pytest.raises(TypeError, match="^an integer is required$"):
        cb.py_kqi_set_backtest_config(*args)


# ---- result shapes ---------------------------------------------------------

def china(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds + 8 * 3600))


def bars_request(start, end):
    req = history_pb2.GetHistoryBarsReq()
    req.symbols = "SHSE.600000"
    req.frequency = "60s"
    req.start_time = china(start)
    req.end_time = china(end)
    return req.SerializeToString()


@pytest.fixture(scope="module")
def platform_set(cb, local_platform):
    cb.py_kqi_set_token(b"demo-token")
    cb.py_kqi_set_serv_addr(local_platform.address.encode())
    return local_platform


def test_pb_query_shape(cb, platform_set):
    now = int(time.time())
    request = bars_request(now - 3600, now)
    status, reply = cb.py_kqi_history_bars_pb(request)
    assert status == 0 and isinstance(reply, bytes)
    bars = data_pb2.Bars.FromString(reply)
    assert len(bars.data) >= 50 and bars.data[0].symbol == "SHSE.600000"
    # bytearray and keyword give the same call; the earlier reply is a copy
    # and stays as it was after the library's buffer is reused.
    kept = bytes(reply)
    assert cb.py_kqi_history_bars_pb(req=bytearray(request)) == (0, kept)
    assert cb.py_kqi_history_bars_pb(bars_request(now - 7200, now - 3600))[0] == 0
    assert reply == kept
    # A failure never carries a reply; an empty success is b"", not None.
    assert cb.py_kqi_history_bars_pb(b"\xff\xff\xff") == (1011, None)
    assert cb.py_kqi_history_bars_pb(bars_request(946684801, 946684800)) == (0, b"")


def test_request_with_zero_bytes_is_passed_whole(cb, platform_set):
    now = int(time.time())
    plain = bars_request(now - 600, now)
    # skip_suspended = false written out: a zero byte ahead of every other field
    with_zero = b"\x30\x00" + plain
    assert cb.py_kqi_history_bars_pb(with_zero) == cb.py_kqi_history_bars_pb(plain)
    assert cb.py_kqi_history_bars_pb(plain)[1]


def test_address_text_int_and_no_result_shapes(cb, platform_set):
    assert cb.py_kqi_get_serv_addr(b"ds-history-rpc") == platform_set.address.encode()
    assert cb.py_kqi_get_serv_addr("ds-history-rpc") == platform_set.address.encode()
    assert cb.py_kqi_get_serv_addr(b"no-such-service") is None
    assert cb.py_kqi_strerror(-5) == b"" and cb.kqi_strerror(99999) == b""
    assert cb.py_kqi_strerror(0).decode() == "成功"
    assert cb.kqi_get_c_version() == b"3.9.3"
    assert cb.py_kqi_set_token(b"demo-token") == 0
    assert cb.py_kqi_set_strategy_id(b"s") is None
    assert isinstance(cb.kqi_now(), int) and isinstance(cb.kqi_now_plus(), float)
    status, accounts = cb.py_kqi_get_accounts()
    assert isinstance(status, int) and (accounts is None) == (status != 0)


def test_success_global_is_looked_up_after_the_call(cb, platform_set):
    saved = cb.CSDK_OPERATE_SUCCESS
    try:
        del cb.CSDK_OPERATE_SUCCESS
        with pytest.raises(NameError, match="^name 'CSDK_OPERATE_SUCCESS' is not defined$"):
            cb.py_kqi_history_bars_pb(b"\xff")
        with pytest.raises(NameError):
            cb.py_kqi_get_serv_addr(b"ds-history-rpc")

        class Truthy:
            def __eq__(self, other):
                return "yes" if other == 1011 else ""

            def __ne__(self, other):
                return not self.__eq__(other)

        cb.CSDK_OPERATE_SUCCESS = Truthy()
        assert cb.py_kqi_history_bars_pb(b"\xff\xff\xff") == (1011, b"")  # "equal": the reply is read, empty
    finally:
        cb.CSDK_OPERATE_SUCCESS = saved


# The other shapes, those of the trading, fundamentals and calendar rows, on
# the local platform in live mode: (function, positional, keywords, expected
# result or exception, message). A request that does not parse reaches the
# C function and comes back as 1011, which shows the call was made.
def next_n(date, n):
    return instrument_pb2.GetTradingDatesNextNReq(exchange="SHSE", date=date, n=n).SerializeToString()


BAD = b"\xff\xff\xff"
MORE_SHAPES = [
    # pb command: a bare int, never a tuple; wrapped ones take str, the others refuse it
    ("py_kqi_cancel_order", (BAD,), {}, 1011, None),
    ("py_kqi_cancel_order", ("abc",), {}, 1011, None),  # sent as its ASCII bytes
    ("py_kqi_cancel_order", ("\xff",), {}, UnicodeEncodeError, None),
    ("py_kqi_log", (BAD,), {}, 1011, None),
    ("py_kqi_log", ("abc",), {}, TypeError, "expected bytes, str found"),
    ("py_kqi_set_instrument_pool_symbols_pb", (), {"req": bytearray(BAD)}, 1011, None),
    # pb query on a request; the unwrapped ones refuse str
    ("py_kqi_get_orders", (BAD,), {}, (1011, None), None),
    ("py_kqi_get_cash_pb_v2", ("abc",), {}, TypeError, "expected bytes, str found"),
    ("py_stk_get_ration", (BAD,), {}, (1011, None), None),
    ("py_kqi_stk_get_dividend", (5,), {}, TypeError, "object of type 'int' has no len()"),
    ("py_kqi_stk_get_dividend", (b"", b""), {}, TypeError,
     "py_kqi_stk_get_dividend() takes exactly 1 positional argument (2 given)"),
    ("py_kqi_get_next_n_trading_dates", (next_n("2024-01-05", 0),), {}, (1027, None), None),
    ("py_kqi_get_next_n_trading_dates", (next_n("", 0),), {}, (1021, None), None),
    ("py_kqi_get_next_n_trading_dates", (next_n("2099-01-05", 1),), {}, (0, b""), None),
    # pb query on a request and two texts, converted in that order
    ("py_kqi_algo_order_batch", (BAD, b"", b""), {}, (1011, None), None),
    ("py_kqi_algo_order_batch", (5, b"", 7), {}, TypeError, "object of type 'int' has no len()"),
    ("py_kqi_algo_order_batch", (b"", b"", 7), {}, TypeError, "expected bytes, int found"),
    ("py_kqi_algo_order_batch", (b"", b""), {}, TypeError,
     "py_kqi_algo_order_batch() takes exactly 3 positional arguments (2 given)"),
    # pb query on two texts, no request
    ("py_kqi_get_child_orders", (), {"account_id": b"a", "algo": b"b"}, TypeError,
     "py_kqi_get_child_orders() got an unexpected keyword argument 'algo'"),
    ("py_kqi_get_child_orders", (b"a", None), {}, TypeError, "expected bytes, NoneType found"),
    # smart re-order: numbers through their integer conversion, texts as bytes
    ("py_kqi_smart_reorder", (b"SHSE.600000", 10, 100, 0, 1, 1, 3, 5, 60, 5, b""), {}, 1027, None),
    ("py_kqi_smart_reorder", (b"SHSE.600000", 10, 100.9, 1, 1, 1, 3, 5, 60, 5, b""), {}, TypeError,
     "'float' object cannot be interpreted as an integer"),
    ("py_kqi_smart_reorder", (b"SHSE.600000", 10.0, 2 ** 31, 1, 1, 1, 3, 5, 60, 5, b""), {}, OverflowError, None),
    ("py_kqi_smart_reorder_cancel", ("123",), {}, TypeError, None),
    ("py_kqi_smart_reorder_cancel", (1000001,), {}, -1, None),
    # a symbol list is never cut short at a zero byte
    ("py_kqi_subscribe", (b"SHSE.600000\x00,SZSE.000001", b"tick", False), {}, ValueError, "embedded null byte"),
    # no result from a text
    ("py_kqi_set_mfp", ("term=demo",), {}, None, None),
    ("py_kqi_set_mfp", (5,), {}, TypeError, "expected bytes, int found"),
]


@pytest.mark.parametrize("name,args,kwargs,expected,message", MORE_SHAPES)
def test_more_shapes(cb, platform_set, live_mode, name, args, kwargs, expected, message):
    fn = getattr(cb, name)
    if isinstance(expected, type) and issubclass(expected, BaseException):
        with pytest.raises(expected) as e:
            fn(*args, **kwargs)
        if message is not None:
            assert str(e.value) == message
        return
    result = fn(*args, **kwargs)
    assert type(result) is type(expected) and result == expected


def test_replies_of_new_rows_parse_as_their_messages(cb, platform_set, live_mode):
    status, reply = cb.py_kqi_get_next_n_trading_dates(req=next_n("2024-01-05", 3))  # a Friday
    assert status == 0
    dates = [time.strftime("%Y-%m-%d", time.gmtime(t.seconds + 8 * 3600))
             for t in instrument_pb2.GetTradingDatesNextNResp.FromString(reply).trading_dates]
    assert dates == ["2024-01-08", "2024-01-09", "2024-01-10"]
    req = stk_pb2.GetDailyBasicReq(symbol="SHSE.600000", start_date="2024-01-02", end_date="2024-01-03")
    status, reply = cb.py_kqi_stk_get_daily_basic(bytearray(req.SerializeToString()))
    assert status == 0 and stk_pb2.GetDailyBasicRsp.FromString(reply).data
    status, reply = cb.py_kqi_get_orders("")  # wrapped: an empty str is an empty request
    assert status == 0 and isinstance(account_pb2.Orders.FromString(reply), account_pb2.Orders)


# A NaN amount or price is a valid float to Python and travels in a message
# or as a double argument: the library refuses it with 1027 and a message
# naming the field, before its one try (the local platform answers every
# repayment, so a request that went out would give 0).
def test_numbers_no_request_can_mean_are_refused_before_the_call(cb, platform_set, live_mode):
    nan = float("nan")
    repay = credit_pb2.RepayCashDirectlyReq(amount=nan).SerializeToString()
    assert cb.py_kqi_repay_cash_directly_pb(repay) == (1027, None)
    assert b"amount" in cb.py_kqi_get_ext_errormsg()
    assert cb.py_kqi_repay_cash_directly_pb(credit_pb2.RepayCashDirectlyReq(amount=100.0).SerializeToString())[0] == 0
    assert cb.py_kqi_smart_reorder(b"SHSE.600000", nan, 100, 1, 1, 1, 3, 5, 60, 5, b"") == 1027
    assert b"price" in cb.py_kqi_get_ext_errormsg()


# ---- utility functions -----------------------------------------------------

def test_status_helpers(cb, caplog):
    caplog.set_level(logging.DEBUG, logger="kqsdk")
    assert cb.c_status_ok(0) is True and cb.c_status_ok(1011) is False
    assert cb.c_status_fail(0) is False
    assert caplog.records == []
    text = cb.kqi_strerror(1011).decode()
    assert cb.c_status_fail(1011, "kqi_place_order_pb") is True
    assert cb.c_status_fail(1011) is True
    assert [r.getMessage() for r in caplog.records] == [
        f"invoke c fun=kqi_place_order_pb error code=1011, error info={text}",
        f"invoke c fun error code=1011, error info={text}"]
    with pytest.raises(TypeError):
        cb.c_status_fail("x")
    assert cb.is_linux() is True and cb.is_windows() is False
    assert "status是否ok" in cb.c_status_ok.__doc__ and cb.py_kqi_set_token.__doc__ is None


# Neither side of the comparison knows the other: == falls back to identity,
# != to its negation, which logs.
@pytest.mark.parametrize("helper, expected", [
    ("c_status_ok", "False []"),
    ("c_status_fail", "True ['invoke c fun error code=rebinds, error info=text']"),
])
def test_status_helpers_keep_the_success_value_through_the_comparison(helper, expected):
    # An operand that rebinds CSDK_OPERATE_SUCCESS in its own comparison and
    # declines (NotImplemented) makes the interpreter try the reflected
    # comparison on the value the helper looked up, which only the helper
    # still holds (made at run time, no one else refers to it). The debug
    # allocator overwrites what is freed, so a use after the free crashes.
    from conftest import run_python
    r = run_python(
        "import sys, cbridge as cb\n"
        "class Rebinds:\n"
        "    def __eq__(self, other):\n"
        "        cb.CSDK_OPERATE_SUCCESS = 0\n"
        "        return NotImplemented\n"
        "    __ne__ = __eq__\n"
        "    def __repr__(self): return 'rebinds'\n"
        "logged = []\n"
        "class Logger:\n"
        "    def debug(self, text): logged.append(text)\n"
        "cb.kqsdklogger = Logger()\n"
        "cb.py_kqi_strerror = lambda status: b'text'\n"
        "cb.CSDK_OPERATE_SUCCESS = int('9' * 30)\n"
        "print(getattr(cb, sys.argv[1])(Rebinds()), logged)\n",
        args=(helper,), env={"PYTHONMALLOC": "debug"}, timeout=30)
    assert (r.returncode, r.stdout) == (0, expected + "\n"), r.stderr


def test_adapt_to_python3(cb):
    seen = []

    def target(*args, **kwargs):
        seen.append((args, kwargs))
        return "result"

    wrapper = cb.adapt_to_python3(target)
    assert wrapper.__name__ == "wrapper"
    kwargs = {"k": "z", "n": 1}
    assert wrapper("x", b"y", 3, **kwargs) == "result"
    assert seen[-1] == ((b"x", b"y", 3), {"k": b"z", "n": 1})
    assert kwargs == {"k": "z", "n": 1}
    with pytest.raises(UnicodeEncodeError):
        wrapper("é", k="é")
    assert len(seen) == 1
    cb.IS_PY2 = True
    try:
        assert wrapper("x") == "result" and seen[-1] == (("x",), {})
        with pytest.raises(TypeError, match="expected bytes, str found"):
            cb.py_kqi_set_token("abc")
    finally:
        cb.IS_PY2 = False


def test_hostile_texts_give_codes_never_a_crash():
    # In a fresh interpreter: some of these settings would spoil later calls.
    from conftest import run_python
    r = run_python(
        "import threading, cbridge as cb\n"
        "failures = []\n"
        "threading.excepthook = lambda a: failures.append(repr(a.exc_value))\n"
        "texts = [b'\\xff\\xfe', b'a\\r\\nb', b'x' * 100000, bytearray(b'\\x01'), b'SHSE.600000,\\x7f+#/']\n"
        "def hammer():\n"
        "    for t in texts:\n"
        "        for mode in (0, 1, 2):\n"
        "            cb.kqi_set_mode(mode)\n"
        "            assert isinstance(cb.py_kqi_subscribe(t, t, True), int)\n"
        "            assert isinstance(cb.py_kqi_unsubscribe(t, b'tick'), int)\n"
        "            assert isinstance(cb.py_kqi_schedule(t, t), int)\n"
        "        assert cb.py_kqi_send_msg_to_bus(t, t) == -1\n"
        "        cb.py_kqi_add_bus_topic(t)\n"
        "        cb.py_kqi_set_strategy_id(t)\n"
        "        cb.py_kqi_set_account_id(t)\n"
        "        cb.py_kqi_set_version(t, t)\n"
        "        cb.py_kqi_set_apitoken(t)\n"
        "        assert cb.py_kqi_set_token(t) in (0, 1027)\n"
        "        assert cb.py_kqi_last_tick(t)[1] is None or cb.kqi_get_ext_errormsg() is not None\n"
        "    for n in (-2 ** 31, -1, 0, 2 ** 31 - 1):\n"
        "        cb.py_kqi_strerror(n); cb.py_kqi_user_timer(n, n); cb.py_kqi_user_timer_stop(n)\n"
        "        cb.py_kqi_set_max_wait_time(n); cb.py_kqi_set_backtest_threadnum(n)\n"
        "threads = [threading.Thread(target=hammer) for _ in range(4)]\n"
        "for t in threads: t.start()\n"
        "for t in threads: t.join()\n"
        "cb.kqi_set_mode(0)\n"
        "assert not failures, failures\n"
        "print('ok')\n", timeout=120)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr

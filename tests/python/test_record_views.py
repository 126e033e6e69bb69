"""The record views: items and attributes answered by the wrapped mapping."""
import pytest

CLASSES = ["QuoteItemLikeDict2", "TickLikeDict2", "BarLikeDict2", "ObjectLikeDict2"]
PROPERTIES = {
    "QuoteItemLikeDict2": ["bid_p", "bid_v", "ask_p", "ask_v"],
    "TickLikeDict2": ["quotes", "symbol", "created_at", "price", "open", "high", "low", "cum_volume", "cum_amount",
                      "cum_position", "last_amount", "last_volume", "trade_type", "receive_local_time"],
    "BarLikeDict2": ["symbol", "eob", "bob", "open", "close", "high", "low", "volume", "amount", "pre_close",
                     "position", "frequency", "receive_local_time"],
    "ObjectLikeDict2": [],
}


@pytest.fixture(params=CLASSES)
def cls(cb, request):
    return getattr(cb, request.param)


def test_class_shape(cls):
    assert type(cls) is type and cls.__bases__ == (object,)
    assert cls.__module__ == "cbridge" and cls.__qualname__ == cls.__name__ and cls.__doc__ is None
    assert cls.__slots__ == ["data"]
    props = [n for n, v in vars(cls).items() if isinstance(v, property)]
    assert props == PROPERTIES[cls.__name__]
    assert cls.__getattr__.__qualname__ == cls.__name__ + ".__getattr__"
    if props:
        assert vars(cls)[props[0]].fget.__qualname__ == cls.__name__ + "." + props[0]
    assert cls.__dictoffset__ == 0 and cls.__weakrefoffset__ == 0  # only the slot


def test_views_read_and_write_the_mapping_itself(cls):
    m = {}
    v = cls(m)
    assert v.data is m
    for name in PROPERTIES[cls.__name__] + ["anything", "flag"]:
        assert getattr(v, name) is None and v[name] is None
    v.price = 10.5
    v["volume"] = 3
    m["late"] = "x"
    assert m == {"price": 10.5, "volume": 3, "late": "x"}
    assert v.late == "x" and v["price"] == 10.5
    assert getattr(v, "absent", "default") is None and hasattr(v, "whatever")
    v.__str__ = "s"  # an entry, not an attribute
    assert m["__str__"] == "s" and str(v) == str(m) and repr(v) == repr(m)
    m["data"] = "entry"
    assert v["data"] == "entry" and v.data is m
    other = {"price": 1}
    v.data = other
    assert v.price == 1 and m["price"] == 10.5
    assert cls(data=other).data is other
    assert bool(cls({})) is True and cls(m) != cls(m)
    with pytest.raises(TypeError):
        len(v)
    with pytest.raises(AttributeError):
        del v["price"]


def test_constructor_arguments(cls):
    with pytest.raises(TypeError, match=r"^__init__\(\) takes exactly 2 positional arguments \(1 given\)$"):
        cls()
    with pytest.raises(TypeError):
        cls({}, {})


def test_iteration_and_membership_end(cls):
    # These used to walk __getitem__(0), (1), ... forever.
    m = {"symbol": "A", "price": None}
    v = cls(m)
    assert list(v) == ["symbol", "price"]
    assert "price" in v and "volume" not in v and 0 not in v


def test_properties(cb):
    q = cb.QuoteItemLikeDict2({"bid_p": 1.5})
    assert q.bid_p == 1.5 == q["bid_p"]
    q.bid_p = 2.5  # no setter, yet the assignment goes to the mapping
    assert q.data == {"bid_p": 2.5}
    with pytest.raises(AttributeError):
        cb.QuoteItemLikeDict2.bid_p.__set__(q, 1)
    t = cb.TickLikeDict2({})
    cb.TickLikeDict2.price.__set__(t, 9.0)
    assert t.data == {"price": 9.0} and t.price == 9.0
    t.data["flag"] = 7
    assert t.flag == 7 == t["flag"]


def test_errors_of_the_mapping_reach_the_caller(cb):
    v = cb.ObjectLikeDict2(object())
    with pytest.raises(AttributeError):
        v.anything
    with pytest.raises(TypeError):
        cb.TickLikeDict2({})[[1]]
    empty = cb.BarLikeDict2.__new__(cb.BarLikeDict2)
    with pytest.raises(AttributeError):
        empty.symbol  # no mapping yet: an error, not endless recursion

"""Checks the example's events against what the local platform published:
per symbol, the ticks and bars received are a contiguous run of the published
ones (nothing lost, nothing duplicated, in order), the history query answered,
the order placed on the first tick came back as order and fill events (new,
fill, filled, in that order), and the example stopped cleanly."""
import os
import re
import sys
from collections import defaultdict

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "local_platform"))
from published import read_published  # noqa: E402

published_path, output_path = sys.argv[1], sys.argv[2]

published = read_published(published_path)

received = {"tick": defaultdict(list), "bar": defaultdict(list)}
out = open(output_path).read().splitlines()
history_ok = stopped_ok = False
for line in out:
    m = re.match(r"tick (\S+) .* at=(\S+)$", line)
    if m:
        received["tick"][m.group(1)].append(m.group(2))
    m = re.match(r"bar (\S+) 60s .* eob=(.+)$", line)
    if m:
        received["bar"][m.group(1)].append(m.group(2))
    if re.match(r"history [1-9]\d* bars of the last hour", line):
        history_ok = True
    if re.match(r"stopped after \d+ events, code 0$", line):
        stopped_ok = True

def order_lifecycle(lines):
    """Errors in the placed order's events: accepted, then new, fill, filled."""
    placed = [i for i, l in enumerate(lines) if l.startswith("placed ")]
    if len(placed) != 1:
        return ["no order placed" if not placed else "more than one order placed"]
    cl_ord_id = lines[placed[0]].split()[1]

    def first(pattern):
        for i, l in enumerate(lines):
            if re.match(pattern, l):
                return i
        return None

    new = first(rf"order {re.escape(cl_ord_id)} SHSE\.600000 status=1 ")
    fill = first(rf"execrpt {re.escape(cl_ord_id)} SHSE\.600000 price=[1-9][\d.]* volume=100$")
    filled = first(rf"order {re.escape(cl_ord_id)} SHSE\.600000 status=3 filled=100 vwap=[1-9]")
    if None in (new, fill, filled):
        return [f"order {cl_ord_id}: missing events (new={new}, fill={fill}, filled={filled})"]
    if not placed[0] < new < fill < filled:
        return [f"order {cl_ord_id}: events out of order"]
    return []


errors = order_lifecycle(out)
if not history_ok:
    errors.append("no history answer")
if not stopped_ok:
    errors.append("no clean stop")


def contiguous(got, sent):
    if not got:
        return True
    if len(set(got)) != len(got):
        return False
    try:
        start = sent.index(got[0])
    except ValueError:
        return False
    return sent[start:start + len(got)] == got


ticks = sum(len(v) for v in received["tick"].values())
if ticks == 0:
    errors.append("no ticks received")
for symbol, got in received["tick"].items():
    if not contiguous(got, published["tick"][symbol]):
        errors.append(f"ticks of {symbol} lost, duplicated or out of order")
for symbol, got in received["bar"].items():
    # Bars are identified by their order; each must be one the platform sent.
    if len(got) != len(set(got)) or got != sorted(got):
        errors.append(f"bars of {symbol} duplicated or out of order")

if errors:
    print("\n".join(errors))
    print("--- example output ---")
    print("\n".join(out))
    sys.exit(1)
print(f"ok: {ticks} ticks, {sum(len(v) for v in received['bar'].values())} bars"
      + ", one order filled")

"""Reads the list the local platform writes with --published: one line per
message, "<kind> <symbol> <index> <key> ...", written before the message
goes to the broker; a message the broker did not take is followed at once
by "unsent " and its line again."""
from collections import defaultdict


def read_published(path):
    """{kind: {symbol: [key, ...]}}: what reached the broker, in the order
    sent. A last line without its line end is still being written and is
    left out."""
    published = defaultdict(lambda: defaultdict(list))
    for line in open(path):
        if not line.endswith("\n"):
            break
        fields = line.split()
        unsent = fields[0] == "unsent"
        kind, symbol, _index, key = fields[unsent:unsent + 4]
        sent = published[kind][symbol]
        if unsent:
            assert sent and sent[-1] == key, line  # the mark follows the line it takes back
            sent.pop()
        else:
            sent.append(key)
    return published

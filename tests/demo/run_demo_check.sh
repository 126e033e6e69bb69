#!/usr/bin/env bash
set -euo pipefail
ROOT="$1"
WORK="$(mktemp -d /tmp/kqdemocheck.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
KQ_DEMO_OUT="$WORK/example.out" KQ_DEMO_PY_OUT="$WORK/python_example.out" KQ_DEMO_PUBLISHED="$WORK/published.txt" \
  "$ROOT/scripts/demo" > /dev/null
python3 "$ROOT/tests/demo/check_demo.py" "$WORK/published.txt" "$WORK/example.out"
python3 "$ROOT/tests/demo/check_demo.py" "$WORK/published.txt" "$WORK/python_example.out"

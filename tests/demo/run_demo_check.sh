#!/usr/bin/env bash
set -euo pipefail
ROOT="$1"
WORK="$(mktemp -d /tmp/kqdemocheck.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
KQ_DEMO_OUT="$WORK/example.out" KQ_DEMO_PY_OUT="$WORK/python_example.out" KQ_DEMO_PUBLISHED="$WORK/published.txt" \
  KQ_DEMO_BACKTEST_OUT="$WORK/backtest.out" "$ROOT/scripts/demo" > /dev/null
python3 "$ROOT/tests/demo/check_demo.py" "$WORK/published.txt" "$WORK/example.out"
python3 "$ROOT/tests/demo/check_demo.py" "$WORK/published.txt" "$WORK/python_example.out"

# The backtest: started, filled its orders, finished with its indicator.
check() {
  if ! grep -qE "$1" "$WORK/backtest.out"; then
    echo "backtest: no line matching '$1'"
    cat "$WORK/backtest.out"
    exit 1
  fi
}
check '^event init$'
check '^event backtest-finished$'
check '^indicator pnl_ratio=-?[0-9.]+ '
check '^backtest finished code 0 '
check '^fill '
echo "ok: backtest"

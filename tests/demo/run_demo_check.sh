#!/usr/bin/env bash
set -euo pipefail
ROOT="$1"
WORK="$(mktemp -d /tmp/kqdemocheck.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
KQ_DEMO_OUT="$WORK/example.out" KQ_DEMO_PY_OUT="$WORK/python_example.out" KQ_DEMO_PUBLISHED="$WORK/published.txt" \
  KQ_DEMO_BACKTEST_OUT="$WORK/backtest.out" KQ_DEMO_CPP_OUT="$WORK/cpp.out" "$ROOT/scripts/demo" > /dev/null
python3 "$ROOT/tests/demo/check_demo.py" "$WORK/published.txt" "$WORK/example.out"
python3 "$ROOT/tests/demo/check_demo.py" "$WORK/published.txt" "$WORK/python_example.out"

# The backtest: started, filled its orders, finished with its indicator.
check() {
  local file="${2:-$WORK/backtest.out}"
  if ! grep -qE "$1" "$file"; then
    echo "$(basename "$file"): no line matching '$1'"
    cat "$file"
    exit 1
  fi
}
check '^event init$'
check '^event backtest-finished$'
check '^indicator pnl_ratio=-?[0-9.]+ '
check '^backtest finished code 0 '
check '^fill '
echo "ok: backtest"

# The C++ strategy: its backtest filled orders and finished with the
# indicator; its live run received bars and ended on its timer.
check '^event init$' "$WORK/cpp.out"
check '^fill ' "$WORK/cpp.out"
check '^indicator pnl_ratio=-?[0-9.]+ ' "$WORK/cpp.out"
check '^backtest finished code 0 ' "$WORK/cpp.out"
check '^bar SHSE.600000 close [0-9.]+$' "$WORK/cpp.out"
check '^live run over after [0-9]+ s$' "$WORK/cpp.out"
check '^live finished code 0 ' "$WORK/cpp.out"
echo "ok: C++ strategy"

#!/usr/bin/env bash
# The demo as a user runs it, then checks of what every example did: the
# live examples' events against what the local platform published, the
# backtests' fills and indicators, the C++ strategy's live fills, one summary
# line per example, and no ERROR line in the library's logs of the run.
set -euo pipefail
ROOT="$1"
WORK="$(mktemp -d /tmp/kqdemocheck.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
OUT="$WORK/out"
set +e
KQ_DEMO_OUT_DIR="$OUT" "$ROOT/scripts/demo" > "$WORK/demo.txt" 2>&1
STATUS=$?
set -e
fail() {
  echo "$1"
  echo "--- demo output ---"
  cat "$WORK/demo.txt"
  exit 1
}
[[ "$STATUS" == 0 ]] || fail "demo exited with status $STATUS"

python3 "$ROOT/tests/demo/check_demo.py" "$OUT/published.txt" "$OUT/live_strategy.out"
python3 "$ROOT/tests/demo/check_demo.py" "$OUT/published.txt" "$OUT/python_strategy.out"

# check PATTERN FILE: FILE has a line matching PATTERN.
check() {
  if ! grep -aqE "$1" "$2"; then
    echo "$(basename "$2"): no line matching '$1'"
    cat "$2"
    exit 1
  fi
}
# Fills of a backtest: the header and at least one buy and one sell.
check_fills() {
  check '^time,symbol,side,volume,price,commission$' "$1"
  check '^2024-03-0[4-7] [0-9:]{8},S[HZ]SE\.[0-9]{6},buy,1000,[0-9.]+,[0-9.]+$' "$1"
  check '^2024-03-0[4-7] [0-9:]{8},S[HZ]SE\.[0-9]{6},sell,1000,[0-9.]+,[0-9.]+$' "$1"
}

# The backtest on the C API: started, filled its orders into the file,
# finished with its indicator.
check '^event init$' "$OUT/backtest_strategy.out"
check '^event backtest-finished$' "$OUT/backtest_strategy.out"
check '^indicator pnl_ratio=-?[0-9.]+ ' "$OUT/backtest_strategy.out"
check '^backtest finished code 0 ' "$OUT/backtest_strategy.out"
check '^summary bars=[1-9][0-9]* orders=[1-9][0-9]* fills=[1-9][0-9]* pnl_ratio=' "$OUT/backtest_strategy.out"
check_fills "$OUT/backtest_fills.csv"
echo "ok: backtest"

# The C++ strategy: its backtest filled orders and finished with the
# indicator; its live run received bars, traded on them and ended on its
# timer.
check '^event init$' "$OUT/cpp_backtest.out"
check '^indicator pnl_ratio=-?[0-9.]+ ' "$OUT/cpp_backtest.out"
check '^backtest finished code 0 ' "$OUT/cpp_backtest.out"
check_fills "$OUT/cpp_backtest_fills.csv"
check '^bar SHSE.600000 close [0-9.]+$' "$OUT/cpp_live.out"
check '^fill [0-9-]{10} [0-9:]{8} S[HZ]SE\.[0-9]{6} (buy|sell) 1000 at [0-9.]+$' "$OUT/cpp_live.out"
check '^live run over after [0-9]+ s$' "$OUT/cpp_live.out"
check '^live finished code 0 ' "$OUT/cpp_live.out"
check '^summary seconds=[0-9]+ bars=[1-9][0-9]* orders=[1-9][0-9]* fills=[1-9][0-9]*$' "$OUT/cpp_live.out"
echo "ok: C++ strategy"

check '^summary instruments=2 trading_days=6 daily_rows=[1-9]' "$OUT/reference_data.out"

# What the demo printed: a header and a summary per example, the logs found
# and free of ERROR lines.
for name in live_strategy python_strategy reference_data backtest_strategy cpp_backtest cpp_live; do
  grep -q "^== $name: " "$WORK/demo.txt" || fail "no header for $name"
done
[[ "$(grep -c '^   [a-z_]*=' "$WORK/demo.txt")" == 6 ]] || fail "not one summary line per example"
grep -qE '^== logs: [1-9][0-9]* files in .*, no ERROR line$' "$WORK/demo.txt" || fail "ERROR lines in the logs, or no log"
echo "ok: demo output"

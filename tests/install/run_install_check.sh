#!/usr/bin/env bash
# run_install_check.sh BUILD_DIR SOURCE_DIR CC CXX CMAKE
# Installs the build into a temporary prefix, moves the prefix elsewhere,
# and uses it there as a user outside the repository does (see
# CMakeLists.txt). Nothing here reads the build tree after the install.
set -euo pipefail
BUILD="$1" SOURCE="$2" CC="$3" CXX="$4" CMAKE="$5"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="$(mktemp -d /tmp/kqinstall.XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

INSTALLED="$WORK/installed"
"$CMAKE" --install "$BUILD" --prefix "$INSTALLED" > "$WORK/install.log" || { cat "$WORK/install.log"; fail "cmake --install"; }
# Shipped or moved, the tree must work where it lands: everything below uses
# the new place only.
PREFIX="$WORK/moved/kq3-c"
mkdir -p "$WORK/moved"
mv "$INSTALLED" "$PREFIX"

# The layout, and nothing that points back into the source or build tree.
PC="$(find "$PREFIX" -name kq3-c.pc)"
[[ -n "$PC" ]] || fail "no kq3-c.pc"
LIBDIR="$(dirname "$(dirname "$PC")")"
for f in include/kq3-c/kqcsdk.h include/kq3-c/kqstrategy.h bin/kq-local-platform \
         share/kq3-c/examples/CMakeLists.txt share/kq3-c/examples/python_strategy.py \
         share/kq3-c/python_messages/data_pb2.py; do
  [[ -e "$PREFIX/$f" ]] || fail "not installed: $f"
done
for f in libkq3-c.so libkq3-c.so.3 cmake/kq3-c/kq3-cConfig.cmake cmake/kq3-c/kq3-cTargets.cmake; do
  [[ -e "$LIBDIR/$f" ]] || fail "not installed: $LIBDIR/$f"
done
[[ -f "$LIBDIR/libnats.so" && ! -L "$LIBDIR/libnats.so" ]] \
  || fail "libnats.so beside the library is not a file of its own: $(ls -l "$LIBDIR/libnats.so" 2>&1)"
ls "$PREFIX"/share/doc/kq3-c/libnats/* > /dev/null 2>&1 || fail "the NATS client's license is not shipped with it"
ls "$LIBDIR"/cbridge.*.so > /dev/null 2>&1 || fail "cbridge is not beside the library"
if grep -rlF -e "$SOURCE" -e "$BUILD" -e "$INSTALLED" "$LIBDIR/pkgconfig" "$LIBDIR/cmake"; then
  fail "installed package files name the source or build tree, or the place installed into"
fi
for bin in "$LIBDIR"/libkq3-c.so.3 "$LIBDIR"/cbridge.*.so "$PREFIX/bin/kq-local-platform"; do
  if readelf -d "$bin" | grep -E 'R(UN)?PATH' | grep -qF -e "$SOURCE" -e "$BUILD" -e "$INSTALLED"; then
    fail "$(basename "$bin") searches the source or build tree for libraries"
  fi
done
echo "ok: layout"

# The installed local platform, with mosquitto, on free ports.
free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
MQTT_PORT="$(free_port)"
GRPC_PORT="$(free_port)"
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$MQTT_PORT" > "$WORK/mosquitto.conf"
"$(command -v mosquitto || echo /usr/sbin/mosquitto)" -c "$WORK/mosquitto.conf" > "$WORK/mosquitto.log" 2>&1 &
PIDS+=($!)
NATS_PORT="$(free_port)"
"$(command -v nats-server || echo /usr/sbin/nats-server)" -a 127.0.0.1 -p "$NATS_PORT" > "$WORK/nats.log" 2>&1 &
PIDS+=($!)
"$PREFIX/bin/kq-local-platform" --mqtt-port "$MQTT_PORT" --grpc-port "$GRPC_PORT" --tick-ms 50 \
  > "$WORK/platform.out" 2> "$WORK/platform.err" &
PIDS+=($!)
for _ in $(seq 1 100); do
  grep -q '^ready' "$WORK/platform.out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^ready' "$WORK/platform.out" || { cat "$WORK/platform.err"; fail "the installed local platform did not start"; }
ADDR="127.0.0.1:$GRPC_PORT"

# An outside C program, compiled and linked with what pkg-config says, runs
# without LD_LIBRARY_PATH; its message bus loads libnats.so from the moved
# prefix.
export PKG_CONFIG_PATH="$LIBDIR/pkgconfig"
[[ "$(pkg-config --modversion kq3-c)" == 3.9.3 ]] || fail "pkg-config version $(pkg-config --modversion kq3-c)"
# shellcheck disable=SC2046
"$CC" -std=c99 -Wall -Wextra -Werror -o "$WORK/outside_c" "$HERE/outside_c/main.c" $(pkg-config --cflags --libs kq3-c) \
  || fail "the outside C program does not build with pkg-config"
timeout 60 "$WORK/outside_c" "$ADDR" "nats://127.0.0.1:$NATS_PORT" > "$WORK/outside_c.out" 2>&1 \
  || { cat "$WORK/outside_c.out"; fail "the outside C program"; }
grep -q '^library 3.9.3$' "$WORK/outside_c.out" || { cat "$WORK/outside_c.out"; fail "library version"; }
grep -qE '^fill SHSE\.600000 100 at [1-9][0-9.]*$' "$WORK/outside_c.out" || { cat "$WORK/outside_c.out"; fail "no fill"; }
grep -q '^bus install.check hello$' "$WORK/outside_c.out" || { cat "$WORK/outside_c.out"; fail "no bus message"; }
echo "ok: C program through pkg-config"

# The installed examples as an outside CMake project on find_package(kq3-c).
"$CMAKE" -S "$PREFIX/share/kq3-c/examples" -B "$WORK/examples" -DCMAKE_PREFIX_PATH="$PREFIX" \
  -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=Release > "$WORK/examples.log" 2>&1 \
  || { cat "$WORK/examples.log"; fail "configuring the installed examples"; }
"$CMAKE" --build "$WORK/examples" -j 2 > "$WORK/examples.log" 2>&1 \
  || { cat "$WORK/examples.log"; fail "building the installed examples"; }
if grep -q 'warning:' "$WORK/examples.log"; then cat "$WORK/examples.log"; fail "warnings in the examples"; fi
# Their command line: --help answers, an unknown flag is refused.
"$WORK/examples/live_strategy" --help > "$WORK/help.out" || fail "live_strategy --help"
grep -q -- '--serv-addr HOST:PORT' "$WORK/help.out" || fail "live_strategy --help names no --serv-addr"
status=0
"$WORK/examples/cpp_strategy" --no-such-flag=1 2> /dev/null || status=$?
[[ "$status" == 2 ]] || fail "cpp_strategy took an unknown flag (status $status)"
timeout 60 "$WORK/examples/reference_data" --serv-addr="$ADDR" > "$WORK/reference.out" 2>&1 \
  || { cat "$WORK/reference.out"; fail "reference_data"; }
grep -q '^summary instruments=2 ' "$WORK/reference.out" || { cat "$WORK/reference.out"; fail "reference_data summary"; }
timeout 60 "$WORK/examples/live_strategy" --serv-addr "$ADDR" --events=20 > "$WORK/live.out" 2>&1 \
  || { cat "$WORK/live.out"; fail "live_strategy"; }
grep -qE '^summary ticks=[1-9][0-9]* .* orders=1 fills=1 ' "$WORK/live.out" || { cat "$WORK/live.out"; fail "live_strategy summary"; }
echo "ok: CMake project through find_package"

# cbridge from the prefix: Debian's Python, the stand-in for the platform's
# package kq, and the library it loads is the installed one.
cat > "$WORK/check_cbridge.py" <<'PY'
import os, sys
import cbridge
prefix = os.path.realpath(sys.argv[1])
assert cbridge.kqi_get_c_version() == b"3.9.3", cbridge.kqi_get_c_version()
libs = {line.split()[-1] for line in open("/proc/self/maps") if "libkq3-c.so" in line}
assert libs and all(os.path.realpath(p).startswith(prefix + "/") for p in libs), libs
print("cbridge", cbridge.__file__)
PY
PYTHONPATH="$LIBDIR:$SOURCE/tests/python/kq_standin" /usr/bin/python3 "$WORK/check_cbridge.py" "$PREFIX" \
  > "$WORK/python.out" 2>&1 || { cat "$WORK/python.out"; fail "cbridge from the prefix"; }
echo "ok: Python module"

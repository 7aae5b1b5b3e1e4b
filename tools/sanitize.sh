#!/usr/bin/env bash
# Runs every test under AddressSanitizer and UndefinedBehaviorSanitizer: a
# build of its own (build-sanitize/, so the usual build stays as it is), then
# the private test server and ctest as tools/test.sh runs them. Any report of
# either sanitizer fails its test. Arguments go to ctest (-R 'Console').
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/tools/common.sh"
. "$ROOT/tools/mariadb.sh"
install_packages
generate_locales
BUILD="${BUILD:-$ROOT/build-sanitize}"
sanitizers="-fsanitize=address,undefined"
build_tree -DCMAKE_CXX_FLAGS="$sanitizers -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers"
# A report ends the process with an exit code no program of ours uses, so a
# test that checks the code sees it too.
export ASAN_OPTIONS="detect_leaks=1:exitcode=86:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86"
export LSAN_OPTIONS="suppressions=$ROOT/tools/lsan.supp:print_suppressions=0"
trap stop_test_server EXIT
start_test_server
cd "$BUILD"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" "$@"

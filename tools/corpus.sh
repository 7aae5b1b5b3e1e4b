#!/usr/bin/env bash
# Writes the corpus test's kept output (tests/corpus/kept) anew from what each
# corpus file becomes with the tree as it stands, and names the files whose
# output changed. Read `git diff tests/corpus/kept`, then commit the kept
# output with the change that altered it (tests/corpus/README.md).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target test_corpus
RVL_CORPUS_UPDATE=1 "$BUILD/tests/corpus/test_corpus" --gtest_filter='Corpus.*' --gtest_brief=1
git -C "$ROOT" status --short -- tests/corpus/kept

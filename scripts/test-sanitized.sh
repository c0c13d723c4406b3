#!/usr/bin/env bash
# Builds the unit and platform tests a second time with the address and undefined-
# behaviour sanitisers, in a build directory of their own (no compiler cache needed), and
# runs them under the test servers. Of the end-to-end tests only the X server going away
# runs (a few seconds: the built application under the sanitisers, idle and recording);
# the others and the benchmarks stay out. What the system libraries themselves report is
# suppressed in tests/sanitizer-suppressions.txt.
#
# Usage: scripts/test-sanitized.sh [ctest args...]
# Environment: ZK_SANITIZE_BUILD (build directory, default build-sanitize),
# ZK_SANITIZE_AREAS (test areas to build and run, separated by ";"; empty: every one;
# e2e needs platform and cloud with it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZK_SANITIZE_BUILD:-$here/build-sanitize}

# The sanitised build costs about 60 CPU-minutes, its tests about 10 (the plain build 70).
# On eight cores that adds some 10 minutes to the test command; scripts/test.sh leaves it
# out on fewer than four cores, where it would not fit the hour.
default_areas=""
areas=${ZK_SANITIZE_AREAS-$default_areas}

# -O1 with little debug info: the reports keep file and line, and the build costs about
# what the plain one does.
"$here/scripts/build.sh" "$build" -DZK_BUILD_TESTS=ON -DZK_SANITIZE=ON -DZK_WARNINGS_AS_ERRORS=ON \
    "-DZK_SANITIZE_AREAS=$areas" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"

# The one list holds every sanitiser's entries, each prefixed with its tool; each tool
# reads its own part.
suppressions=$here/tests/sanitizer-suppressions.txt
mkdir -p "$build/sanitizers"
for tool in asan lsan ubsan; do
    sed -n "s/^$tool://p" "$suppressions" >"$build/sanitizers/$tool.supp"
done
export ASAN_OPTIONS="suppressions=$build/sanitizers/asan.supp:detect_leaks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$build/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$build/sanitizers/ubsan.supp:print_stacktrace=1:halt_on_error=1"

exec "$here/scripts/with-test-servers.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"

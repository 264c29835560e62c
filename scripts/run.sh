#!/usr/bin/env bash
# Installs what is missing, builds the release tree and runs the main job.
# The host process that loads libServicehub is not part of this build yet;
# until it is, the main job is the JSON benchmark, which exercises the common
# layer on an image of 10 instruments and prints the cost of each operation
# beside direct jsoncpp access.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVEX_TESTS=OFF
cmake --build build/release -j "$(nproc)"
exec build/release/bench/bench_json "$@"

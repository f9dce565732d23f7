#!/usr/bin/env bash
# Builds the engine (Release, profile-guided where the compiler can) and starts it;
# arguments go to the engine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_PGO=ON >&2
cmake --build build --target vorn -j"$(nproc)" >&2
exec ./build/vorn "$@"

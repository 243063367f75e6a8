#!/usr/bin/env bash
# Sets everything up, builds, and starts KOrbi Link with the given arguments
# (for example --simulate, or a subcommand such as "send --simulate getname").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
build=${KORBI_BUILD_DIR:-build}
cmake --preset dev -B "$build" >&2
cmake --build "$build" -j"$(nproc)" --target korbi-link >&2
exec "$build/src/app/korbi-link" "$@"

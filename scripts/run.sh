#!/usr/bin/env bash
# Installs what is needed, builds, and starts Vesk Mail.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
if [ -x build/app/veskmail ]; then
  exec build/app/veskmail "$@"
fi
exec build/cli/veskmail-cli --help

#!/usr/bin/env bash
# scripts/run.sh builds only the program it starts, then starts it with the arguments given. A
# stand-in cmake on PATH records what it is asked to do and makes a program that says how it
# was started.
set -euo pipefail
source=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/bin"
cat > "$dir/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >> "$CALLS"
if [ "$1" = --build ]; then
  mkdir -p "$2/app"
  printf '#!/bin/sh\necho "started with: $*"\n' > "$2/app/Cobaltern"
  chmod +x "$2/app/Cobaltern"
fi
STUB
chmod +x "$dir/bin/cmake"
out=$(CALLS="$dir/calls" COBALTERN_BUILD_DIR="$dir/build" PATH="$dir/bin:$PATH" bash "$source/scripts/run.sh" a.jpg "b c.jpg")
cat "$dir/calls"
[ "$out" = "started with: a.jpg b c.jpg" ] || { echo "the program was not started as asked: '$out'"; exit 1; }
builds=$(grep -c -- '^cmake --build' "$dir/calls" || true)
[ "$builds" -ge 1 ] || { echo "nothing was built"; exit 1; }
if grep -- '^cmake --build' "$dir/calls" | grep -qv -- '--target Cobaltern$'; then
  echo "more than the program was built"
  exit 1
fi

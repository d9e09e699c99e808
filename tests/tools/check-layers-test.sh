#!/usr/bin/env bash
# The layer check on small trees of its own: an include that keeps to the table passes, each kind
# of breach is named and fails the check.
set -euo pipefail
checker="$(cd "$(dirname "$0")/../.." && pwd)/tools/check-layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/tools" "$tree/engine" "$tree/window/gtk" "$tree/ui"
cat >"$tree/tools/layers.txt" <<'TABLE'
platform:
engine: platform
window: platform
ui: window engine
TABLE
echo '#include "platform/File.h"' >"$tree/engine/Pass.cpp"
echo '#include "platform/Thread.h"' >"$tree/ui/Dialog.cpp"  # through window/ or engine/
echo '#include "window/gtk/Backend.h"' >"$tree/window/gtk/Dialogs.cpp"
"$checker" "$tree" >/dev/null

expect_breach() {
    local file=$1 include=$2 message=$3 output
    mkdir -p "$tree/${file%/*}"
    echo "#include \"$include\"" >"$tree/$file"
    if output=$("$checker" "$tree" 2>&1); then
        echo "FAIL: $file including $include passed the check" >&2
        exit 1
    fi
    grep -qF "$message" <<<"$output" || {
        echo "FAIL: expected '$message', got: $output" >&2
        exit 1
    }
    rm "$tree/$file"
}
expect_breach engine/Up.cpp window/Wnd.h "engine/Up.cpp includes window/Wnd.h: engine/ may not include window/"
expect_breach window/Neutral.h window/gtk/Backend.h "only gtk/ code may include a gtk/ header"
expect_breach sim/Medium.cpp engine/TestFiles.h "folder sim/ is not in tools/layers.txt"
echo "layer check: every breach found"

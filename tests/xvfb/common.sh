# Sourced by the real-window tests: skips (exit 77) when a tool is missing, and gives a work folder
# and a list of background processes that are stopped, with the folder removed, on the way out.
# Usage: . common.sh NAME TOOL...
xvfb_test_name=$1
shift
for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$xvfb_test_name: $tool is missing; skipped"; exit 77; }
done
work=$(mktemp -d "/tmp/yb-$xvfb_test_name.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

#!/usr/bin/env bash
# Orca, the screen reader, in Dutch on the real program: what it speaks on a walk by keys (orca_walk.py).
# Orca refuses to start beside another Orca of the same user, and it writes into its user's home: so the
# walk runs as an ordinary user that the test makes and removes, with a home in the work folder, and one
# walk at a time on this machine. The Dutch locale is built into the work folder (LOCPATH), so the
# system's locales stay as they are.
#
#   orca_walk.sh ZOPPEL_BINARY ARTIFACTS_DIR
set -euo pipefail

zoppel_built=${1:?usage: orca_walk.sh ZOPPEL_BINARY ARTIFACTS_DIR}
artifacts=${2:?usage: orca_walk.sh ZOPPEL_BINARY ARTIFACTS_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly user=zorwalk

for tool in orca Xvfb openbox xdotool xprop dbus-run-session localedef useradd userdel setpriv flock; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "missing at-spi2-core (scripts/install-deps.sh installs it)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "orca_walk: run as root (it makes a user of its own)" >&2; exit 1; }

exec 9>/tmp/zoppel-orca-walk.lock
flock -w 600 9 || { echo "orca_walk: another walk holds /tmp/zoppel-orca-walk.lock" >&2; exit 1; }

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/zoppel-orca.XXXXXX)
made_user=""

cleanup() {
    local rc=$?
    [ -d "$work/artifacts" ] && cp -r "$work/artifacts/." "$artifacts/" 2>/dev/null || true
    [ $rc -eq 0 ] || [ ! -f "$artifacts/transcript.txt" ] || { echo "--- what Orca spoke:"; cat "$artifacts/transcript.txt"; }
    for _ in $(seq 50); do pgrep -u "$user" >/dev/null || break; sleep 0.1; done
    [ -z "$made_user" ] || userdel "$user" >/dev/null 2>&1 || true
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The user is this test's own (the lock keeps out another walk): one left by a walk that was killed is
# taken over and removed all the same.
id "$user" >/dev/null 2>&1 || useradd --no-create-home --user-group "$user"
made_user=1
chmod 755 "$work"
mkdir -p "$work/home" "$work/runtime" "$work/app" "$work/artifacts" "$work/locale"
localedef -i nl_NL -f UTF-8 "$work/locale/nl_NL.UTF-8" 2>"$artifacts/localedef.log" ||
    { cat "$artifacts/localedef.log" >&2; exit 1; }
cp "$zoppel_built" "$work/app/zoppel"
chown -R "$user:" "$work/home" "$work/runtime" "$work/app" "$work/artifacts"
chmod 700 "$work/runtime"

# shellcheck source=tests/e2e/common.sh
source "$here/common.sh"
sanitizer_passthrough

# GSettings in memory: the accessibility bus would otherwise write the user's desktop settings.
setpriv --reuid "$user" --regid "$(id -g "$user")" --init-groups \
    env -i HOME="$work/home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/runtime" LANG=nl_NL.UTF-8 \
    LOCPATH="$work/locale" GSETTINGS_BACKEND=memory "${sanitizer_env[@]}" \
    dbus-run-session -- /usr/bin/python3 "$here/orca_walk.py" "$work/app/zoppel" "$work" "$work/artifacts"

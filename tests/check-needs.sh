#!/usr/bin/env bash
# The set-up of the build and test scripts (tools/needs.sh) on a machine that
# lacks packages: stand-ins for dpkg-query, id and apt-get come first on PATH,
# dpkg-query finding every package installed but those listed as missing.
#   - Anyone but root gets one line on standard error naming every missing
#     package, with the commands that install them all, and exit code 1;
#     tools/run-sample and tools/run-tests name every package they need.
#   - Root gets the missing packages installed by one apt-get install, whose
#     output (its download's progress) is not hidden.
#   - Nothing missing: nothing said, nothing installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
for package; do :; done
echo "$package" >>"$FAKE_DIR/asked"
if [ "$FAKE_MISSING" = all ] || printf '%s\n' $FAKE_MISSING | grep -qx -- "$package"; then
    exit 1
fi
printf 'install ok installed'
EOF
cat >"$work/bin/id" <<'EOF'
#!/bin/sh
echo "$FAKE_UID"
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "$*" >>"$FAKE_DIR/apt-get"
echo "apt-get $1 speaking"
EOF
chmod +x "$work/bin/"*
export FAKE_DIR="$work" PATH="$work/bin:$PATH"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run UID MISSING COMMAND...: the command's stdout, stderr and exit code in
# $work/out, $work/err, $status.
run() {
    rm -f "$work/asked" "$work/apt-get"
    status=0
    FAKE_UID="$1" FAKE_MISSING="$2" "${@:3}" >"$work/out" 2>"$work/err" || status=$?
}

needs() { sh -c '. tools/needs.sh; need_packages "$@"; echo done' needs "$@"; }
cd "$root"

# Not root, two of four missing.
run 1000 "libb libd" needs liba libb libc libd
expected="Missing Debian packages: libb libd; install them as root with: su -c 'apt-get install libb libd' (or: sudo apt-get install libb libd)"
[[ $status -eq 1 ]] || fail "not root, packages missing: exit code $status, not 1"
[[ "$(cat "$work/err")" == "$expected" ]] || fail "not root: said '$(cat "$work/err")', not '$expected'"
[[ ! -s "$work/out" && ! -e "$work/apt-get" ]] || fail "not root: went on or called apt-get"

# Not root, nothing missing.
run 1000 "" needs liba libb
[[ $status -eq 0 && "$(cat "$work/out")" == done && ! -s "$work/err" ]] ||
    fail "nothing missing: exit code $status, said '$(cat "$work/out" "$work/err")'"

# Root, two missing: one update and one install of both, apt-get's output shown.
run 0 "libb libd" needs liba libb libc libd
[[ $status -eq 0 ]] || fail "root: exit code $status"
[[ "$(cat "$work/apt-get" 2>/dev/null)" == $'update\ninstall -y libb libd' ]] ||
    fail "root: apt-get called as '$(cat "$work/apt-get" 2>/dev/null)'"
grep -q "apt-get install speaking" "$work/out" || fail "root: apt-get's output hidden"
[[ "$(tail -n 1 "$work/out")" == done ]] || fail "root: did not go on after installing"

# The two commands of the README, not root, nothing installed: each stops at
# once with one line that names every package it asked about.
for script in tools/run-sample tools/run-tests; do
    run 1000 all "$script"
    asked="$(tr '\n' ' ' <"$work/asked" | sed 's/ $//')"
    [[ $status -eq 1 ]] || fail "$script: exit code $status, not 1"
    [[ "$(wc -l <"$work/err")" -eq 1 ]] || fail "$script: $(wc -l <"$work/err") lines, not one"
    grep -qF "Missing Debian packages: $asked;" "$work/err" &&
        grep -qF "su -c 'apt-get install $asked'" "$work/err" ||
        fail "$script: asked about '$asked', said '$(cat "$work/err")'"
done

exit $((failures > 0))

# Sourced by the build and test scripts: makes sure the Debian packages they
# need are there. As root the missing ones are installed with apt-get, which
# shows its download as it goes; anyone else gets one line naming every
# missing package and the command that installs them.

package_present() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

need_packages() {
    missing=""
    for package in "$@"; do
        package_present "$package" || missing="$missing $package"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing the missing Debian packages:$missing"
        apt-get update
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
        return 0
    fi
    # A minimal Debian has su but no sudo; where sudo is set up, either works.
    # shellcheck disable=SC2086
    set -- $missing
    if [ $# -eq 1 ]; then what="package:$missing; install it"; else what="packages:$missing; install them"; fi
    echo "Missing Debian $what as root with:" \
        "su -c 'apt-get install$missing' (or: sudo apt-get install$missing)" >&2
    exit 1
}

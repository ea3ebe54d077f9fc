# Sourced by the build and test scripts: makes sure the Debian packages they
# need are there. As root the missing ones are installed with apt-get; anyone
# else gets one line naming the missing package.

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
        echo "Installing:$missing"
        apt-get update -qq >/dev/null
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
        return 0
    fi
    for package in $missing; do
        echo "Missing Debian package: $package (install it with: sudo apt-get install $package)" >&2
        exit 1
    done
}

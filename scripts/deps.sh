# Sourced by scripts/run and scripts/test: installs the Debian packages that are
# missing, and nothing when all are there, so both commands can be run again and again.

# libloc-database: the location data the program reads at run time.
corvane_build_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev
                        libcurl4-openssl-dev libcap2-bin libpcre2-dev libloc-dev libloc-database)

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

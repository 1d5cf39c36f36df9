# Sourced by scripts/run and scripts/test: installs the Debian packages that are
# missing, and nothing when all are there, so both commands can be run again and again.

# libloc-database: the location data the program reads at run time. lld: a faster linker (the build uses
# it when it is there).
corvane_build_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev
                        libcurl4-openssl-dev libssl-dev libcap2-bin libpcre2-dev libloc-dev libloc-database lld)

# The stream listener's tests send over TLS with rsyslog's OpenSSL driver (it brings rsyslog).
corvane_stream_test_packages=(rsyslog-openssl)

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

# The forwarding's TLS (OpenSSL 3).
corvane_build_packages+=(libssl-dev)

# Real syslog receivers for the end-to-end forwarding tests (tests/peers): rsyslog
# and its GnuTLS driver as packages, and the libraries syslog-ng needs; syslog-ng
# itself conflicts with rsyslog as a package, so its package is unpacked into
# corvane_peers_dir instead (the tests look for it there).
corvane_peer_packages=(rsyslog rsyslog-gnutls libivykis0 libnet1 libjson-c5 libpcre3 libwrap0)
corvane_peers_dir=${CORVANE_PEERS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-peers}

ensure_peer_receivers() {
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # The receivers run only inside the tests: their services must not start on
    # install. A policy put in place here goes again afterwards.
    local policy=/usr/sbin/policy-rc.d placed=
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
        "${sudo[@]}" chmod 755 "$policy"
        placed=yes
    fi
    local status=0
    ensure_packages "${corvane_peer_packages[@]}" || status=$?
    [ -z "$placed" ] || "${sudo[@]}" rm -f "$policy"
    [ "$status" -eq 0 ] || return "$status"

    local syslog_ng="$corvane_peers_dir/syslog-ng"
    [ -x "$syslog_ng/usr/sbin/syslog-ng" ] && return 0
    echo "Unpacking syslog-ng into $syslog_ng"
    local download
    download=$(mktemp -d)
    chmod 755 "$download" # apt's download user writes there
    if ! (cd "$download" && apt-get download -qq syslog-ng-core 2>/dev/null); then
        "${sudo[@]}" apt-get update -qq
        (cd "$download" && apt-get download -qq syslog-ng-core) || { rm -rf "$download"; return 1; }
    fi
    mkdir -p "$syslog_ng"
    dpkg-deb -x "$download"/syslog-ng-core_*.deb "$syslog_ng"
    rm -rf "$download"
}

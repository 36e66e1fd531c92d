# Sourced by the scripts: installs the Debian packages that are missing.
# apt-get runs only when something is absent, so a second run costs nothing.
tm8215c_install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What the build and the test suite need.
TM8215C_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    qtbase5-dev libqt5serialport5-dev libqt5charts5-dev
    qttranslations5-l10n
    libmodbus-dev
    libtomlplusplus-dev
    python3 python3-openpyxl
    poppler-utils fonts-noto-cjk
    libxlsxwriter-dev
    mbpoll libqt5serialbus5-dev
    libmicrohttpd-dev prometheus
    libmosquitto-dev mosquitto python3-paho-mqtt openssl
    chromium
    clang libclang-rt-14-dev
    lintian help2man dpkg-dev systemd
)

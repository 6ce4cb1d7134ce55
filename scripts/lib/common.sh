# Shared by scripts/run and scripts/test: the Debian packages the project needs
# and the one configure-and-build step.

TARNWICK_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev qcoro-qt6-dev libsimdjson-dev libxcb1-dev
  libsndfile1-dev libsoxr-dev librtaudio-dev librtmidi-dev libjack-jackd2-dev
  jackd2 pulseaudio pulseaudio-utils xvfb xauth ccache
  desktop-file-utils appstream
  openbox xdotool x11-utils imagemagick python3 qt6ct
)

# Installs what is missing, in one apt call (jackd2 asks a question otherwise,
# and naming libjack-jackd2-dev beside RtAudio keeps apt from picking JACK1).
install_missing_packages() {
  local missing=()
  local pkg
  for pkg in "${TARNWICK_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends \
    "${missing[@]}" libjack-jackd2-dev
}

# Compiles through ccache when it is there and TARNWICK_NO_CCACHE is not set.
# The base directory is the checkout, so a clone in another folder hits the
# same cache entries; the size holds a few builds of the project.
# Every build compiles with warnings as errors, and with the same flags
# whatever else it builds, so the run build's objects after a test build (and
# the other way round) come from the cache.
# configure_and_build <build dir> [extra cmake arguments...]
configure_and_build() {
  local dir="$1"
  shift
  local launcher="-UCMAKE_CXX_COMPILER_LAUNCHER"
  if [ -z "${TARNWICK_NO_CCACHE:-}" ] && command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$TARNWICK_ROOT"
    export CCACHE_NOHASHDIR=1
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  fi
  cmake -S "$TARNWICK_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON "$launcher" "$@"
  cmake --build "$dir" --parallel "${TARNWICK_JOBS:-$(nproc)}"
}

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

# Starts a private X display with a window manager for the end-to-end test,
# as users have one (focus, activation, title bars), and exports its name in
# TARNWICK_E2E_DISPLAY. Appends the process ids to the array named by $1.
# start_test_display <pid array name> <log folder>
start_test_display() {
  local -n pids="$1"
  local logs="$2"
  local fd_file="$logs/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fd_file" >"$logs/xvfb.log" 2>&1 &
  pids+=($!)
  local display=""
  for _ in $(seq 1 100); do
    display="$(cat "$fd_file" 2>/dev/null || true)"
    [ -n "$display" ] && break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    echo "The X test display did not start:" >&2
    cat "$logs/xvfb.log" >&2
    return 1
  fi
  export TARNWICK_E2E_DISPLAY=":$display"
  DISPLAY="$TARNWICK_E2E_DISPLAY" openbox --sm-disable >"$logs/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    DISPLAY="$TARNWICK_E2E_DISPLAY" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    sleep 0.1
  done
  echo "The window manager did not start on the test display:" >&2
  cat "$logs/openbox.log" >&2
  return 1
}

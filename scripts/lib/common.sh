# Shared by scripts/run and scripts/test: the Debian packages the project needs
# and the one configure-and-build step.

TARNWICK_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev qcoro-qt6-dev libsimdjson-dev
  libsndfile1-dev libsoxr-dev librtaudio-dev librtmidi-dev libjack-jackd2-dev
  jackd2 pulseaudio pulseaudio-utils xvfb xauth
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

# configure_and_build <build dir> [extra cmake arguments...]
configure_and_build() {
  local dir="$1"
  shift
  cmake -S "$TARNWICK_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}

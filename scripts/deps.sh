# Sourced by the other scripts: makes sure Debian packages are installed.
#
#   need PACKAGE TEST...   adds PACKAGE to the list when the shell test
#                          (e.g. "command -v cmake") fails
#   install_needed         installs the list with apt-get when running as
#                          root on a Debian-like system, else says what to
#                          install and stops
missing_packages=()

need() {
  local pkg=$1
  shift
  if ! eval "$*" >/dev/null 2>&1; then
    missing_packages+=("$pkg")
  fi
}

install_needed() {
  if [ ${#missing_packages[@]} -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing: ${missing_packages[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing_packages[@]}" </dev/null
    missing_packages=()
  else
    echo "Missing packages: ${missing_packages[*]}" >&2
    echo "Install them first, e.g.: sudo apt-get install ${missing_packages[*]}" >&2
    exit 1
  fi
}

njobs() { nproc 2>/dev/null || echo 4; }

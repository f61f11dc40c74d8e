#!/usr/bin/env bash
# Installs the Debian packages VANTRELL needs to build, test, measure and fuzz.
# Idempotent: does nothing when everything is there. As root it installs what
# is missing; otherwise it lists the missing packages and fails.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config python3
  # the device server's sound card output
  libasound2-dev
  # tests, benchmarks, fuzzing
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # xmllint, which reads the files vantrell-xml writes in the tests
  libxml2-utils
  # peers the benchmarks measure against
  libpugixml-dev libtinyxml2-dev librapidxml-dev libxml2-dev libexpat1-dev
  # real documents the XML benchmarks read: MIME types, ISO code lists, keyboard rules
  shared-mime-info iso-codes xkb-data
  # the HTML 4.01 entity sets the named-reference table is generated from
  w3c-sgml-lib
  # the Debian packages' dependencies and the device server's service units
  dpkg-dev systemd
  # the Windows cross build and Wine to run its tests
  g++-mingw-w64-x86-64 wine64 wine
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi
if ((EUID != 0)); then
  echo "setup: missing Debian packages: ${missing[*]}" >&2
  echo "setup: install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"

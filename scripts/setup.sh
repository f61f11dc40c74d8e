#!/usr/bin/env bash
# Installs the Debian packages VANTRELL needs. Without options: what the demo and the
# tests need on Linux (scripts/demo.sh and scripts/test.sh call it so). Each option adds
# the packages of one more kind of work:
#
#   --bench      benchmarks, the peer libraries they measure against and their documents
#   --fuzz       the fuzz targets (clang and libFuzzer)
#   --packaging  the Debian packages, the service units' verifier, the manual pages' check
#   --windows    the Windows cross build and Wine to run its tests (about 1.3 GB)
#   --tables     regenerating the generated tables (scripts/gen_*.py)
#   --format     formatting the sources (scripts/format.sh)
#   --all        all of them
#
# Idempotent: does nothing when everything is there. As root it installs what is missing;
# otherwise it lists the missing packages and fails.
set -euo pipefail

usage="usage: scripts/setup.sh [--bench] [--fuzz] [--packaging] [--windows] [--tables] [--format] [--all]"

declare -A groups=(
  [base]="cmake ninja-build g++ pkg-config googletest libgtest-dev libgmock-dev
          libasound2-dev libxml2-utils systemd"
  [bench]="libbenchmark-dev libpugixml-dev libtinyxml2-dev librapidxml-dev libxml2-dev
           libexpat1-dev shared-mime-info iso-codes xkb-data"
  [fuzz]="clang libclang-rt-14-dev"
  [packaging]="dpkg-dev systemd man-db"
  [windows]="g++-mingw-w64-x86-64 wine64 wine"
  [tables]="python3 w3c-sgml-lib"
  [format]="clang-format-14"
)

wanted=(base)
for option in "$@"; do
  case "$option" in
    --bench | --fuzz | --packaging | --windows | --tables | --format) wanted+=("${option#--}") ;;
    --all) wanted+=(bench fuzz packaging windows tables format) ;;
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    *)
      echo "setup: unknown option $option ($usage)" >&2
      exit 2
      ;;
  esac
done

missing=()
for group in "${wanted[@]}"; do
  for package in ${groups[$group]}; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
  done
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

# Sourced by the seed scripts whose target starts the machine for its seeds.
# have_test_roms TESTDATA WHAT: true when TESTDATA holds the test ROMs;
# otherwise says on standard error that WHAT is left out, and is false.
have_test_roms() {
  if [ -d "$1/roms/C64" ]; then
    return 0
  fi
  echo "$(basename "$0"): no test ROMs in $1/roms: $2 left out" >&2
  return 1
}

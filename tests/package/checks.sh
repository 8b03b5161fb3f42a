# shellcheck shell=bash
# The checks of the package tests (sourced by bash scripts): each check is one TAP line, with
# the output of its command below it when it fails.
# The sourcing script sets $log to a file for that output.
# shellcheck disable=SC2154

passed=0
failed=0
# check DESCRIPTION COMMAND...
check() {
  local description=$1
  shift
  if "$@" >"$log" 2>&1; then
    echo "ok - $description"
    passed=$((passed + 1))
  else
    echo "not ok - $description"
    sed 's/^/#   /' "$log"
    failed=$((failed + 1))
  fi
}

expect_equal() {
  if [ "$1" != "$2" ]; then
    printf 'expected: %s\n  actual: %s\n' "$2" "$1"
    return 1
  fi
}

# summary NAME: the TAP plan and a summary line; fails when a check failed.
summary() {
  echo "1..$((passed + failed))"
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# Steps with one line each: a header, the step's output in a log file unless it
# fails (then its tail and the log's path), and a closing line with every step's
# time. Sourced by scripts/run-example and scripts/test-all.
#
#   source scripts/lib/phases.sh
#   phases_init NAME            log files go to build/logs/NAME-<step>.log
#   phase "what it does" cmd...        output logged, shown only on failure
#   phase_shown "what it does" cmd...  output shown as it comes (a test suite, a run)
#   phases_done                 "NAME: every step passed (a 3 s, b 20 s)"

phases_name=""
phases_dir=""
phases_times=()
phases_count=0

phases_init() {
  phases_name="$1"
  phases_dir="$PWD/build/logs"
  mkdir -p "$phases_dir"
}

_phase_started() {
  phases_count=$((phases_count + 1))
  echo "== $phases_name [$phases_count] $1"
  _phase_start=$(date +%s)
}

_phase_finished() {
  phases_times+=("$1 $(($(date +%s) - _phase_start)) s")
}

_phase_log() {
  local slug
  slug=$(printf '%s' "$1" | tr -cs 'A-Za-z0-9' '-' | sed 's/^-*//; s/-*$//' | cut -c1-40)
  echo "$phases_dir/$phases_name-$phases_count-$slug.log"
}

phase() {
  local title="$1"
  shift
  _phase_started "$title"
  local log
  log=$(_phase_log "$title")
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  # Lines a step means for the user (such as each change to the machine's package
  # setup) begin with "==> " and are shown even when the rest is kept in the log.
  grep -a '^==> ' "$log" || true
  if [ "$status" -eq 0 ]; then
    _phase_finished "$title"
    return 0
  fi
  echo "$phases_name: '$title' failed (status $status); the end of its output:" >&2
  tail -n 30 "$log" >&2
  echo "$phases_name: the whole output is in $log" >&2
  exit "$status"
}

phase_shown() {
  local title="$1"
  shift
  _phase_started "$title"
  local status=0
  "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$phases_name: '$title' failed (status $status)" >&2
    exit "$status"
  fi
  _phase_finished "$title"
}

phases_done() {
  local joined="" t
  for t in "${phases_times[@]}"; do joined+="${joined:+, }$t"; done
  echo "$phases_name: every step passed ($joined)"
}

# Sourced by checks: one line a check, requests to the host, waiting, what a command said.

check() {  # WHAT COMMAND...: runs the command, then one line with what it said
  local what=$1 said
  shift
  said=$("$@" 2>&1 </dev/null)
  local status=$?
  said=$(printf '%s' "$said" | tr -s '\n\t ' ' ' | cut -c1-400)
  if [ "$status" -eq 0 ]; then
    echo "ok - $what${said:+: $said}"
  else
    echo "not ok - $what: ${said:-status $status}"
  fi
}

host() { echo "@@ $*" >/dev/console; }  # a request to the host, also from inside a check

not() { ! "$@"; }

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

within() {  # SECONDS COMMAND...: polls the command every 50 ms until it succeeds
  local end=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    (($(now_ms) < end)) || return 1
    sleep 0.05
  done
}

said_by() {  # COMMAND...: its output; on failure that and its status, and false
  local said status
  said=$("$@" 2>&1 </dev/null)
  status=$?
  echo "$said"
  [ "$status" -eq 0 ] || { echo "(status $status)"; return 1; }
}

shows() {  # PATTERN COMMAND...: the command succeeds and its output has a line matching PATTERN
  local pattern=$1 said
  shift
  said=$(said_by "$@") && grep -qE "$pattern" <<<"$said" || { echo "$said"; return 1; }
  grep -E "$pattern" <<<"$said" | head -n 1
}

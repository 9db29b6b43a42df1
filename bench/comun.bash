# Shared by the bench scripts (sourced): medians of repeated timings.
# median: the middle line of numbers on standard input.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# mide PREP CMD...: wall-clock seconds of CMD (its output dropped), median of RUNS runs;
# PREP runs before each. MIDE_DECIMALES digits after the point (3 by default).
mide() {
  local prep=$1; shift
  for _ in $(seq "$RUNS"); do
    eval "$prep"
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    awk "BEGIN {printf \"%.${MIDE_DECIMALES:-3}f\\n\", $t1 - $t0}"
  done | median
}

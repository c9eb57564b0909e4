#!/usr/bin/env bash
# Runs a command and says what it cost, for the timings in README.md:
#
#   scripts/measure.sh COMMAND [ARGUMENT...]
#
# Prints, after the command's own output, its wall time, the CPU time of
# everything it started and the 1-minute load average, sampled every 30 s
# while it ran. The CPU time is read from a cgroup of its own (cgroup v2, or
# v1's cpuacct), so it counts the processes that leave the command's tree
# too, wineserver and Wine's services; where no cgroup can be made (not
# root), it says so and leaves the figure out. Exit code: the command's.
set -u
[ $# -gt 0 ] || { echo "usage: measure.sh COMMAND [ARGUMENT...]" >&2; exit 2; }

# A cgroup of this run: its folder, the file that takes a process and the
# file and field that hold its CPU time (v2: microseconds, v1: nanoseconds).
group="" usage=""
if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
  group=/sys/fs/cgroup/measure-$$ usage=cpu.stat
elif [ -d /sys/fs/cgroup/cpuacct ]; then
  group=/sys/fs/cgroup/cpuacct/measure-$$ usage=cpuacct.usage
fi
[ -n "$group" ] && ! mkdir "$group" 2>/dev/null && group=

loads=$(mktemp)
(while :; do cut -d' ' -f1 /proc/loadavg >>"$loads"; sleep 30; done) &
sampler=$!
start=$(date +%s)
(
  [ -n "$group" ] && echo "$BASHPID" >"$group/cgroup.procs"
  exec "$@"
)
rc=$?
wall=$(($(date +%s) - start))
kill "$sampler"
wait "$sampler" 2>/dev/null

cpu="CPU time not measured (no cgroup could be made)"
if [ -n "$group" ]; then
  if [ "$usage" = cpu.stat ]; then
    seconds=$(($(sed -n 's/^usage_usec //p' "$group/cpu.stat") / 1000000))
  else
    seconds=$(($(cat "$group/cpuacct.usage") / 1000000000))
  fi
  cpu="CPU time $((seconds / 60)) min $((seconds % 60)) s"
  rmdir "$group" 2>/dev/null || cpu+=" (processes still run in $group)"
fi
echo "measure: exit code $rc, wall time $((wall / 60)) min $((wall % 60)) s, $cpu," \
  "1-minute load average $(sort -n "$loads" | awk '{ v[NR] = $1; s += $1 }
    END { if (NR) printf "%s to %s, mean %.1f (%d samples)", v[1], v[NR], s / NR, NR; else printf "not sampled" }')"
rm -f "$loads"
exit "$rc"

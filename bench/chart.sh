#!/usr/bin/env bash
# Draws the goals of a benchmark run as a chart (SVG, with gnuplot): one bar
# per goal, the measured ratio (the first participant's time over the
# other's), and its goal as a mark; green where it is met, red where missed.
#   bench/chart.sh RESULTS.csv OUT.svg
# tools/dev.sh bench runs it after the table (build/release/bench/results.svg);
# the README's chart is redrawn from such a run with
#   bench/chart.sh build/release/bench/results.csv docs/bench.svg
set -euo pipefail
csv=$1
svg=$2
data=$(mktemp)
trap 'rm -f "$data"' EXIT
# kind,workload,participant,against,value,unit,goal,verdict; names carry no commas.
awk -F, 'NR > 1 && $1 == "goal" {
    gsub(/"/, "")
    # The C interface is "C", the C++ face "C++".
    for (i = 3; i <= 4; ++i) {
        if ($i ~ /^dizarev C\+\+/) sub(/^dizarev /, "", $i)
        else sub(/^dizarev/, "C", $i)
    }
    printf "%s: %s / %s\t%s\t%s\t%d\n", $2, $3, $4, $5, $7, ($8 == "met")
}' "$csv" >"$data"
if [[ ! -s $data ]]; then
    echo "chart.sh: no goals in $csv (a filtered run?): no chart" >&2
    exit 0
fi
count=$(wc -l <"$data")
# Bars lie across, one a line, the first goal on top; the ratio axis is
# logarithmic, so that 0.5 and 2 stand as far from 1.
gnuplot <<GNUPLOT
set terminal svg size 980,$((120 + 22 * count)) dynamic font "sans,11" background "white"
set output "$svg"
set datafile separator "\t"
set title "dizarev benchmark goals: time ratios of one run (met: the bar ends left of its mark)"
set xlabel "time ratio, the first participant over the other (log scale)"
set logscale x
set xrange [0.1:100]
set yrange [$count:-1]
set ytics nomirror font "sans,10"
set grid xtics
set lmargin 44
set style fill solid 0.8 noborder
set key outside bottom center horizontal
plot "$data" using (1):0 with lines dt 2 lc rgb "gray" notitle, \
     "" using (sqrt(\$2 * 0.1)):0:(0.1):(\$4 > 0 ? \$2 : 1/0):(\$0 - 0.35):(\$0 + 0.35):ytic(1) \
         with boxxyerror lc rgb "#3a9b48" title "met", \
     "" using (sqrt(\$2 * 0.1)):0:(0.1):(\$4 > 0 ? 1/0 : \$2):(\$0 - 0.35):(\$0 + 0.35) \
         with boxxyerror lc rgb "#c8413b" title "missed", \
     "" using 3:0:(\$3 / 1.012):(\$3 * 1.012):(\$0 - 0.45):(\$0 + 0.45) with boxxyerror lc rgb "black" title "goal"
GNUPLOT
echo "The goals as a chart: $svg"

#!/usr/bin/env bash
# A merge re-run against the first load, on one private MariaDB server: the
# CSV file of bench/server.sh (ROWS rows, a unique id in its first column)
# appended by MORVANTE (--mode=3) into a table keyed on id that holds
#   (f)   no row (the first load),
#   (one) the rows of 1% of the keys (every 100th id),
#   (all) the rows of every key.
# Each run's rows, and its count of rows skipped for their keys, are
# checked. Prints the wall time of each and the ratios one/f and all/f.
# Targets: one/f at most 1.5, all/f at most 2.
#   bench/merge.sh [ROWS]      (default: 200000)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ROWS="${1:-200000}"
BENCH_NAME=merge
. "$ROOT/bench/server_lib.sh"
generate_csv "$ROWS" "$WORK/in.csv"

run=(--from_csv --src="$WORK/in.csv" --csv_delim=2 --extr_fn --tab_name=bench
     --host="$RVL_MYSQL_HOST" --port="$RVL_MYSQL_PORT" --user="$RVL_MYSQL_USER" --pswd="$RVL_MYSQL_PASSWORD")

# The table as MORVANTE makes it of the file, keyed on id, empty: the model
# of the three destinations.
"$PROGRAM" "${run[@]}" --silent --mode=0 --dest=merge_model
client -e "ALTER TABLE merge_model.bench ADD PRIMARY KEY (id)"
for db in merge_f merge_one merge_all; do
    client -e "CREATE DATABASE $db; CREATE TABLE $db.bench LIKE merge_model.bench"
done
client -e "INSERT INTO merge_one.bench SELECT * FROM merge_model.bench WHERE id % 100 = 0;
           INSERT INTO merge_all.bench SELECT * FROM merge_model.bench"

# A count as the console writes it, its thousands grouped with commas.
grouped() {
    echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'
}

# Appends into database $1 and checks what it reports and holds; prints the
# wall time.
merge() {
    local db=$1 skipped=$2 wall n
    /usr/bin/time -f "%e" -o "$WORK/time" "$PROGRAM" "${run[@]}" --mode=3 --dest="$db" > "$WORK/$db.out" 2>&1 || {
        cat "$WORK/$db.out" >&2; exit 1; }
    wall=$(cat "$WORK/time")
    n=$(client -N -e "SELECT COUNT(*) FROM $db.bench")
    [ "$n" = "$ROWS" ] || { echo "$db holds $n rows, not $ROWS" >&2; exit 1; }
    if [ "$skipped" != 0 ]; then
        # The console groups the thousands of its counts: 2,000.
        grep -q "bench: $(grouped "$skipped") rows were skipped because their keys were already in the table" "$WORK/$db.out" || {
            echo "$db: not $skipped rows skipped:" >&2; cat "$WORK/$db.out" >&2; exit 1; }
    fi
    echo "$wall"
}
f=$(merge merge_f 0)
one=$(merge merge_one $((ROWS / 100)))
all=$(merge merge_all "$ROWS")
awk -v r="$ROWS" -v f="$f" -v one="$one" -v all="$all" 'BEGIN {
    printf "%-44s %8s %12s\n", "run", "wall s", "rows/s";
    printf "%-44s %8.2f %12.0f\n", "(f) first load into the keyed table", f, r / f;
    printf "%-44s %8.2f %12.0f\n", "(one) merge, 1% of the keys there", one, r / one;
    printf "%-44s %8.2f %12.0f\n", "(all) merge, every key there", all, r / all;
    printf "one/f = %.2f (target <= 1.5)   all/f = %.2f (target <= 2)\n", one / f, all / f
}'

# Shell functions for the docs tests that run njdeck on examples/materials.txt; source it.

# Runs njdeck (a path, or a name found on PATH) on a material list in a new folder, which
# must then hold the example list's decks: nothing on standard output or standard error and
# exit status 0.
run_materials() {
    njdeck=$1 materials=$2 folder=$3
    mkdir "$folder"
    status=0
    (cd "$folder" && "$njdeck" <"$materials" >"$folder.stdout" 2>"$folder.stderr") || status=$?
    [ "$status" -eq 0 ] || { echo "exit status $status"; cat "$folder.stderr"; return 1; }
    [ ! -s "$folder.stdout" ] || { echo "standard output is not empty"; return 1; }
    [ ! -s "$folder.stderr" ] || { echo "standard error is not empty:"; cat "$folder.stderr"; return 1; }
    check_decks "$folder"
}

# The folder holds one complete deck per material of examples/materials.txt and no other
# file: CR LF lines ending in stop; the beryllium deck has its three lines.
check_decks() {
    folder=$1
    printf '%s.nji\n' 125 128 1325 2631 4025 425 525 600 825 9228 9237 9437 \
        | LC_ALL=C sort >"$folder.want"
    (cd "$folder" && ls -A) | LC_ALL=C sort >"$folder.got"
    diff -u "$folder.want" "$folder.got" || { echo "the decks differ from one per material"; return 1; }
    for deck in "$folder"/*.nji; do
        [ "$(tail -c 6 "$deck" | od -An -c | tr -s ' ')" = " s t o p \r \n" ] \
            || { echo "$deck does not end with stop and CR LF"; return 1; }
    done
    grep -q '^8 -890/' "$folder/425.nji" || { echo "425.nji lacks the beryllium lines"; return 1; }
    if grep -q '^8 -890/' "$folder/9228.nji"; then
        echo "9228.nji has the beryllium lines"; return 1
    fi
    # 2631 is 26-Fe-56 from JEFF-3.0: the source tag alone does not bring the beryllium lines.
    grep -q "^6/$(printf '\r')\$" "$folder/2631.nji" || { echo "2631.nji lacks the line 6/"; return 1; }
    if grep -q '^8 -890/' "$folder/2631.nji"; then
        echo "2631.nji has the beryllium lines"; return 1
    fi
}

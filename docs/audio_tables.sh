#!/usr/bin/env bash
# Prints the tables of docs/audio_guide.md from the measurements that
# docs/measure_audio.sh wrote.
#
#   docs/audio_tables.sh [docs/audio_measurements.tsv]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
measurements="${1:-$root/docs/audio_measurements.tsv}"

# The rows each kind's table shows, in order; the sweep's best is added.
shown='none|dither|compand|low-pass 3000|low-pass 1000|gain -6|gain -12|gain -18|gain -24|low-pass 1000, gain -21|low-pass 1000, compand, gain -18|low-pass 1000, gain -18, dither|speech recipe|music recipe|effect recipe'

LC_ALL=C awk -F'\t' -v shown="$shown" '
NR == 1 { next }
{
    key = $2 SUBSEP $3 SUBSEP $4
    snr[key] += $5; overload[key] += $6; count[key]++
    kinds[$2] = 1; rates[$3] = 1; recipes[$4] = 1
    if ($4 == "none" || $4 == $2 " recipe") {
        one[$1 SUBSEP $3 SUBSEP $4] = sprintf("%.1f / %.1f", $5, $6)
        kind_of[$1] = $2; names[$1] = 1
    }
}
function cell(key) { return sprintf("%.1f / %.1f", snr[key] / count[key], overload[key] / count[key]) }
END {
    nrates = 0
    for (r in rates) rate_list[++nrates] = r + 0
    for (i = 1; i <= nrates; i++) for (j = i + 1; j <= nrates; j++)
        if (rate_list[j] < rate_list[i]) { t = rate_list[i]; rate_list[i] = rate_list[j]; rate_list[j] = t }
    nshown = split(shown, row, "|")
    split("speech music effect", kind_list, " ")
    for (k = 1; k <= 3; k++) {
        kind = kind_list[k]
        n = 0
        for (name in kind_of) if (kind_of[name] == kind) n++
        printf "\n**%s** (%d recordings): SNR in dB / overload in %%, mean over the recordings\n\n", kind, n
        header = "| chain before DMPACK |"; rule = "|---|"
        for (i = 1; i <= nrates; i++) { header = header " " rate_list[i] " Hz |"; rule = rule "---|" }
        print header; print rule
        for (s = 1; s <= nshown; s++) {
            line = "| " row[s] " |"
            for (i = 1; i <= nrates; i++) line = line " " cell(kind SUBSEP rate_list[i] SUBSEP row[s]) " |"
            print line
        }
        line = "| best of the sweep |"
        for (i = 1; i <= nrates; i++) {
            best = ""
            for (recipe in recipes) {
                key = kind SUBSEP rate_list[i] SUBSEP recipe
                if (!(key in count)) continue
                mean = snr[key] / count[key]
                if (best == "" || mean > best_snr) { best = recipe; best_snr = mean }
            }
            line = line " " best ": " cell(kind SUBSEP rate_list[i] SUBSEP best) " |"
        }
        print line
    }
    printf "\n**Each recording**: SNR in dB / overload in %%, untreated and with the recipe of its kind\n\n"
    header = "| recording | kind |"; rule = "|---|---|"
    for (i = 1; i <= nrates; i++) { header = header " " rate_list[i] " Hz untreated | recipe |"; rule = rule "---|---|" }
    print header; print rule
    for (k = 1; k <= 3; k++) {
        kind = kind_list[k]
        recipe = kind " recipe"
        nnames = 0
        for (name in kind_of) if (kind_of[name] == kind) name_list[++nnames] = name
        for (i = 1; i <= nnames; i++) for (j = i + 1; j <= nnames; j++)
            if (name_list[j] < name_list[i]) { t = name_list[i]; name_list[i] = name_list[j]; name_list[j] = t }
        for (j = 1; j <= nnames; j++) {
            line = "| " name_list[j] " | " kind " |"
            for (i = 1; i <= nrates; i++)
                line = line " " one[name_list[j] SUBSEP rate_list[i] SUBSEP "none"] " | " one[name_list[j] SUBSEP rate_list[i] SUBSEP recipe] " |"
            print line
        }
    }
}' "$measurements"

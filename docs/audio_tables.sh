#!/usr/bin/env bash
# Prints the tables of docs/audio_guide.md from the measurements that
# docs/measure_audio.sh wrote.
#
#   docs/audio_tables.sh [docs/audio_measurements.tsv]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
measurements="${1:-$root/docs/audio_measurements.tsv}"

# The rows each kind's table of DMPACK shows, in order (search is dmenc's
# with DMPACK's rule); the sweep's best is added. Then the rows of DMBEST
# beside DMPACK. Each encoder of dmenc goes with the program of its rule:
# pack with DMPACK, recording (least squares) with DMBEST.
shown='none|dither|compand|low-pass 3000|low-pass 1000|gain -6|gain -12|gain -18|gain -24|low-pass 1000, gain -21|low-pass 1000, compand, gain -18|low-pass 1000, gain -18, dither|speech recipe|music recipe|effect recipe|search'
beside='none|gain -6|gain -12|gain -18|gain -24|recipe|search'

LC_ALL=C awk -F'\t' -v shown="$shown" -v beside="$beside" '
NR == 1 { next }
{
    name = $1; set = $2; kind = $3; rate = $4; encoder = $5; recipe = $6
    if (recipe == kind " recipe") recipe = "recipe"
    # Means over the guide kind by kind, as DMPACK tables name the recipes
    # in full; the others by set too.
    key = set SUBSEP kind SUBSEP rate SUBSEP encoder SUBSEP $6
    snr[key] += $7; overload[key] += $8; count[key]++
    if ($6 == kind " recipe") {
        key = set SUBSEP kind SUBSEP rate SUBSEP encoder SUBSEP "recipe"
        snr[key] += $7; overload[key] += $8; count[key]++
    }
    rates[rate] = 1
    if (encoder == "DMPACK" || encoder == "DMBEST") recipes[$6] = 1
    kind_of[name] = kind; set_of[name] = set
    run = name SUBSEP rate SUBSEP encoder SUBSEP recipe
    one_snr[run] = $7; one_overload[run] = $8; found[run] = $9
}
function cell(key) { return sprintf("%.1f / %.1f", snr[key] / count[key], overload[key] / count[key]) }
function mean(key) { return key in count ? sprintf("%.1f", snr[key] / count[key]) : "-" }
function sorted_names(set, kind, list,    n, name, i, j, t) {
    n = 0
    for (name in kind_of) if (kind_of[name] == kind && set_of[name] == set) list[++n] = name
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
        if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
    return n
}
function rate_header(first, rules,    i) {
    header = first; rule = rules
    for (i = 1; i <= nrates; i++) { header = header " " rate_list[i] " Hz |"; rule = rule "---|" }
    print header; print rule
}
END {
    nrates = 0
    for (r in rates) rate_list[++nrates] = r + 0
    for (i = 1; i <= nrates; i++) for (j = i + 1; j <= nrates; j++)
        if (rate_list[j] < rate_list[i]) { t = rate_list[i]; rate_list[i] = rate_list[j]; rate_list[j] = t }
    nshown = split(shown, row, "|")
    nbeside = split(beside, beside_row, "|")
    split("speech music effect", kind_list, " ")
    split("guide new", set_list, " ")
    split("DMPACK DMBEST", program, " ")
    split("pack recording", dmenc, " ")
    printf "\n**Untreated, the recipe and the search**: SNR in dB / overload in %%, mean over the guide\047s recordings of each kind; untreated and search by dmenc, the recipe by sox and the program of the same rule\n\n"
    rate_header("| |", "|---|")
    for (k = 1; k <= 3; k++) for (e = 1; e <= 2; e++) for (t = 1; t <= 3; t++) {
        encoder = t == 2 ? program[e] : dmenc[e]; recipe = t == 1 ? "none" : t == 2 ? "recipe" : "search"
        line = "| " kind_list[k] ", " (t == 1 ? "untreated" : recipe) ", " (t == 2 ? "" : "dmenc --encoder=") encoder " |"
        for (i = 1; i <= nrates; i++) {
            c = cell("guide" SUBSEP kind_list[k] SUBSEP rate_list[i] SUBSEP encoder SUBSEP recipe)
            line = line " " (t == 1 ? c : "**" c "**") " |"
        }
        print line
    }
    for (k = 1; k <= 3; k++) {
        kind = kind_list[k]
        n = sorted_names("guide", kind, names)
        printf "\n**%s** (%d recordings): SNR in dB / overload in %%, mean over the recordings\n\n", kind, n
        rate_header("| chain before DMPACK |", "|---|")
        for (s = 1; s <= nshown; s++) {
            line = "| " row[s] " |"
            encoder = row[s] == "search" ? "pack" : "DMPACK"
            for (i = 1; i <= nrates; i++) line = line " " cell("guide" SUBSEP kind SUBSEP rate_list[i] SUBSEP encoder SUBSEP row[s]) " |"
            print line
        }
        line = "| best of the sweep |"
        for (i = 1; i <= nrates; i++) {
            best = ""
            for (recipe in recipes) {
                key = "guide" SUBSEP kind SUBSEP rate_list[i] SUBSEP "DMPACK" SUBSEP recipe
                if (!(key in count)) continue
                m = snr[key] / count[key]
                if (best == "" || m > best_snr) { best = recipe; best_snr = m }
            }
            line = line " " best ": " cell("guide" SUBSEP kind SUBSEP rate_list[i] SUBSEP "DMPACK" SUBSEP best) " |"
        }
        print line
    }

    printf "\n**Each recording**: SNR in dB / overload in %%, untreated and with the recipe of its kind, through DMPACK\n\n"
    header = "| recording | kind |"; rule = "|---|---|"
    for (i = 1; i <= nrates; i++) { header = header " " rate_list[i] " Hz untreated | recipe |"; rule = rule "---|---|" }
    print header; print rule
    for (k = 1; k <= 3; k++) {
        n = sorted_names("guide", kind_list[k], names)
        for (j = 1; j <= n; j++) {
            line = "| " names[j] " | " kind_list[k] " |"
            for (i = 1; i <= nrates; i++) {
                base = names[j] SUBSEP rate_list[i] SUBSEP "DMPACK" SUBSEP
                line = line sprintf(" %.1f / %.1f | %.1f / %.1f |", one_snr[base "none"], one_overload[base "none"],
                                    one_snr[base "recipe"], one_overload[base "recipe"])
            }
            print line
        }
    }

    printf "\n**DMBEST beside DMPACK**, on the same recordings: SNR in dB through DMPACK / through DMBEST (search: dmenc --encoder=pack / recording), mean over the recordings of each kind\n\n"
    rate_header("| kind | chain |", "|---|---|")
    for (k = 1; k <= 3; k++) {
        for (s = 1; s <= nbeside; s++) {
            line = "| " kind_list[k] " | " beside_row[s] " |"
            for (i = 1; i <= nrates; i++) {
                base = "guide" SUBSEP kind_list[k] SUBSEP rate_list[i] SUBSEP
                search = beside_row[s] == "search"
                line = line " " mean(base (search ? "pack" : "DMPACK") SUBSEP beside_row[s]) " / " \
                       mean(base (search ? "recording" : "DMBEST") SUBSEP beside_row[s]) " |"
            }
            print line
        }
    }

    printf "\n**The gain search beside the fixed rule**: SNR in dB untreated / with the recipe of the kind / with the gain the search finds, mean over the recordings (untreated and search by dmenc, the recipe by sox and the program of the same rule); then the runs in which the recipe did worse than doing nothing\n\n"
    header = "| recordings | encoder |"; rule = "|---|---|"
    for (i = 1; i <= nrates; i++) { header = header " " rate_list[i] " Hz |"; rule = rule "---|" }
    print header " recipe worse than none |"; print rule "---|"
    for (t = 1; t <= 2; t++) for (k = 1; k <= 3; k++) for (e = 1; e <= 2; e++) {
        set = set_list[t]; kind = kind_list[k]
        n = sorted_names(set, kind, names)
        line = "| " (set == "guide" ? "the guide" "\047" "s" : "new") " " kind " (" n ") | " dmenc[e] ", " program[e] " |"
        worse = 0
        for (i = 1; i <= nrates; i++) {
            base = set SUBSEP kind SUBSEP rate_list[i] SUBSEP
            line = line " " mean(base dmenc[e] SUBSEP "none") " / " mean(base program[e] SUBSEP "recipe") " / **" \
                   mean(base dmenc[e] SUBSEP "search") "** |"
            for (j = 1; j <= n; j++) {
                run = names[j] SUBSEP rate_list[i] SUBSEP
                if (one_snr[run program[e] SUBSEP "recipe"] + 0 < one_snr[run dmenc[e] SUBSEP "none"] + 0) worse++
            }
        }
        print line " " worse " of " n * nrates " |"
    }

    for (e = 1; e <= 2; e++) {
        printf "\n**Each recording, dmenc --encoder=%s and %s**: SNR in dB untreated / recipe / search, and the gain the search found (dB, or none)\n\n", dmenc[e], program[e]
        header = "| recording | set | kind |"; rule = "|---|---|---|"
        for (i = 1; i <= nrates; i++) { header = header " " rate_list[i] " Hz | gain |"; rule = rule "---|---|" }
        print header; print rule
        for (t = 1; t <= 2; t++) for (k = 1; k <= 3; k++) {
            n = sorted_names(set_list[t], kind_list[k], names)
            for (j = 1; j <= n; j++) {
                line = "| " names[j] " | " set_list[t] " | " kind_list[k] " |"
                for (i = 1; i <= nrates; i++) {
                    run = names[j] SUBSEP rate_list[i] SUBSEP
                    line = line sprintf(" %.1f / %.1f / %.1f | %s |", one_snr[run dmenc[e] SUBSEP "none"],
                                        one_snr[run program[e] SUBSEP "recipe"], one_snr[run dmenc[e] SUBSEP "search"],
                                        found[run dmenc[e] SUBSEP "search"])
                }
                print line
            }
        }
    }
}' "$measurements"

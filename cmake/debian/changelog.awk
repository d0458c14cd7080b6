# The Debian changelog from CHANGELOG.md (keep-a-changelog form), for
# cmake/Changelog.cmake; POSIX awk, so that mawk runs it too.
#   awk -v package=NAME -v maintainer='NAME <MAIL>' [-v release=FILE] \
#       -f changelog.awk CHANGELOG.md > changelog
# Each "## [X.Y.Z] - YYYY-MM-DD" becomes one entry dated that day, its
# "- " bullets (and their lines indented below them) its "  * " items,
# prefixed with the "### " subsection they stand under, since a Debian
# changelog has no subsections. "## [Unreleased]" and link references are
# left out. Anything else under a release is an error rather than text lost.
# With -v release=FILE, FILE gets the newest release's version and its
# entry's time in seconds since 1970 (for SOURCE_DATE_EPOCH), as CMake set()
# calls.

function fail(message) {
    printf "%s:%d: %s\n", FILENAME, FNR, message > "/dev/stderr"
    failed = 1
    exit 1
}

# Day of the week, 0 for Sunday (Sakamoto's method).
function weekday(y, m, d) {
    if (m < 3) y--
    return (y + int(y / 4) - int(y / 100) + int(y / 400) + substr("032503514624", m, 1) + d) % 7
}

# Days since 1970-01-01 (Hinnant's days_from_civil, for years from 1 on).
function days(y, m, d,    era, yoe, doy) {
    if (m <= 2) y--
    era = int(y / 400)
    yoe = y - era * 400
    doy = int((153 * (m > 2 ? m - 3 : m + 9) + 2) / 5) + d - 1
    return era * 146097 + yoe * 365 + int(yoe / 4) - int(yoe / 100) + doy - 719468
}

# The item gathered so far, as "  * " and continuation lines of at most 80
# columns; a word longer than a line stands alone.
function flush_item(    n, words, i, line, fresh) {
    if (item == "") return
    n = split(item, words, " ")
    line = "  *"
    fresh = 1
    for (i = 1; i <= n; i++) {
        if (!fresh && length(line) + 1 + length(words[i]) > 80) {
            print line
            line = "   "
        }
        line = line " " words[i]
        fresh = 0
    }
    print line
    items++
    item = ""
}

function close_release() {
    flush_item()
    if (version == "") return
    if (items == 0) fail("release " version " lists no change")
    print ""
    print " -- " maintainer "  " trailer
    version = ""
}

BEGIN {
    if (package == "" || maintainer == "") {
        print "changelog.awk: -v package=... and -v maintainer=... are needed" > "/dev/stderr"
        failed = 1
        exit 1
    }
    split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", month_names, " ")
    split("Sun Mon Tue Wed Thu Fri Sat", day_names, " ")
}

{ sub(/\r$/, "") }

/^## / {
    close_release()
    heading = substr($0, 4)
    if (tolower(heading) ~ /^\[?unreleased\]?[ \t]*$/) next
    if (heading !~ /^\[?[0-9][0-9A-Za-z.+~-]*\]? +- +[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9][ \t]*$/)
        fail("not a release heading (## [X.Y.Z] - YYYY-MM-DD): " $0)
    date = heading
    sub(/^.* - +/, "", date)
    sub(/[ \t]*$/, "", date)
    version = heading
    sub(/ +- +.*$/, "", version)
    gsub(/[][]/, "", version)
    y = date + 0
    m = substr(date, 6, 2) + 0
    d = substr(date, 9, 2) + 0
    if (m < 1 || m > 12 || d < 1 || d > 31) fail("no such date: " date)
    # Debian wants each entry later than the one below it: releases of one
    # day go at noon, a minute earlier each further down.
    if (releases > 0 && date > newer_date) fail("release " version " is dated after the release above it")
    minutes = 720 - same_day[date]++
    if (minutes < 0) fail("more releases on " date " than minutes before noon")
    newer_date = date
    trailer = sprintf("%s, %02d %s %04d %02d:%02d:00 +0000", day_names[weekday(y, m, d) + 1], d, month_names[m], y,
                      int(minutes / 60), minutes % 60)
    if (releases > 0) print ""
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    if (releases == 0 && release != "") {
        printf "set(KORVEX_RELEASE_VERSION \"%s\")\nset(KORVEX_RELEASE_EPOCH %.0f)\n", version, days(y, m, d) * 86400 + minutes * 60 > release
    }
    releases++
    items = 0
    section = ""
    next
}

# The title and the text above the first release, and what a skipped
# section holds.
version == "" { next }

/^\[[^]]+\]: / { next }

/^### / {
    flush_item()
    section = substr($0, 5)
    sub(/^[ \t]+/, "", section)
    sub(/[ \t]+$/, "", section)
    next
}

/^[-*] / {
    flush_item()
    item = (section != "" ? section ": " : "") substr($0, 3)
    next
}

/^  +[^ \t]/ && item != "" {
    item = item " " $0
    next
}

/^[ \t]*$/ {
    flush_item()
    next
}

{ fail("neither a heading, a bullet nor a bullet's continuation: " $0) }

END {
    if (failed) exit 1
    close_release()
    if (releases == 0) {
        print "changelog.awk: " FILENAME " names no release (## [X.Y.Z] - YYYY-MM-DD)" > "/dev/stderr"
        exit 1
    }
}

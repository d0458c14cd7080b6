#!/usr/bin/python3
"""tvhdict stats against translate-toolkit's pocount: the counts of
messages (translated, fuzzy, untranslated, all) and of source words (all,
translated) must be equal for every file.

    stats-vs-pocount.py TVHDICT FILE[=PO]...

FILE is a PO file, counted by both; FILE=PO is a dictionary, counted by
tvhdict and compared with pocount's counts of PO. Prints a line per
difference; exits 1 if there is any.
"""
import csv
import io
import json
import subprocess
import sys

FIELDS = {  # stats --json key: pocount --csv column
    "translated": "Translated Messages",
    "translated_words": "Translated Source Words",
    "fuzzy": "Fuzzy Messages",
    "untranslated": "Untranslated Messages",
    "entries": "Total Message",
    "source_words": "Total Source Words",
}


def main():
    tool, pairs = sys.argv[1], [arg.split("=", 1) if "=" in arg else [arg, arg] for arg in sys.argv[2:]]
    pos = sorted({po for _, po in pairs})
    ran = subprocess.run(["pocount", "--csv"] + pos, capture_output=True, text=True, check=True)
    rows = csv.reader(io.StringIO(ran.stdout), skipinitialspace=True)
    header = [name.strip() for name in next(rows)]
    theirs = {row[0]: dict(zip(header, (cell.strip() for cell in row))) for row in rows if row}
    ours = json.loads(subprocess.run([tool, "stats", "--json"] + [file for file, _ in pairs],
                                     capture_output=True, text=True, check=True).stdout)
    differences = 0
    for (file, po), counts in zip(pairs, ours):
        for key, column in FIELDS.items():
            if counts[key] != int(theirs[po][column]):
                differences += 1
                print(f"{file}: {key} {counts[key]}, pocount's {column} of {po} {theirs[po][column]}")
    print(f"stats against pocount: {len(pairs)} files, {differences} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""tvhdict lint against translate-toolkit's pofilter, for the checks both
have: per kind, the entries found by both, by lint only, by pofilter only.

    lint-vs-pofilter.py compare TVHDICT PO [EXAMPLES]
    lint-vs-pofilter.py cases TVHDICT

compare: `tvhdict lint --json` and `pofilter --language=zh_CN -t printf ...`
(TESTS below) of a catalogue, with EXAMPLES msgids of each difference.
Entries are matched by their msgid (lint's keys hold CR LF where the PO has
LF).
cases: a fixture of each kind of difference (docs/tvhdict.md), run through
both; exits 1 unless each is found by exactly the tools it names ("neither":
a look-alike both leave alone).
"""
import json
import os
import re
import subprocess
import sys
import tempfile

from translate.storage import factory

KINDS = ["printf", "newlines", "tabs", "startwhitespace", "endwhitespace",
         "doublespacing", "xmltags", "endpunc", "unchanged"]


def lint_kind(finding):
    check, message = finding["check"], finding["message"]
    if check == "format":
        return "printf"
    if check == "breaks":
        return "tabs" if " tab" in message else "newlines"
    if check == "blanks":
        if "begins" in message:
            return "startwhitespace"
        return "doublespacing" if "doubled" in message else "endwhitespace"
    if check == "placeholders":
        return "xmltags" if "'<" in message else None
    if check == "punctuation":
        return "endpunc" if message.startswith("the key ends") else None
    if check == "untranslated":
        return "unchanged" if "key itself" in message else None
    return None


LINT_CHECKS = "format,breaks,blanks,placeholders,punctuation,untranslated"
TESTS = [arg for kind in KINDS for arg in ("-t", kind)]

# kind, key, text, who finds it
CASES = [
    ("printf", "%d files", "%s 个文件", "both"),
    ("printf", "%B %Y", "%Y年%B", "pofilter"),            # strftime: no C format
    ("newlines", "Line one\nLine two", "第一行第二行", "both"),
    ("tabs", "a\tb", "甲乙", "both"),
    ("startwhitespace", " Name", "名字", "both"),
    ("startwhitespace", "  (wd: %s)", " （工作目录：%s）", "pofilter"),  # how many blanks
    ("endwhitespace", "Headers:    ", "头：  ", "pofilter"),            # how many blanks
    ("endwhitespace", "  Candidate: ", "  候选：", "neither"),           # a full-width colon carries its blank
    ("endwhitespace", "Name ", "名字", "both"),
    ("doublespacing", "Hello world", "你好  世界和平", "both"),
    ("doublespacing", "Play", "开  始", "pofilter"),                      # a menu word spaced out
    ("doublespacing", "-a  all  files", "-a  所有文件", "pofilter"),     # the key has doubled blanks too
    ("xmltags", "<b>Bold</b>", "粗体", "both"),
    ("xmltags", "<corrupt>", "<损坏>", "neither"),                       # a word in angle brackets, translated
    ("xmltags", "<i>Note</i>", "<b>注意</b>", "pofilter"),               # bold for italics, as CJK type has it
    ("xmltags", "-o option", "-o <选项>", "pofilter"),                   # a Chinese word in angle brackets
    ("endpunc", "Abort.", "中止", "both"),
    ("endpunc", "Opcodes:", "操作码:", "pofilter"),                      # half-width at the end
    ("endpunc", "Substituting `.' for empty member name", "为空成员名替换“.”", "lint"),  # behind a quote
    ("unchanged", "Options", "Options", "both"),
    ("unchanged", "ACTION", "ACTION", "neither"),                        # capitals: a name
    ("unchanged", "Override dice-deck handling", "Override dice-deck handling", "both"),
    ("unchanged", "%lu\n", "%lu\n", "pofilter"),                       # no word
]


def po_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t") + '"'


def found_by(lint_json, pofilter_po):
    found = {kind: {"lint": set(), "pofilter": set()} for kind in KINDS}
    with open(lint_json, encoding="utf-8") as f:
        for finding in json.load(f):
            kind = lint_kind(finding)
            if kind:
                found[kind]["lint"].add(finding["key"].replace("\r\n", "\n"))
    store = factory.getobject(pofilter_po)
    for unit in store.units:
        if unit.isheader():
            continue
        for test in re.findall(r"\(pofilter\) (\w+):", unit.getnotes()):
            if test in found:
                found[test]["pofilter"].add(unit.source)
    return found


def run_both(tool, po, work):
    checked = os.path.join(work, "pofilter.po")
    subprocess.run(["pofilter", "--language=zh_CN"] + TESTS + [po, checked], check=True, stderr=subprocess.DEVNULL)
    lint = subprocess.run([tool, "lint", "--json", "--check", LINT_CHECKS, po], stdout=subprocess.PIPE, check=False)
    if lint.returncode not in (0, 1):
        sys.exit("lint failed on " + po)
    lint_json = os.path.join(work, "lint.json")
    with open(lint_json, "wb") as f:
        f.write(lint.stdout)
    return found_by(lint_json, checked)


def cases(tool):
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        po = os.path.join(work, "cases.po")
        with open(po, "w", encoding="utf-8") as f:
            f.write('msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n')
            for _, key, text, _ in CASES:
                f.write("\nmsgid %s\nmsgstr %s\n" % (po_string(key), po_string(text)))
        found = run_both(tool, po, work)
        for kind, key, _, who in CASES:
            got = [name for name in ("lint", "pofilter") if key in found[kind][name]]
            expected = {"both": ["lint", "pofilter"], "neither": []}.get(who, [who])
            if got != expected:
                print("%s %r: expected %s, found by %s" % (kind, key, " and ".join(expected), " and ".join(got) or "neither"))
                failed = 1
    print("%d cases of lint against pofilter: %s" % (len(CASES), "failed" if failed else "each found as expected"))
    return failed


def compare(tool, po, examples):
    with tempfile.TemporaryDirectory() as work:
        found = run_both(tool, po, work)
    print("%-16s %6s %10s %14s" % ("check", "both", "only lint", "only pofilter"))
    for kind in KINDS:
        ours, theirs = found[kind]["lint"], found[kind]["pofilter"]
        print("%-16s %6d %10d %14d" % (kind, len(ours & theirs), len(ours - theirs), len(theirs - ours)))
        for name, keys in (("only lint", ours - theirs), ("only pofilter", theirs - ours)):
            for key in sorted(keys)[:examples]:
                print("    %s: %r" % (name, key))


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "cases":
        return cases(sys.argv[2])
    if len(sys.argv) >= 4 and sys.argv[1] == "compare":
        return compare(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 0)
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env bash
# tvhdict merge against msgmerge on the same update of a catalogue, side by
# side: rounds of one hyperfine run over the four commands (one timed run
# each: msgmerge's fuzzy matching takes a minute), so that on a busy machine
# each pair sees the same load.
#   - OLD: a generated dictionary of 40,000 entries (menu and message texts
#     of 1 to 12 words, a tenth with a line break, a quarter with a remark);
#     msgmerge gets it exported to PO.
#   - KEYS: the new version as a POT file: 3% of the keys removed, 3% edited
#     (a word changed, added or dropped, a letter's case or the punctuation
#     changed) and 2% new.
#   tvhdict merge OLD.txt new.pot out.po   against  msgmerge --previous old.po new.pot
#   tvhdict merge --no-fuzzy ...           against  msgmerge --no-fuzzy-matching ...
# Then, from one run of each: the entries both carry over must be identical
# (msgid and msgstr, through msgfmt and msgunfmt so that both are written
# alike); and of msgmerge's fuzzy entries, how many merge proposes, and how
# many of those with the same previous key.
# Prints the median over the rounds of each command's time and its mean
# processor time, the ratios and the agreement. Exits 1 when a ratio is
# above its target (0.25 with fuzzy matching, 0.5 without) or a carried
# translation differs.
#
#   bench/merge_vs_msgmerge.sh [rounds] [entries]      (default 3, 40000)
#
# KORVEX_BUILD_DIR picks the build (default: build); BENCH_DIR picks where
# the files go (default: a fresh temporary directory).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rounds=${1:-3}
entries=${2:-40000}
fuzzy_target=0.25
exact_target=0.5

bench_need hyperfine hyperfine
bench_need msgmerge gettext
bench_release_tvhdict
bench_workdir

# The old catalogue (old-source.po) and the new version's keys (new.pot).
awk -v count="$entries" -v old="$work/old-source.po" -v new="$work/new.pot" '
function word() { return words[1 + int(nwords * rand() ^ 2)] }  # the first words most often
function sentence(   n, text, i, w, r) {
    n = 1 + int(rand() * 12)
    w = word()
    text = toupper(substr(w, 1, 1)) substr(w, 2)
    for (i = 2; i <= n; i++) text = text " " word()
    r = rand()
    if (r < 0.15) text = text "..."
    else if (r < 0.25) text = text ":"
    else if (r < 0.35) text = text "."
    else if (r < 0.40) text = "&" text
    else if (r < 0.45) text = text " %d"
    if (rand() < 0.1) text = text "\\n" sentence2()
    return text
}
function sentence2(   n, text, i) {
    n = 1 + int(rand() * 6)
    text = word()
    for (i = 2; i <= n; i++) text = text " " word()
    return text "."
}
function edited(text,   n, parts, i, at, out, r) {
    n = split(text, parts, " ")
    r = rand()
    at = 1 + int(rand() * n)
    if (r < 0.3) parts[at] = word()
    else if (r < 0.5) parts[at] = parts[at] " " word()
    else if (r < 0.65 && n > 1) parts[at] = ""
    else if (r < 0.8) parts[1] = tolower(substr(parts[1], 1, 1)) substr(parts[1], 2)
    else parts[n] = parts[n] (parts[n] ~ /\.\.\.$/ ? "" : "...")
    out = ""
    for (i = 1; i <= n; i++) if (parts[i] != "") out = out (out == "" ? "" : " ") parts[i]
    return out
}
function chinese(   n, text) {
    text = ""
    for (n = 2 + int(rand() * 8); n > 0; n--) text = text zh[1 + int(rand() * nzh)]
    return text
}
function header(file) {
    print "msgid \"\"" > file
    print "msgstr \"\"" > file
    print "\"Content-Type: text/plain; charset=UTF-8\\n\"" > file
    print "" > file
}
BEGIN {
    nwords = split("the file to of and a in is for not be this that with are on can you all new open " \
        "save close from by an as or it at your use was will has set have no value name window select " \
        "cannot error data type list show edit delete copy paste find replace view options settings tools " \
        "help about print preview page document folder directory user password network connection server " \
        "client address port time date size format text font color image picture table row column cell " \
        "sheet chart line shape object insert remove add update download upload install uninstall version " \
        "license account profile message mail send receive reply forward inbox draft archive search filter " \
        "sort group item menu button dialog panel toolbar status bar progress complete failed success warning " \
        "information question confirm cancel apply ok yes retry ignore abort continue next previous back finish " \
        "start stop pause resume restart exit quit log record play track volume mute audio video camera screen " \
        "display keyboard mouse printer scanner device driver disk drive memory storage backup restore sync " \
        "share link unlink lock unlock hide zoom rotate crop resize undo redo cut clear reset default custom " \
        "advanced basic general security privacy permission access owner group public private shared hidden " \
        "read only write execute modify created modified changed deleted moved renamed selected current " \
        "recent favorite bookmark history cache temporary download please wait loading saving opening " \
        "closing connecting sending receiving processing", words, " ")
    # Names, places and terms: made-up words, rarer than the common ones.
    split("b c d f g h k l m n p r s t v w z br cr dr st tr", onsets, " ")
    split("a e i o u ai ea ou", vowels, " ")
    srand(11)
    for (i = 1; i <= 4000; i++) {
        w = ""
        for (j = 2 + int(rand() * 3); j > 0; j--) w = w onsets[1 + int(rand() * 21)] vowels[1 + int(rand() * 8)]
        if (rand() < 0.5) w = w onsets[1 + int(rand() * 16)]
        words[++nwords] = w
    }
    nzh = split("文件 打开 保存 关闭 编辑 视图 窗口 帮助 设置 选项 工具 插入 格式 删除 复制 粘贴 剪切 查找 " \
        "替换 全部 选择 撤销 重做 打印 预览 页面 新建 退出 属性 确定 取消 应用 错误 警告 信息 " \
        "正在 完成 无法 读取 写入 目录 名称 大小 类型 日期 时间 用户 密码 网络 连接", zh, " ")
    srand(17)
    header(old)
    header(new)
    n = 0
    while (n < count) {
        key = sentence()
        if (key in seen) continue
        seen[key] = 1
        n++
        if (n % 4 == 0) print "#. IDS_" n > old
        print "msgid \"" key "\"" > old
        text = chinese()
        if (key ~ /\\n/) text = text "\\n" chinese()
        print "msgstr \"" text "\"\n" > old
        r = rand()
        if (r < 0.03) continue  # removed
        if (r < 0.06) {
            change = edited(key)
            if (change in seen || change == "") continue
            seen[change] = 1
            key = change
        }
        print "msgid \"" key "\"\nmsgstr \"\"\n" > new
        if (rand() < 0.02) {
            do { key = sentence() } while (key in seen)
            seen[key] = 1
            print "msgid \"" key "\"\nmsgstr \"\"\n" > new
        }
    }
}'
"$tool" import "$work/old-source.po" "$work/old.txt" > /dev/null
# msgmerge takes the dictionary's entries as the tool exports them, in the
# same order, so that of two equally close keys both take the same one.
"$tool" export "$work/old.txt" "$work/old.po" --to po

names=("tvhdict merge" "msgmerge --previous" "tvhdict merge --no-fuzzy" "msgmerge --no-fuzzy-matching")
for round in $(seq "$rounds"); do
  hyperfine -N --style none --runs 1 --export-csv "$work/round$round.csv" \
    -n "${names[0]}" "$tool merge $work/old.txt $work/new.pot $work/merged.po" \
    -n "${names[1]}" "msgmerge --quiet --previous $work/old.po $work/new.pot -o $work/msgmerged.po" \
    -n "${names[2]}" "$tool merge --no-fuzzy $work/old.txt $work/new.pot $work/merged-exact.po" \
    -n "${names[3]}" "msgmerge --quiet --no-fuzzy-matching $work/old.po $work/new.pot -o $work/msgmerged-exact.po" \
    > /dev/null
done


# fuzzy <po>: "msgid<TAB>previous msgid" of each fuzzy entry, each as the
# file writes it with its continuation lines joined.
fuzzy() {
  awk '
    function flush() { if (isfuzzy) print id "\t" prev; id = ""; prev = ""; field = ""; isfuzzy = 0 }
    /^$/ { flush(); next }
    /^#, .*fuzzy/ { isfuzzy = 1; next }
    /^#\| msgid / { field = "prev"; prev = substr($0, 10); next }
    /^#\| "/ { if (field == "prev") prev = prev substr($0, 4); next }
    /^msgid / { field = "id"; id = substr($0, 7); next }
    /^msgstr/ { field = "str"; next }
    /^"/ { if (field == "id") id = id $0; next }
    END { flush() }' "$1" | sed 's/""//g' | LC_ALL=C sort
}
# pairs <po>: the msgid/msgstr pairs msgfmt takes (no fuzzy or untranslated ones).
pairs() {
  msgfmt "$1" -o "$1.mo" && msgunfmt --no-wrap "$1.mo" | awk -f "$root/scripts/gettext/po-pairs.awk" | LC_ALL=C sort
}

status=0
old_entries=$(grep -c '^msgid ' "$work/old-source.po")
keys=$(grep -c '^msgid ' "$work/new.pot")
echo "OLD: $((old_entries - 1)) entries ($(stat -c %s "$work/old.txt") bytes of dictionary text);" \
  "KEYS: $((keys - 1)) keys; $rounds rounds"
for pair in "0 1 $fuzzy_target" "2 3 $exact_target"; do
  read -r ours theirs target <<< "$pair"
  a=$(bench_median "${names[ours]}")
  b=$(bench_median "${names[theirs]}")
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
  printf '%-25s %5s ms (cpu %5s ms)   %-29s %5s ms (cpu %5s ms)   ratio %s (target %s)\n' "${names[ours]}" "$a" \
    "$(bench_cpu "${names[ours]}")" "${names[theirs]}" "$b" "$(bench_cpu "${names[theirs]}")" "$ratio" "$target"
  awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }' || { echo "ratio above $target"; status=1; }
done

for suffix in "" -exact; do
  if ! cmp -s <(pairs "$work/merged$suffix.po") <(pairs "$work/msgmerged$suffix.po"); then
    echo "the translations carried over differ (merged$suffix.po, msgmerged$suffix.po)"
    status=1
  fi
done
carried=$(pairs "$work/merged.po" | wc -l)
fuzzy "$work/msgmerged.po" > "$work/msgmerge.fuzzy"
fuzzy "$work/merged.po" > "$work/merge.fuzzy"
theirs=$(wc -l < "$work/msgmerge.fuzzy")
ours=$(wc -l < "$work/merge.fuzzy")
proposed=$(LC_ALL=C join -t $'\t' "$work/msgmerge.fuzzy" "$work/merge.fuzzy" | wc -l)
same=$(LC_ALL=C comm -12 "$work/msgmerge.fuzzy" "$work/merge.fuzzy" | wc -l)
echo "carried over: $carried translations, the same in both"
echo "msgmerge's fuzzy entries: $theirs; merge proposes for $proposed of them, $same with the same previous key;" \
  "merge's proposals: $ours"
exit "$status"

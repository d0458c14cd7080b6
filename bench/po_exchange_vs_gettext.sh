#!/usr/bin/env bash
# tvhdict import of a PO file against msgfmt compiling it, and tvhdict
# export of the same entries to PO against msgunfmt decompiling the .mo,
# side by side: rounds of one hyperfine run over the four commands (3 timed
# runs each after a warm-up), so that on a busy machine each pair sees the
# same load. The PO is generated: 40,080 entries by default, about 4.9 MB,
# every tenth with a line break in both texts, every fourth with a remark.
# Prints for each command the median over the rounds of its median time, and
# its mean processor time (user + system); then the two time ratios. Exits 1
# when a ratio is above 1.0.
#
#   bench/po_exchange_vs_gettext.sh [rounds] [entries]      (default 5, 40080)
#
# KORVEX_BUILD_DIR picks the build (default: build); BENCH_DIR picks where
# the files go (default: a fresh temporary directory).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rounds=${1:-5}
entries=${2:-40080}
ratio_target=1.0

bench_need hyperfine hyperfine
bench_need msgfmt gettext
bench_release_tvhdict
bench_workdir

# Menu-like English keys, Chinese texts from common words (all in GBK).
awk -v count="$entries" '
BEGIN {
    n = split("文件 打开 保存 关闭 编辑 视图 窗口 帮助 设置 选项 工具 插入 格式 删除 复制 粘贴 剪切 查找 " \
              "替换 全部 选择 撤销 重做 打印 预览 页面 新建 退出 属性 确定 取消 应用 错误 警告 信息 " \
              "正在 完成 无法 读取 写入 目录 名称 大小 类型 日期 时间 用户 密码 网络 连接", words, " ")
    srand(13)
    print "msgid \"\""
    print "msgstr \"\""
    print "\"Project-Id-Version: bench\\n\""
    print "\"Language: zh_CN\\n\""
    print "\"MIME-Version: 1.0\\n\""
    print "\"Content-Type: text/plain; charset=UTF-8\\n\""
    print "\"Content-Transfer-Encoding: 8bit\\n\""
    print ""
    for (i = 0; i < count; i++) {
        if (i % 4 == 0) print "#. IDS_ITEM_" i
        english = sprintf("Item %05d: open the %s file and show it", i, substr("abcdefghijklmnopqrstuvwxyz", 1 + i % 26, 1 + i % 9))
        chinese = ""
        for (j = 5 + i % 9; j > 0; j--) chinese = chinese words[1 + int(rand() * n)]
        if (i % 10 == 0) { english = english "\\nsecond line"; chinese = chinese "\\n第二行" }
        print "msgid \"" english "\""
        print "msgstr \"" chinese "\""
        print ""
    }
}' > "$work/entries.po"
msgfmt "$work/entries.po" -o "$work/entries.mo"
"$tool" import "$work/entries.po" "$work/entries.txt" > /dev/null

names=("tvhdict import" "msgfmt" "tvhdict export" "msgunfmt")
for round in $(seq "$rounds"); do
  hyperfine -N --style none --warmup 1 --runs 3 --export-csv "$work/round$round.csv" \
    -n "${names[0]}" "$tool import $work/entries.po $work/imported.txt" \
    -n "${names[1]}" "msgfmt $work/entries.po -o $work/compiled.mo" \
    -n "${names[2]}" "$tool export $work/entries.txt $work/exported.po --to po" \
    -n "${names[3]}" "msgunfmt $work/entries.mo -o $work/decompiled.po" > /dev/null
done


echo "$entries entries, $(stat -c %s "$work/entries.po") bytes of PO; $rounds rounds of 3 runs each"
ratios=()
for pair in "0 1" "2 3"; do
  read -r ours theirs <<< "$pair"
  a=$(bench_median "${names[ours]}")
  b=$(bench_median "${names[theirs]}")
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
  ratios+=("$ratio")
  printf '%-15s %5s ms (cpu %4s ms)   %-9s %5s ms (cpu %4s ms)   ratio %s\n' "${names[ours]}" "$a" \
    "$(bench_cpu "${names[ours]}")" "${names[theirs]}" "$b" "$(bench_cpu "${names[theirs]}")" "$ratio"
done
for ratio in "${ratios[@]}"; do
  awk -v r="$ratio" -v t="$ratio_target" 'BEGIN { exit !(r <= t) }' || { echo "a ratio is above $ratio_target"; exit 1; }
done

#!/usr/bin/env bash
# tvhdict lint, all checks on, against translate-toolkit's pofilter (all its
# tests) on a generated PO, and against tvhdict check on a generated
# dictionary near the load limit; each pair side by side in rounds of one
# hyperfine run (so that on a busy machine both see the same load).
#   - PO: 40,080 entries as bench/po_exchange_vs_gettext.sh makes them
#     (menu-like keys, Chinese texts, every tenth across two lines, every
#     fourth with a remark), but each text with its key's number, as a
#     translation keeps it; target lint <= 0.05 x pofilter.
#   - dictionary: 750,000 entries, about 193 MB, as bench/get_prefix_utf8.sh
#     makes it, each text with its key's numbers; target lint <= 2 x check.
#     (Texts that drop them are a numbers finding each: lint then spends
#     its time writing 750,000 findings, which measures the output.)
# Prints each command's median over the rounds of its median time and its
# mean processor time (user + system), then the two ratios. Exits 1 when a
# ratio is above its target.
#
#   bench/lint_vs_pofilter.sh [rounds]      (default 3)
#
# KORVEX_BUILD_DIR picks the build (default: build); BENCH_DIR picks where
# the files go (default: a fresh temporary directory).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rounds=${1:-3}

bench_need hyperfine hyperfine
bench_need pofilter translate-toolkit
bench_release_tvhdict
bench_workdir

awk -v count=40080 '
BEGIN {
    n = split("文件 打开 保存 关闭 编辑 视图 窗口 帮助 设置 选项 工具 插入 格式 删除 复制 粘贴 剪切 查找 " \
              "替换 全部 选择 撤销 重做 打印 预览 页面 新建 退出 属性 确定 取消 应用 错误 警告 信息 " \
              "正在 完成 无法 读取 写入 目录 名称 大小 类型 日期 时间 用户 密码 网络 连接", words, " ")
    srand(13)
    print "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    for (i = 0; i < count; i++) {
        if (i % 4 == 0) print "#. IDS_ITEM_" i
        english = sprintf("Item %05d: open the %s file and show it", i, substr("abcdefghijklmnopqrstuvwxyz", 1 + i % 26, 1 + i % 9))
        chinese = sprintf("项目 %05d：", i)
        for (j = 5 + i % 9; j > 0; j--) chinese = chinese words[1 + int(rand() * n)]
        if (i % 10 == 0) { english = english "\\nsecond line"; chinese = chinese "\\n第二行" }
        print "msgid \"" english "\"\nmsgstr \"" chinese "\"\n"
    }
}' > "$work/entries.po"
awk 'BEGIN {
  print "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
  for (i = 0; i < 750000; i++)
    printf "msgid \"Key %07d open the file and save the document %d\"\nmsgstr \"键 %07d：打开文件并保存文档第%d号\"\n\n", i, i * 7, i, i * 7
}' > "$work/big.po"
"$tool" import "$work/big.po" "$work/big.txt" > /dev/null
rm "$work/big.po"

names=("tvhdict lint PO" "pofilter" "tvhdict lint dictionary" "tvhdict check")
for round in $(seq "$rounds"); do
  hyperfine -N --style none --warmup 1 --runs 3 -i --export-csv "$work/round$round.csv" \
    -n "${names[0]}" "$tool lint $work/entries.po" \
    -n "${names[1]}" "pofilter $work/entries.po $work/pofilter.po" \
    -n "${names[2]}" "$tool lint $work/big.txt" \
    -n "${names[3]}" "$tool check $work/big.txt" > /dev/null
done


echo "PO: 40080 entries, $(stat -c %s "$work/entries.po") bytes; dictionary: 750000 entries, $(stat -c %s "$work/big.txt") bytes; $rounds rounds of 3 runs each"
failed=0
for pair in "0 1 0.05" "2 3 2"; do
  read -r ours theirs target <<< "$pair"
  a=$(bench_median "${names[ours]}")
  b=$(bench_median "${names[theirs]}")
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')
  printf '%-24s %6s ms (cpu %5s ms)   %-14s %6s ms (cpu %5s ms)   ratio %s (target <= %s)\n' "${names[ours]}" "$a" \
    "$(bench_cpu "${names[ours]}")" "${names[theirs]}" "$b" "$(bench_cpu "${names[theirs]}")" "$ratio" "$target"
  awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }' || failed=1
done
exit "$failed"

# cmake -DIN=<header> -DOUT=<installed copy> -P PublicHeader.cmake
# Inside the tree the layers include each other as "<layer>/<name>.h"; an
# installed header includes them as <korvex/<layer>/<name>.h>, the only
# spelling its users' include path resolves.
file(READ ${IN} text)
string(REGEX REPLACE "#include \"((platform|fileio|command|stringdict|korvex)/[^\"]+)\""
  "#include <korvex/\\1>" text "${text}")
string(REPLACE "<korvex/korvex/" "<korvex/" text "${text}")
file(WRITE ${OUT} "${text}")

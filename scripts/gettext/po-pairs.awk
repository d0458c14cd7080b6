# The msgid/msgstr pairs of a PO file written by msgunfmt --no-wrap, one a
# line ("msgid<TAB>msgstr", each as the file writes it, its continuation
# lines joined; a plural entry's first msgstr), so that two catalogues
# compare with sort and comm. The header and untranslated entries are left
# out.
function flush() {
    if (id != "" && id != "\"\"" && str != "" && str != "\"\"") print id "\t" str
    id = ""; str = ""; field = ""
}
/^$/ { flush(); next }
/^msgctxt / { field = "context"; next }
/^msgid / { field = "id"; id = substr($0, 7); next }
/^msgid_plural / { field = "plural"; next }
/^msgstr / || /^msgstr\[0\] / { field = "str"; str = substr($0, index($0, " ") + 1); next }
/^msgstr\[/ { field = "other form"; next }
/^"/ { if (field == "id") id = id $0; else if (field == "str") str = str $0; next }
END { flush() }

// ReadPo on arbitrary bytes.
//
// Checked: it returns or throws ExchangeError, nothing else; what it returns
// keeps the import's promises; and the entries it took, written with WritePo
// and read again, come back with the same texts and nothing skipped.
#include <cstdint>
#include <string>

#include "fuzz/ExchangeFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static korvex::fuzzsupport::ScratchDir scratch("po-import");
    static const std::string input = scratch.File("in.po");
    static const std::string written = scratch.File("out.po");

    korvex::fuzzsupport::WriteWholeFile(input, data, size);
    korvex::tvhdict::ImportResult result;
    try {
        result = korvex::tvhdict::ReadPo(input, {size > 0 && data[0] % 2 == 1});
    } catch (const korvex::tvhdict::ExchangeError&) {
        return 0;
    }
    korvex::fuzzsupport::CheckImport(result);

    try {
        korvex::tvhdict::WritePo(written, result.entries);
        const korvex::tvhdict::ImportResult again = korvex::tvhdict::ReadPo(written, {});
        if (!korvex::fuzzsupport::SameTexts(again.entries, result.entries)) korvex::fuzzsupport::Fail("PO round trip changed an entry");
        if (!again.skipped.empty() || again.untranslated != 0) korvex::fuzzsupport::Fail("PO round trip skipped an entry");
    } catch (const korvex::tvhdict::ExchangeError& error) {
        korvex::fuzzsupport::Fail(std::string("PO round trip failed: ") + error.what());
    }
    return 0;
}

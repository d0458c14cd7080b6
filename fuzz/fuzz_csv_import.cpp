// ReadCsv on arbitrary bytes.
//
// Checked: it returns or throws ExchangeError, nothing else; what it returns
// keeps the import's promises; and the entries it took, written with
// WriteCsv (with and without a byte order mark) and read again, come back
// with the same texts and nothing skipped.
#include <cstdint>
#include <string>

#include "fuzz/ExchangeFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static korvex::fuzzsupport::ScratchDir scratch("csv-import");
    static const std::string input = scratch.File("in.csv");
    static const std::string written = scratch.File("out.csv");

    korvex::fuzzsupport::WriteWholeFile(input, data, size);
    korvex::tvhdict::ImportResult result;
    try {
        result = korvex::tvhdict::ReadCsv(input);
    } catch (const korvex::tvhdict::ExchangeError&) {
        return 0;
    }
    korvex::fuzzsupport::CheckImport(result);

    try {
        korvex::tvhdict::WriteCsv(written, result.entries, size > 0 && data[0] % 2 == 1);
        const korvex::tvhdict::ImportResult again = korvex::tvhdict::ReadCsv(written);
        if (!korvex::fuzzsupport::SameTexts(again.entries, result.entries)) korvex::fuzzsupport::Fail("CSV round trip changed an entry");
        if (!again.skipped.empty()) korvex::fuzzsupport::Fail("CSV round trip skipped an entry");
    } catch (const korvex::tvhdict::ExchangeError& error) {
        korvex::fuzzsupport::Fail(std::string("CSV round trip failed: ") + error.what());
    }
    return 0;
}

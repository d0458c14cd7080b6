// `sort` and `convert`: a dictionary written again, in key order or in the
// other format.
#include <memory>

#include "tools/tvhdict/Commands.h"
#include "tools/tvhdict/SortedBuild.h"
#include "tools/tvhdict/SourceLines.h"

namespace tvhdict {

int RunSort(const Context& context, const std::string& in, const std::string& out, std::optional<DictFormat> to) {
    LoadedDict loaded = LoadDict(in);
    // Another name keeps the input's format.
    const DictFormat format = to ? *to : FormatOfName(out).value_or(loaded.format);
    std::unique_ptr<SourceLines> lines;
    if (loaded.format == DictFormat::Text) lines = std::make_unique<SourceLines>(in);

    TVHStringDict sorted;
    std::string report;
    for (const std::string& change : BuildSorted(EntriesOf(*loaded.dict, lines.get()), sorted, context.modes.utf8Out)) {
        report.append(in).append(": ").append(change).append("\n");
    }
    SaveDict(sorted, out, format);
    Print(report);
    return 0;
}

int RunConvert(const Context&, const std::string& in, const std::string& out, std::optional<DictFormat> to) {
    const DictFormat format = to ? *to : FormatFromName(out);
    LoadedDict loaded = LoadDict(in);
    SaveDict(*loaded.dict, out, format);
    return 0;
}

}  // namespace tvhdict

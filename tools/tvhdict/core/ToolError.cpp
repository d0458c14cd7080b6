/*
 * Builds the error for a failed file call from the file name, the action, the reason and the
 * outcome, where the reason falls back from the system's text to the error number, and to "failed"
 * when the code is 0.
 */
#include "ToolError.h"

#include "Display.h"
#include "ExchangeFiles.h"

namespace korvex::tvhdict {

InputError FileCallError(const std::string& fileName, const std::string& doing, const korvex::Failure& failure,
                     const std::string& outcome) {
    std::string message = Where(fileName);
    if (!doing.empty()) message += doing + ": ";
    const std::string reason = ShownUtf8(SystemReason(failure), OutputUtf8());
    message += !reason.empty() ? reason : failure.code != 0 ? "error " + std::to_string(failure.code) : "failed";
    if (!outcome.empty()) message += "; " + outcome;
    return InputError(message);
}

}  // namespace korvex::tvhdict

/*
 * Turns a failure record into one line for a person: Describe joins the path, the verb that
 * StepVerb picks for the step, and the reason, as in "a.txt: cannot open: Permission denied".
 */
#include <korvex/platform/Result.h>

namespace korvex {

const char* StepVerb(Step step) {
    switch (step) {
        case Step::kOpen: return "open";
        case Step::kCreate: return "create";
        case Step::kRead: return "read";
        case Step::kWrite: return "write";
        case Step::kSize: return "get the size of";
        case Step::kSetSize: return "set the size of";
        case Step::kSync: return "sync";
        case Step::kSyncFolder: return "sync the folder";
        case Step::kLock: return "lock";
        case Step::kIdentity: return "identify";
        case Step::kReplace: return "replace";
        case Step::kRename: return "rename";
        case Step::kRemove: return "remove";
        case Step::kCopy: return "copy";
        case Step::kStatus: return "look up";
        case Step::kResolve: return "resolve";
        case Step::kList: return "list";
        case Step::kOther: break;
    }
    // Reached by kOther and by a value outside the enumeration. Without a default label, compilers
    // can warn about a step the switch leaves out.
    return "use";
}

std::string Failure::Describe() const {
    std::string text = path.empty() ? std::string() : path + ": ";
    text += "cannot ";
    text += StepVerb(step);
    if (!reason.empty()) text += ": " + reason;
    return text;
}

}  // namespace korvex

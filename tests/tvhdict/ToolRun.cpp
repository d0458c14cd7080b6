#include "tests/tvhdict/ToolRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/TestSupport.h"

namespace tvhdictest {

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments, const RunOptions& options) {
    testsupport::TempDir io;
    // Readable by the unprivileged user too.
    fs::permissions(io.path(), fs::perms::all);
    const std::string in = io.File("stdin");
    const std::string out = io.File("stdout");
    const std::string err = io.File("stderr");
    testsupport::WriteBytes(in, options.input);
    std::string tool;
    if (options.asUnprivileged && geteuid() == 0) tool += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    tool += Quote(TVHDICT_PROGRAM);
    for (const std::string& argument : arguments) tool += " " + Quote(argument);
    // script(1) runs the tool on a pseudo-terminal and copies what it shows.
    if (options.onTerminal) tool = "script -qec " + Quote(tool + " 2> " + Quote(err)) + " /dev/null";
    std::string command = "LC_ALL=" + options.locale + "; export LC_ALL; " + options.shellPrefix + " exec " + tool;
    command += " < " + Quote(in) + " > " + Quote(out) + (options.onTerminal ? "" : " 2> " + Quote(err));
    const int status = std::system(command.c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = testsupport::ReadBytes(out);
    run.err = testsupport::ReadBytes(err);
    return run;
}

bool IsOneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

namespace {

const char kHeader[] = "Tarvenholt TVHStringDict::SaveToTXTFileA Ver.0.19 2026-12-17 08:00:00\r\n\r\n\r\n";
const char kEnd[] = "\r\n\r\n\r\nzarvo_res_All_End\r\n";

}  // namespace

std::string RecordText(uint32_t number, const Record& record) {
    char numberText[16];
    std::snprintf(numberText, sizeof(numberText), "%08u", number);
    return std::string("\r\nzarvo_res_No.") + numberText + "\r\nzarvo_res_ENG_Start\r\n" + record.eng +
           "\r\nzarvo_res_ENG_End\r\nzarvo_res_CHI_Start\r\n" + record.chi +
           "\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n" + record.remark + "\r\nzarvo_res_Remark00_End\r\n";
}

std::string TextFile(const std::vector<Record>& records) {
    std::string text = kHeader;
    for (size_t i = 0; i < records.size(); ++i) text += RecordText(static_cast<uint32_t>(i), records[i]);
    return text + kEnd;
}

unsigned RecordLine(const std::vector<Record>& records, size_t index) {
    std::string before = kHeader;
    for (size_t i = 0; i < index; ++i) before += RecordText(static_cast<uint32_t>(i), records[i]);
    // The record's marker begins with the line break before its number line.
    return static_cast<unsigned>(std::count(before.begin(), before.end(), '\n')) + 2;
}

std::string AfterHeader(const std::string& text) {
    const size_t lineEnd = text.find('\n');
    return lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1);
}

std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(directory)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tvhdictest

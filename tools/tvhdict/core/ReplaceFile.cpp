#include "ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include <korvex/platform/FileSystem.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <signal.h>
#include <unistd.h>
#endif

#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

using korvex::platform::Files;
using korvex::platform::OpenMode;
using korvex::platform::PathStatus;

// What stays per system below: how a stop (a signal, the console's Ctrl-C)
// removes the new file, and where a temporary file goes. The files
// themselves are all reached through the file seam.

// A message line ends as every other of the tool's lines does, on Windows
// too: a console starts a new line at LF alone.
constexpr const char* kLineEnd = "\n";

#ifdef _WIN32

// The save in progress, for the console's Ctrl-C handler, which runs on a
// thread of its own.
char gNewFile[MAX_PATH * 4];
char gInterruptedLine[MAX_PATH * 8];
DWORD gInterruptedLength = 0;
volatile LONG gSaving = 0;
HANDLE gMainThread = nullptr;
CRITICAL_SECTION gRecordLock;

BOOL WINAPI RemoveNewFileAndStop(DWORD event) {
    UINT status;
    switch (event) {
        case CTRL_C_EVENT: status = 130; break;       // 128 + SIGINT
        case CTRL_BREAK_EVENT: status = 149; break;   // 128 + SIGBREAK
        case CTRL_CLOSE_EVENT: status = 129; break;   // 128 + SIGHUP
        default: return FALSE;
    }
    // Waits out a creation or a rename in progress, then stops the writer.
    EnterCriticalSection(&gRecordLock);
    if (gSaving == 0) return FALSE;  // the usual end, as with no handler
    SuspendThread(gMainThread);
    SetFileAttributesA(gNewFile, FILE_ATTRIBUTE_NORMAL);
    // The writer may hold the file open: let it run on for a moment.
    for (int attempt = 0; attempt < 1000 && !DeleteFileA(gNewFile); ++attempt) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) break;
        ResumeThread(gMainThread);
        Sleep(2);
        SuspendThread(gMainThread);
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), gInterruptedLine, gInterruptedLength, &written, nullptr);
    // Not ExitProcess: the suspended thread may hold the C library's locks.
    TerminateProcess(GetCurrentProcess(), status);
    return TRUE;
}

void CatchStopSignals() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    InitializeCriticalSection(&gRecordLock);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gMainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(RemoveNewFileAndStop, TRUE);
}

// Keeps the handler waiting while the new file and the record of it
// disagree (created but not recorded, renamed or removed but still
// recorded).
class StopsHeld {
public:
    StopsHeld() { EnterCriticalSection(&gRecordLock); }
    ~StopsHeld() { LeaveCriticalSection(&gRecordLock); }
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;
};

std::string TemporaryFolder() {
    char folder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof(folder), folder);
    if (length == 0 || length > MAX_PATH) return ".\\";
    return std::string(folder, length);
}

// Only "-" is a stream; a device name is refused, as it was before the
// seam knew devices.
bool WrittenThrough(const std::string& fileName, PathStatus::Kind) {
    return fileName == "-";
}

#else

// The save in progress, for the signal handler, which may not allocate:
// the new file's name and the line to print, in fixed storage.
char gNewFile[4096];
char gInterruptedLine[8192];
size_t gInterruptedLength = 0;
volatile sig_atomic_t gSaving = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// No file seam in a signal handler: unlink is what may be called there.
extern "C" void RemoveNewFileAndStop(int signalNumber) {
    if (gSaving != 0) {
        ::unlink(gNewFile);
        const ssize_t written = ::write(STDERR_FILENO, gInterruptedLine, gInterruptedLength);
        static_cast<void>(written);
    }
    // Dies of the signal, as an interrupted program does: the shell shows
    // 128 + the signal (130 for Ctrl-C), and a script that ran it stops.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    raise(signalNumber);
}

void CatchStopSignals() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    for (int signalNumber : kStopSignals) {
        struct sigaction previous {};
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = RemoveNewFileAndStop;
        sigemptyset(&handler.sa_mask);
        for (int other : kStopSignals) sigaddset(&handler.sa_mask, other);
        sigaction(signalNumber, &handler, nullptr);
    }
}

// Holds the stop signals back while the new file and the record of it
// disagree (created but not recorded, renamed or removed but still
// recorded); one that comes meanwhile acts when this ends.
class StopsHeld {
public:
    StopsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signalNumber : kStopSignals) sigaddset(&held, signalNumber);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~StopsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

private:
    sigset_t previous_;
};

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/";
}

// Names that stand for a stream or a device, written through rather than
// replaced: renaming over /dev/stdout would replace the device's name.
bool WrittenThrough(const std::string& fileName, PathStatus::Kind kind) {
    if (fileName == "-") return true;
    if (fileName.compare(0, 5, "/dev/") == 0 || fileName.compare(0, 6, "/proc/") == 0) return true;
    return kind == PathStatus::Kind::kOther;
}

#endif

// Called with the stops held.
void RecordSave(const std::string& newFile, const std::string& line) {
    const size_t nameLength = std::min(newFile.size(), sizeof(gNewFile) - 1);
    std::memcpy(gNewFile, newFile.data(), nameLength);
    gNewFile[nameLength] = '\0';
    gInterruptedLength = static_cast<decltype(gInterruptedLength)>(std::min(line.size(), sizeof(gInterruptedLine)));
    std::memcpy(gInterruptedLine, line.data(), gInterruptedLength);
    gSaving = 1;
}

// Six letters and digits that another run, at the same moment in another
// process, is unlikely to draw: the exclusive creation settles the rest.
std::string UniqueSuffix() {
    static std::mt19937_64 draw = [] {
        std::random_device device;
        const int local = 0;
        std::seed_seq seed{device(), device(),
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
                           static_cast<unsigned>(reinterpret_cast<uintptr_t>(&local))};
        return std::mt19937_64(seed);
    }();
    static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[draw() % (sizeof(kLetters) - 1)];
    return suffix;
}

// A file of ours, recorded for the stop handlers from its creation until
// it is renamed into place or removed; removed when it goes unless it was
// renamed.
class NewFile {
public:
    NewFile() = default;
    ~NewFile() {
        if (name_.empty()) return;
        const StopsHeld held;
        if (!kept_) static_cast<void>(Files().Remove(name_));
        gSaving = 0;
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates `stem` followed by a suffix that no file has yet.
    korvex::Status Create(const std::string& stem, const std::string& interruptedLine) {
        korvex::Failure failure;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = stem + UniqueSuffix();
            const StopsHeld held;
            korvex::Result<std::unique_ptr<korvex::platform::File>> created = Files().Open(name, OpenMode::kCreateNew);
            if (created) {
                name_ = name;
                RecordSave(name_, interruptedLine);
                return {};
            }
            failure = created.failure();
            // Another try only where the name was taken.
            const korvex::Result<PathStatus> taken = Files().Status(name);
            if (!taken || taken->kind == PathStatus::Kind::kNone) break;
        }
        return failure;
    }

    const std::string& name() const { return name_; }

    // Puts what the writer wrote on disk, before any name leads to it.
    korvex::Status Sync() const {
        korvex::Result<std::unique_ptr<korvex::platform::File>> file = Files().Open(name_, OpenMode::kReadWrite);
        if (!file) return file.failure();
        return (*file)->Sync();
    }

    korvex::Status RenameTo(const std::string& target) {
        const StopsHeld held;
        korvex::Status renamed = Files().Replace(name_, target);
        if (renamed) {
            kept_ = true;
            gSaving = 0;
        }
        return renamed;
    }

    // Removes it now (an open handle still reads it), so that nothing is
    // left behind however the process ends from here on.
    void RemoveNow() {
        const StopsHeld held;
        static_cast<void>(Files().Remove(name_));
        kept_ = true;
        gSaving = 0;
    }

private:
    std::string name_;
    bool kept_ = false;
};

// The writers take a file name; a stream gets what they wrote to a file
// of their own, once it is complete.
void WriteThrough(const std::string& fileName, const std::function<bool(const std::string& newFile)>& write,
                  korvex::text::Charset charset) {
    const std::string shown = fileName == "-" ? "standard output" : fileName;
    NewFile created;
    const korvex::Status made =
        created.Create(TemporaryFolder() + "tvhdict-", "tvhdict: " + Where(shown) + "interrupted; nothing written" + kLineEnd);
    if (!made) throw FileCallError(shown, "cannot create a temporary file", made.failure());
    if (!write(created.name())) throw InputError(Where(shown) + "writing failed (disk full?); nothing written");
    std::fflush(stdout);
    korvex::Result<std::unique_ptr<korvex::platform::File>> in = Files().Open(created.name(), OpenMode::kRead);
    // A reader that goes away (`| head`) ends the tool by SIGPIPE.
    created.RemoveNow();
    if (!in) throw FileCallError(shown, "cannot read the temporary file back", in.failure());
    std::FILE* out = stdout;
    if (fileName != "-" && fileName != "/dev/stdout") out = std::fopen(fileName.c_str(), "wb");
    if (out == nullptr) throw InputError(Where(shown) + std::strerror(errno));
    std::unique_ptr<char[]> chunk(new char[65536]);
    // The C runtime writes a console's unbuffered stream a byte at a time,
    // and the console would cut every character in two.
    const bool console = out == stdout && korvex::text::IsConsole(korvex::text::Stream::Out);
    std::string partLine;
    bool copied = true;
    for (uint64_t offset = 0; copied;) {
        const korvex::Result<size_t> got = (*in)->ReadAt(offset, chunk.get(), 65536);
        if (!got) {
            if (out != stdout) std::fclose(out);
            throw FileCallError(shown, "cannot read the temporary file back", got.failure());
        }
        if (*got == 0) break;
        offset += *got;
        if (console) {
            partLine.append(chunk.get(), *got);
            const size_t end = partLine.rfind('\n');
            if (end == std::string::npos) continue;
            korvex::text::WriteText(korvex::text::Stream::Out, std::string_view(partLine).substr(0, end + 1), charset);
            partLine.erase(0, end + 1);
            continue;
        }
        copied = std::fwrite(chunk.get(), 1, *got, out) == *got;
    }
    if (!partLine.empty()) korvex::text::WriteText(korvex::text::Stream::Out, partLine, charset);
    const int copyError = errno;
    copied = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 && copied;
    if (!copied) throw InputError(Where(shown) + "cannot write: " + std::strerror(copyError));
}

}  // namespace

void WriteReplacing(const std::string& fileName, const std::function<bool(const std::string& newFile)>& write,
                    korvex::text::Charset charset) {
    CatchStopSignals();
    PathStatus existing;
    if (fileName != "-") {
        korvex::Result<PathStatus> status = Files().Status(fileName);
        if (!status) throw FileCallError(fileName, "", status.failure());
        existing = *status;
    }
    if (WrittenThrough(fileName, existing.kind)) return WriteThrough(fileName, write, charset);
    const bool exists = existing.kind != PathStatus::Kind::kNone;
    if (exists && existing.kind != PathStatus::Kind::kFile) throw InputError(Where(fileName) + "not a regular file");
    const char* unchanged = exists ? "left unchanged" : "nothing written";

    // Beside the target, so that the rename stays within one file system.
    const std::string base = korvex::platform::NameOf(fileName);
    NewFile created;
    const korvex::Status made =
        created.Create(fileName.substr(0, fileName.size() - base.size()) + "." + base + ".tvhdict-",
                       "tvhdict: " + Where(fileName) + "interrupted; " +
                           (exists ? "left as it was, the new file removed" : "nothing written") + kLineEnd);
    if (!made) throw FileCallError(fileName, "cannot create a file in its folder", made.failure());

    if (!write(created.name())) {
        // The dictionary class writes through the ANSI calls: name what keeps
        // them from the new file (a path too long for them, another
        // program's hold) before guessing at the disk.
        if (const korvex::Status reached = Files().ProbeAnsiOpen(created.name(), true); !reached) {
            throw FileCallError(fileName, "cannot write the new file", reached.failure(), unchanged);
        }
        throw InputError(Where(fileName) + "writing the new file failed (disk full or file too large?); " + unchanged);
    }
    // Whole on disk before its rename can reach the disk: else a power cut
    // could leave the name leading to a short or empty file.
    if (const korvex::Status synced = created.Sync(); !synced) {
        throw FileCallError(fileName, "cannot sync the new file", synced.failure(), unchanged);
    }
    // Set once written: the writers may set a file's permissions as they
    // open it.
    if (exists) {
        if (const korvex::Status kept = Files().CopyPermissions(fileName, created.name()); !kept) {
            throw FileCallError(fileName, "cannot give the new file the old one's permissions", kept.failure(), unchanged);
        }
    }
    if (const korvex::Status replaced = created.RenameTo(fileName); !replaced) {
        throw FileCallError(fileName, "cannot replace it", replaced.failure(), unchanged);
    }
    // The rename is on disk only with its folder. Past the rename the new
    // file is the target, whole, and stays: only its survival of a power
    // cut is in doubt.
    if (const korvex::Status durable = Files().SyncFolder(korvex::platform::FolderOf(fileName)); !durable) {
        throw FileCallError(fileName, "saved, but cannot sync its folder", durable.failure(),
                        "a power cut may still bring back the old file");
    }
}

bool SameFile(const std::string& one, const std::string& other) {
    if (one == "-" || other == "-") return false;
    const korvex::Result<PathStatus> first = Files().Status(one);
    const korvex::Result<PathStatus> second = Files().Status(other);
    // An identity the system would not tell stays unknown, and no match.
    return first && second && first->kind != PathStatus::Kind::kNone && second->kind != PathStatus::Kind::kNone &&
           first->identity != korvex::platform::FileIdentity{} && first->identity == second->identity;
}

void RefuseOverwritingInput(const std::string& out, const std::vector<std::string>& inputs, const std::string& advice) {
    for (const std::string& input : inputs) {
        if (!SameFile(out, input)) continue;
        std::string message = Where(out);
        message.append(out == input ? "is also the input" : "is the same file as ").append(out == input ? "" : input);
        message.append("; writing it would destroy the input (").append(advice).append("); nothing written");
        throw InputError(message);
    }
}

}  // namespace korvex::tvhdict

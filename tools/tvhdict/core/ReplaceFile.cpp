#include "ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <algorithm>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "ToolError.h"

namespace tvhdict {

namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

std::string FolderOf(const std::string& fileName) {
    const size_t slash = fileName.find_last_of(kSeparators);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

std::string BaseOf(const std::string& fileName) {
    const size_t slash = fileName.find_last_of(kSeparators);
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

#ifndef _WIN32
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

#endif

#ifdef _WIN32
// Removes the new file unless it was renamed into place.
class NewFile {
public:
    explicit NewFile(std::string name) : name_(std::move(name)) {}
    ~NewFile() {
        if (kept_) return;
#ifdef _WIN32
        // It may carry the old file's read-only attribute by now.
        SetFileAttributesA(name_.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
        std::remove(name_.c_str());
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    const std::string& name() const { return name_; }
    void Keep() { kept_ = true; }

private:
    std::string name_;
    bool kept_ = false;
};
#endif

}  // namespace

#ifdef _WIN32

namespace {

std::string SystemMessage(DWORD error) {
    char text[256];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        0, text, sizeof(text), nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : message;
}

// The attributes a file's owner sets, which the new file takes over.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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

void RecordSave(const std::string& newFile, const std::string& line) {
    EnterCriticalSection(&gRecordLock);
    const size_t nameLength = std::min(newFile.size(), sizeof(gNewFile) - 1);
    std::memcpy(gNewFile, newFile.data(), nameLength);
    gNewFile[nameLength] = '\0';
    gInterruptedLength = static_cast<DWORD>(std::min(line.size(), sizeof(gInterruptedLine)));
    std::memcpy(gInterruptedLine, line.data(), gInterruptedLength);
    gSaving = 1;
    LeaveCriticalSection(&gRecordLock);
}

// The writers take a file name; standard output gets what they wrote to a
// file of their own, once it is complete.
void WriteToStandardOutput(const std::function<bool(const std::string& newFile)>& write) {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof(folder), folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "tvh", 0, name) == 0) {
        throw InputError("standard output: cannot create a temporary file: " + SystemMessage(GetLastError()));
    }
    struct Forget {
        ~Forget() {
            EnterCriticalSection(&gRecordLock);
            gSaving = 0;
            LeaveCriticalSection(&gRecordLock);
        }
    } forget;
    NewFile created(name);
    RecordSave(name, "tvhdict: standard output: interrupted; nothing written\r\n");
    if (!write(created.name())) throw InputError("standard output: writing failed (disk full?); nothing written");
    std::FILE* in = std::fopen(created.name().c_str(), "rb");
    if (in == nullptr) throw InputError("standard output: cannot read the temporary file back");
    char chunk[65536];
    size_t got;
    bool copied = true;
    while (copied && (got = std::fread(chunk, 1, sizeof(chunk), in)) > 0) copied = std::fwrite(chunk, 1, got, stdout) == got;
    std::fclose(in);
    if (!copied || std::fflush(stdout) != 0) throw InputError("standard output: cannot write");
}

}  // namespace

void WriteReplacing(const std::string& fileName, const std::function<bool(const std::string& newFile)>& write) {
    CatchStopSignals();
    if (fileName == "-") return WriteToStandardOutput(write);
    const DWORD existing = GetFileAttributesA(fileName.c_str());
    const bool exists = existing != INVALID_FILE_ATTRIBUTES;
    if (exists && (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        throw InputError(Where(fileName) + "not a regular file");
    }

    // A name of the same shape as on POSIX; CREATE_NEW makes it ours alone.
    const std::string stem = FolderOf(fileName) + "\\." + BaseOf(fileName) + ".tvhdict-";
    std::string name;
    DWORD error = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "%04lX%02X", static_cast<unsigned long>(GetCurrentProcessId() & 0xFFFF),
                      (static_cast<unsigned>(GetTickCount()) + attempt) & 0xFF);
        name = stem + suffix;
        const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                          nullptr);
        error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (error != ERROR_SUCCESS) {
        throw InputError(Where(fileName) + "cannot create a file in its folder: " + SystemMessage(error));
    }
    // Forgotten after the file's removal, so that a Ctrl-C meanwhile still
    // says what happened.
    struct Forget {
        ~Forget() {
            EnterCriticalSection(&gRecordLock);
            gSaving = 0;
            LeaveCriticalSection(&gRecordLock);
        }
    } forget;
    NewFile created(name);
    RecordSave(name, "tvhdict: " + Where(fileName) + "interrupted; " +
                         (exists ? "left as it was, the new file removed\r\n" : "nothing written\r\n"));

    if (!write(created.name())) {
        throw InputError(Where(fileName) + "writing the new file failed (disk full or file too large?); " +
                         (exists ? "left unchanged" : "nothing written"));
    }
    if (exists && !SetFileAttributesA(created.name().c_str(), existing & kKeptAttributes)) {
        throw InputError(Where(fileName) + "cannot give the new file the old one's attributes: " +
                         SystemMessage(GetLastError()));
    }
    // Windows replaces no read-only file; POSIX replaces one in a folder it
    // may write, and so does this, which has just given the new file the
    // same attribute.
    const bool readOnly = exists && (existing & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) SetFileAttributesA(fileName.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
    EnterCriticalSection(&gRecordLock);
    if (!MoveFileExA(created.name().c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        LeaveCriticalSection(&gRecordLock);
        if (readOnly) SetFileAttributesA(fileName.c_str(), existing);
        throw InputError(Where(fileName) + "cannot replace it: " + SystemMessage(error));
    }
    gSaving = 0;
    created.Keep();
    LeaveCriticalSection(&gRecordLock);
}

#else

namespace {

// The save in progress, for the signal handler, which may not allocate:
// the new file's name and the line to print, in fixed storage.
char gNewFile[4096];
char gInterruptedLine[8192];
size_t gInterruptedLength = 0;
volatile sig_atomic_t gSaving = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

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
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signalNumber : kStopSignals) sigaddset(&held, signalNumber);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

void RecordSave(const std::string& newFile, const std::string& line) {
    const size_t nameLength = std::min(newFile.size(), sizeof(gNewFile) - 1);
    std::memcpy(gNewFile, newFile.data(), nameLength);
    gNewFile[nameLength] = '\0';
    gInterruptedLength = std::min(line.size(), sizeof(gInterruptedLine));
    std::memcpy(gInterruptedLine, line.data(), gInterruptedLength);
    gSaving = 1;
}

// Removes the new file unless it was renamed into place; either way the
// signal handler forgets it.
class RecordedNewFile {
public:
    RecordedNewFile() = default;
    ~RecordedNewFile() {
        if (name_.empty()) return;
        const SignalsHeld held;
        if (!kept_) ::unlink(name_.c_str());
        gSaving = 0;
    }
    RecordedNewFile(const RecordedNewFile&) = delete;
    RecordedNewFile& operator=(const RecordedNewFile&) = delete;

    // Creates the file from a mkstemp pattern; returns its descriptor or -1.
    int Create(std::string pattern, const std::string& interruptedLine) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const SignalsHeld held;
        const int fd = mkstemp(name.data());
        if (fd >= 0) {
            name_ = name.data();
            RecordSave(name_, interruptedLine);
        }
        return fd;
    }
    const std::string& name() const { return name_; }
    // Removes it now (an open descriptor still reads it), so that nothing is
    // left behind however the process ends from here on.
    void RemoveNow() {
        const SignalsHeld held;
        ::unlink(name_.c_str());
        kept_ = true;
        gSaving = 0;
    }
    // Renames it to `target`; false, with errno, when that fails.
    bool RenameTo(const std::string& target) {
        const SignalsHeld held;
        if (std::rename(name_.c_str(), target.c_str()) != 0) return false;
        kept_ = true;
        gSaving = 0;
        return true;
    }

private:
    std::string name_;
    bool kept_ = false;
};

// Names that stand for a stream or a device, written through rather than
// replaced: renaming over /dev/stdout would replace the device's name.
bool WrittenThrough(const std::string& fileName, const struct stat* existing) {
    if (fileName == "-") return true;
    if (fileName.compare(0, 5, "/dev/") == 0 || fileName.compare(0, 6, "/proc/") == 0) return true;
    return existing != nullptr && (S_ISCHR(existing->st_mode) || S_ISFIFO(existing->st_mode) || S_ISSOCK(existing->st_mode));
}

bool CopyAll(int from, int to) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(from, chunk, sizeof(chunk));
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, chunk + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
    }
}

// The writers take a file name; a stream gets what they wrote to a file
// of their own, once it is complete.
void WriteThrough(const std::string& fileName, const std::function<bool(const std::string& newFile)>& write) {
    const char* folder = std::getenv("TMPDIR");
    const std::string shown = fileName == "-" ? "standard output" : fileName;
    RecordedNewFile created;
    const int fd = created.Create(std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                                      "/tvhdict-XXXXXX",
                                  "tvhdict: " + Where(shown) + "interrupted; nothing written\n");
    if (fd < 0) throw InputError(Where(shown) + "cannot create a temporary file: " + std::strerror(errno));
    ::close(fd);
    if (!write(created.name())) throw InputError(Where(shown) + "writing failed (disk full?); nothing written");
    std::fflush(stdout);
    const int from = ::open(created.name().c_str(), O_RDONLY | O_CLOEXEC);
    // A reader that goes away (`| head`) ends the tool by SIGPIPE.
    created.RemoveNow();
    int to = STDOUT_FILENO;
    if (fileName != "-" && fileName != "/dev/stdout") to = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int openError = errno;
    const bool copied = from >= 0 && to >= 0 && CopyAll(from, to);
    const int copyError = errno;
    if (from >= 0) ::close(from);
    if (to >= 0 && to != STDOUT_FILENO) ::close(to);
    if (to < 0) throw InputError(Where(shown) + std::strerror(openError));
    if (!copied) throw InputError(Where(shown) + "cannot write: " + std::strerror(copyError));
}

}  // namespace

void WriteReplacing(const std::string& fileName, const std::function<bool(const std::string& newFile)>& write) {
    CatchStopSignals();
    struct stat existing;
    const bool exists = fileName != "-" && stat(fileName.c_str(), &existing) == 0;
    if (WrittenThrough(fileName, exists ? &existing : nullptr)) return WriteThrough(fileName, write);
    if (exists && !S_ISREG(existing.st_mode)) throw InputError(Where(fileName) + "not a regular file");

    RecordedNewFile created;
    const int fd = created.Create(FolderOf(fileName) + "/." + BaseOf(fileName) + ".tvhdict-XXXXXX",
                                  "tvhdict: " + Where(fileName) + "interrupted; " +
                                      (exists ? "left as it was, the new file removed\n" : "nothing written\n"));
    if (fd < 0) {
        throw InputError(Where(fileName) + "cannot create a file in its folder: " + std::strerror(errno));
    }
    close(fd);

    if (!write(created.name())) {
        throw InputError(Where(fileName) + "writing the new file failed (disk full or file too large?); " +
                         (exists ? "left unchanged" : "nothing written"));
    }
    // Set once written: the writers may set a file's permissions as they
    // open it. The owner and group first, since changing them clears the
    // set-ID bits; they stay the process's where it may not give them.
    if (exists && (existing.st_uid != geteuid() || existing.st_gid != getegid())) {
        if (chown(created.name().c_str(), existing.st_uid, existing.st_gid) != 0) {
            const int kept = chown(created.name().c_str(), static_cast<uid_t>(-1), existing.st_gid);
            static_cast<void>(kept);
        }
    }
    if (chmod(created.name().c_str(), exists ? (existing.st_mode & 07777) : NewFileMode()) != 0) {
        throw InputError(Where(fileName) + "cannot set the permissions of the new file: " + std::strerror(errno));
    }
    if (!created.RenameTo(fileName)) {
        throw InputError(Where(fileName) + "cannot replace it: " + std::strerror(errno));
    }
}

#endif

#ifdef _WIN32
bool SameFile(const std::string& one, const std::string& other) {
    if (one == "-" || other == "-") return false;
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::string* names[2] = {&one, &other};
    for (int i = 0; i < 2; ++i) {
        const HANDLE file = CreateFileA(names[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool known = GetFileInformationByHandle(file, &info[i]) != 0;
        CloseHandle(file);
        if (!known) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}
#else
bool SameFile(const std::string& one, const std::string& other) {
    if (one == "-" || other == "-") return false;
    struct stat first;
    struct stat second;
    return stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}
#endif

void RefuseOverwritingInput(const std::string& out, const std::vector<std::string>& inputs, const std::string& advice) {
    for (const std::string& input : inputs) {
        if (!SameFile(out, input)) continue;
        std::string message = Where(out);
        message.append(out == input ? "is also the input" : "is the same file as ").append(out == input ? "" : input);
        message.append("; writing it would destroy the input (").append(advice).append("); nothing written");
        throw InputError(message);
    }
}

}  // namespace tvhdict

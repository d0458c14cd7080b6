// The file-system seam over Win32: the wide calls, with paths converted from
// the ANSI code page, so that a name on code page 936 opens the file that
// Explorer shows under it.
#include <korvex/platform/FileSystem.h>

#include <windows.h>

#include <algorithm>

namespace korvex::platform {

namespace {

// One ReadFile or WriteFile moves at most this much; larger counts loop.
constexpr DWORD kMaxTransfer = DWORD(1) << 30;

// Windows locks are mandatory: a locked range cannot be read or written
// through any other handle. So the lock that stands for the whole file is
// one byte far beyond any file's end, where no one reads or writes; every
// locker here locks that byte.
constexpr DWORD kLockedOffsetLow = 0xFFFFFFFEu;
// Together the two words give offset 0x7FFFFFFFFFFFFFFE, so the end of the one-byte range still
// fits a signed 64-bit file position.
constexpr DWORD kLockedOffsetHigh = 0x7FFFFFFFu;

// Converts in two calls, one to measure and one to fill. If the measuring call fails, the result
// is an empty string, and the system call that gets it reports the error.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    // The explicit length keeps the terminator out of the count, so the string ends up exactly as
    // long as its text. On code page 936 a two-byte character becomes one wide character.
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(length, 0)), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

// A character the code page lacks becomes '?'.
std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    // Measured rather than taken from wide.size(), because one wide character can need two bytes
    // on a code page such as 936.
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr, nullptr);
    }
    return text;
}

// Windows takes a path of MAX_PATH or more (248 for a folder to create) only
// in its \\?\ form, which must be absolute, with backslashes, and is taken
// as it is; every path of the seam goes through here. Shorter ones stay as
// given, device names ("NUL") among them.
std::wstring SystemPath(const std::string& path) {
    std::wstring wide = Wide(path);
    // 260 - 12 = 248, the lower limit for folders. Using it for files too spares the callers from
    // saying which kind a path names.
    constexpr size_t kPlainLimit = MAX_PATH - 12;
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
    // With no buffer the call returns the size needed, terminator included, hence the "needed - 1"
    // below. A full path of 247 characters stays plain, one of 248 gets the prefix. The full
    // length counts, since a short relative name may lie in a deep folder.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0 || needed - 1 < kPlainLimit) return wide;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
    // On success the length leaves out the terminator and so is below needed. Anything else is a
    // failure, or a full path that grew between the two calls because the current directory
    // changed.
    if (length == 0 || length >= needed) return wide;
    full.resize(length);
    // A network path needs its own form: \\server\share\x becomes \\?\UNC\server\share\x, with
    // substr(2) dropping the two leading backslashes.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The system's own text, in the user's language (language 0 lets Windows
// choose it), in the ANSI code page that paths and the programs' texts use.
std::string Reason(DWORD code) {
    // With ALLOCATE_BUFFER, Windows allocates the text and stores its address here, hence the cast
    // of &text below and the LocalFree. IGNORE_INSERTS is needed because some messages contain %1
    // and no arguments are passed for them.
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = length > 0 && text != nullptr ? Narrow(std::wstring(text, length)) : std::string();
    if (text != nullptr) LocalFree(text);
    // System messages end in a full stop and a line break. "Access is denied.\r\n" becomes "Access
    // is denied", which fits inside a longer sentence.
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ' ||
                               reason.back() == '.')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(code) : reason;
}

// Keeps the numeric code beside the text: the text changes with the user's language, so decisions
// such as IsFileNotFound go by the code.
Failure SystemFailure(Step step, const std::string& path, DWORD code) {
    return Failure{step, path, Reason(code), static_cast<int>(code)};
}

// Call it straight after the failing call, because a later system call may overwrite the thread's
// last error. Where cleanup comes first, the methods below save the code and use SystemFailure.
Failure LastFailure(Step step, const std::string& path) {
    return SystemFailure(step, path, GetLastError());
}

// Splits an offset into the two 32-bit halves Windows wants: 5 GiB, 0x140000000, gives OffsetHigh
// 1 and Offset 0x40000000. The other fields stay zero, so no event is attached.
OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Counts a name Windows rejects as invalid and a server it cannot find as missing too, since
// nothing can exist there. Status, Remove and CanCreateIn then give an ordinary answer instead of
// a failure.
bool IsMissing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_BAD_NETPATH;
}

// Owns its handle from construction to destruction. It cannot be copied, as two owners would close
// the same handle twice.
class WindowsFile final : public File {
public:
    WindowsFile(std::string path, HANDLE handle) : path_(std::move(path)), handle_(handle) {}
    ~WindowsFile() override {
        // Closing would drop the lock as well, but Windows does not promise how soon; unlocking
        // first lets a waiting process go on at once.
        Unlock();
        CloseHandle(handle_);
    }
    WindowsFile(const WindowsFile&) = delete;
    WindowsFile& operator=(const WindowsFile&) = delete;

    const std::string& path() const override { return path_; }

    // Returns fewer bytes than asked for only when the file ends first: 8 bytes asked at offset 6
    // of a 10-byte file give 4. After a failure the count of bytes already read is not reported.
    Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t size) override {
        char* out = static_cast<char*>(buffer);
        size_t done = 0;
        while (done < size) {
            OVERLAPPED at = At(offset + done);
            DWORD got = 0;
            const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, kMaxTransfer));
            if (!ReadFile(handle_, out + done, want, &got, &at)) {
                const DWORD code = GetLastError();
                // A read at an explicit offset at or past the end fails with this code rather than
                // returning zero bytes. Here it is a normal end, not an error.
                if (code == ERROR_HANDLE_EOF) break;
                return SystemFailure(Step::kRead, path_, code);
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }

    // Succeeds once every byte is written. On failure, the chunks written before it stay in the
    // file.
    korvex::Status WriteAt(uint64_t offset, const void* data, size_t size) override {
        const char* in = static_cast<const char*>(data);
        size_t done = 0;
        while (done < size) {
            OVERLAPPED at = At(offset + done);
            DWORD put = 0;
            const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, kMaxTransfer));
            if (!WriteFile(handle_, in + done, want, &put, &at)) return LastFailure(Step::kWrite, path_);
            // Zero bytes without an error would make the loop spin forever, so it is reported as a
            // full disk.
            if (put == 0) return SystemFailure(Step::kWrite, path_, ERROR_DISK_FULL);
            done += put;
        }
        return {};
    }

    Result<uint64_t> Size() override {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(handle_, &size)) return LastFailure(Step::kSize, path_);
        return static_cast<uint64_t>(size.QuadPart);
    }

    // The handle's position serves nothing else: every transfer names its
    // offset.
    korvex::Status SetSize(uint64_t size) override {
        // SetEndOfFile cuts or extends the file at the handle's current position, so the position
        // has to be moved first.
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) {
            return LastFailure(Step::kSetSize, path_);
        }
        return {};
    }

    korvex::Status Sync() override {
        // Windows wants write access for this call, so it fails on a file opened with
        // OpenMode::kRead.
        if (!FlushFileBuffers(handle_)) return LastFailure(Step::kSync, path_);
        return {};
    }

    // Does nothing here, so nothing may count on it to get data to disk; Sync does that.
    void StartWriteback(uint64_t, uint64_t) override {}

    Result<FileIdentity> Identity() override {
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(handle_, &information)) return LastFailure(Step::kIdentity, path_);
        // The volume and index pair tells whether two paths lead to the same file. Status builds
        // it the same way; keep the two alike or their results can no longer be compared.
        return FileIdentity{information.dwVolumeSerialNumber,
                            (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    }

    // Polls for the lock: true when taken, false when the time runs out, a failure for any other
    // error. The waiting callback runs at most once, after the first refused try, even with a
    // timeout of zero.
    Result<bool> Lock(std::chrono::milliseconds timeout, const std::function<void()>& waiting) override {
        // A negative timeout counts as zero; cast unsigned as it is, it would become a huge wait.
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max<int64_t>(timeout.count(), 0));
        DWORD pause = 1;
        bool told = false;
        for (;;) {
            OVERLAPPED at{};
            at.Offset = kLockedOffsetLow;
            at.OffsetHigh = kLockedOffsetHigh;
            if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
                locked_ = true;
                return true;
            }
            const DWORD code = GetLastError();
            if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return SystemFailure(Step::kLock, path_, code);
            if (!told && waiting) waiting();
            told = true;
            const ULONGLONG now = GetTickCount64();
            // Checked after a try, so a zero timeout still gets one attempt, and the last sleep,
            // cut to end at the deadline, is followed by a final one.
            if (now >= deadline) return false;
            Sleep(static_cast<DWORD>(std::min<ULONGLONG>(pause, deadline - now)));
            // The pauses go 1, 2, 4, 8, 16, 32, then 50 ms. With a timeout of 100 ms the first six
            // add up to 63, and the seventh is cut to 37.
            pause = std::min<DWORD>(pause * 2, 50);
        }
    }

    void Unlock() override {
        if (!locked_) return;
        // Windows releases a range only if offset and length match those that were locked, so this
        // must stay in step with Lock.
        OVERLAPPED at{};
        at.Offset = kLockedOffsetLow;
        at.OffsetHigh = kLockedOffsetHigh;
        UnlockFileEx(handle_, 0, 1, 0, &at);
        locked_ = false;
    }

private:
    std::string path_;
    HANDLE handle_;
    bool locked_ = false;
};

// Holds no state of its own, so one instance serves all callers. Failures carry the path as the
// caller gave it, not the converted form.
class WindowsFileSystem final : public FileSystem {
public:
    Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode) override {
        DWORD access = GENERIC_READ | GENERIC_WRITE;
        DWORD disposition = OPEN_EXISTING;
        Step step = Step::kOpen;
        // The step tells the caller what was attempted: kCreate for the two modes that must make a
        // new or emptied file, kOpen for the rest, kCreateOrOpen among them.
        switch (mode) {
            case OpenMode::kRead: access = GENERIC_READ; break;
            case OpenMode::kReadWrite: break;
            case OpenMode::kCreateNew:
                disposition = CREATE_NEW;
                step = Step::kCreate;
                break;
            case OpenMode::kCreateOrOpen: disposition = OPEN_ALWAYS; break;
            case OpenMode::kCreateReplacing:
                disposition = CREATE_ALWAYS;
                step = Step::kCreate;
                break;
        }
        // Others may read, write, rename and remove it meanwhile, as on POSIX.
        const HANDLE handle = CreateFileW(SystemPath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return LastFailure(step, path);
        // An allocation that fails here must not leave the handle open: the
        // file could then be neither removed nor replaced.
        std::unique_ptr<File> file;
        try {
            // Both steps that can throw, the allocation and the copy of the path, come before the
            // object owns the handle, so the catch below cannot close it twice.
            file.reset(new WindowsFile(path, handle));
        } catch (...) {
            CloseHandle(handle);
            throw;
        }
        return file;
    }

    Result<PathStatus> Status(const std::string& path) override {
        const std::wstring wide = SystemPath(path);
        WIN32_FILE_ATTRIBUTE_DATA data;
        PathStatus status;
        if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
            const DWORD code = GetLastError();
            // A missing path is an answer, not a failure: the status goes back with its default
            // values.
            if (IsMissing(code)) return status;
            return SystemFailure(Step::kStatus, path, code);
        }
        const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The folder test comes first, so an entry marked as both folder and device counts as a
        // folder.
        status.kind = folder ? PathStatus::Kind::kFolder
                      : (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathStatus::Kind::kOther
                                                                            : PathStatus::Kind::kFile;
        status.size = folder ? 0 : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        status.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        // No access asked: the identity of a file that others hold open, and
        // of a folder (backup semantics).
        const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        // If this second open fails, the status is still returned, with its identity left at the
        // default.
        if (handle != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION information;
            if (GetFileInformationByHandle(handle, &information)) {
                status.identity = FileIdentity{
                    information.dwVolumeSerialNumber,
                    (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
            }
            CloseHandle(handle);
        }
        return status;
    }

    // Nothing to do here: Replace and RenameIfFree move with MOVEFILE_WRITE_THROUGH, which returns
    // once the move is on disk.
    korvex::Status SyncFolder(const std::string&) override { return {}; }

    korvex::Status Replace(const std::string& from, const std::string& to) override {
        const std::wstring wideFrom = SystemPath(from);
        const std::wstring wideTo = SystemPath(to);
        // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning
        // into a copy and a delete, during which the target could be seen half written.
        const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags)) return {};
        DWORD code = GetLastError();
        // A read-only target stops the move, not POSIX's rename: take its
        // mark off and try again.
        if (code == ERROR_ACCESS_DENIED && ClearReadOnly(wideTo)) {
            if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags)) return {};
            // Read again, so that the check below judges the second attempt and not the first.
            code = GetLastError();
        }
        // Windows says "access denied" for a target another program holds
        // open without leave to delete it: opening it for deletion tells a
        // sharing violation apart.
        if (code == ERROR_ACCESS_DENIED && HeldByAnother(wideTo)) code = ERROR_SHARING_VIOLATION;
        return SystemFailure(Step::kReplace, to, code);
    }

    // Without the replace flag Windows itself refuses a taken name. Check and move are one call,
    // so no other program can take the name in between; false means it was taken.
    Result<bool> RenameIfFree(const std::string& from, const std::string& to) override {
        if (MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
        return SystemFailure(Step::kRename, to, code);
    }

    korvex::Status Remove(const std::string& path) override {
        const std::wstring wide = SystemPath(path);
        // DeleteFileW refuses a read-only file, so the mark goes first. The result does not
        // matter, as the delete reports what is still wrong.
        ClearReadOnly(wide);
        if (DeleteFileW(wide.c_str())) return {};
        const DWORD code = GetLastError();
        if (IsMissing(code)) return {};
        return SystemFailure(Step::kRemove, path, code);
    }

    korvex::Status Copy(const std::string& from, const std::string& to, bool replace) override {
        const std::wstring wideFrom = SystemPath(from);
        const std::wstring wideTo = SystemPath(to);
        // Read before copying, so that a source that cannot be reached is reported against from,
        // not to.
        const DWORD attributes = GetFileAttributesW(wideFrom.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return LastFailure(Step::kOpen, from);
        // The last argument means "fail if it exists", the reverse of replace.
        if (!CopyFileW(wideFrom.c_str(), wideTo.c_str(), replace ? FALSE : TRUE)) {
            const DWORD code = GetLastError();
            // A taken target gets its own step, kCreate, so the caller can tell it from a copy
            // that broke off.
            const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
            return SystemFailure(taken ? Step::kCreate : Step::kCopy, to, code);
        }
        if (!SetFileAttributesW(wideTo.c_str(), attributes & kOwnerAttributes)) {
            // Saved before Remove, whose own calls would overwrite it. The copy is removed so that
            // a failure does not leave one with the wrong attributes.
            const DWORD code = GetLastError();
            static_cast<void>(Remove(to));
            return SystemFailure(Step::kCopy, to, code);
        }
        return {};
    }

    korvex::Status CopyPermissions(const std::string& model, const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(SystemPath(model).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return LastFailure(Step::kStatus, model);
        const std::wstring wide = SystemPath(path);
        const DWORD own = GetFileAttributesW(wide.c_str());
        if (own == INVALID_FILE_ATTRIBUTES) return LastFailure(Step::kStatus, path);
        // Takes the owner attributes from the model and keeps the rest of the file's own. With own
        // 0x2020 and a model of 0x01, the mask 0x27 leaves 0x2000 and the result is 0x2001.
        if (!SetFileAttributesW(wide.c_str(), (own & ~kOwnerAttributes) | (attributes & kOwnerAttributes))) {
            return LastFailure(Step::kOther, path);
        }
        return {};
    }

    korvex::Status SetReadOnly(const std::string& path, bool readOnly) override {
        const std::wstring wide = SystemPath(path);
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return LastFailure(Step::kStatus, path);
        const DWORD wanted = readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~FILE_ATTRIBUTE_READONLY;
        if (wanted == attributes) return {};
        if (!SetFileAttributesW(wide.c_str(), wanted)) return LastFailure(Step::kOther, path);
        return {};
    }

    // Windows says whether a file can be made only by making one; a folder's
    // read-only attribute does not stop it. An existing folder is taken to
    // allow it, and the create itself reports what does not.
    Result<bool> CanCreateIn(const std::string& folder) override {
        const std::string name = folder.empty() ? "." : folder;
        const DWORD attributes = GetFileAttributesW(SystemPath(name).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD code = GetLastError();
            if (IsMissing(code)) return false;
            return SystemFailure(Step::kStatus, name, code);
        }
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    Result<std::string> Absolute(const std::string& path) override {
        const std::wstring wide = Wide(path.empty() ? std::string(".") : path);
        std::wstring full(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
            if (length == 0) return LastFailure(Step::kResolve, path);
            // The length tells the cases apart: without the terminator when the text fits, the
            // needed size with it when not. A path of 300 characters returns 301 for the first
            // buffer of 260, then 300 for one of 301. It loops because the current directory may
            // change between calls.
            if (length < full.size()) {
                full.resize(length);
                return Narrow(full);
            }
            full.resize(length);
        }
    }

    // Passes the name unconverted to the ANSI call, so the plain path limit applies as it would to
    // a program that opens files this way. The narrow sharing makes it fail when another handle
    // has access it does not share. It creates nothing.
    korvex::Status ProbeAnsiOpen(const std::string& path, bool forWriting) override {
        const HANDLE handle =
            CreateFileA(path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                        forWriting ? FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (handle == INVALID_HANDLE_VALUE) return LastFailure(Step::kOpen, path);
        CloseHandle(handle);
        return {};
    }

    Result<std::vector<std::string>> List(const std::string& folder) override {
        std::wstring pattern = SystemPath(folder.empty() ? std::string(".") : folder);
        // No backslash after a colon: "C:*" lists the drive's current directory, while "C:\*"
        // would list its root.
        if (pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':') pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW entry;
        const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return LastFailure(Step::kList, folder);
        std::vector<std::string> names;
        DWORD code = ERROR_NO_MORE_FILES;
        try {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..") names.push_back(Narrow(name));
            } while (FindNextFileW(search, &entry));
            // FindNextFileW returns zero both at the end and on an error; the code tells them
            // apart, and is taken before FindClose can change it.
            code = GetLastError();
        } catch (...) {
            FindClose(search);
            throw;
        }
        FindClose(search);
        if (code != ERROR_NO_MORE_FILES) return SystemFailure(Step::kList, folder, code);
        return names;
    }

private:
    // What stands for POSIX's permission bits.
    static constexpr DWORD kOwnerAttributes =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

    // Asks for delete access while sharing everything, so a sharing violation means that someone
    // holds the file open without allowing deletion. Opening alone deletes nothing.
    static bool HeldByAnother(const std::wstring& path) {
        const HANDLE handle = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            return false;
        }
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }

    // True when the mark was there and is gone.
    static bool ClearReadOnly(const std::wstring& path) {
        // False for a missing file, an unmarked one or a failed change, so Replace retries only
        // when something has changed.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
        return SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
    }
};

}  // namespace

FileSystem& SystemFileSystem() {
    // Built on the first call, safely even if several threads make it at once, and kept until the
    // program ends.
    static WindowsFileSystem system;
    return system;
}

bool IsFileNotFound(const Failure& failure) {
    // Narrower than IsMissing: a missing parent folder gives ERROR_PATH_NOT_FOUND and so false
    // here.
    return failure.code == ERROR_FILE_NOT_FOUND;
}

}  // namespace korvex::platform

// Behaviour that only the Windows build has: the module's export table and
// calling conventions, share modes, DOS attributes and drive roots.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <korvex/command/Command8112.h>
#include <korvex/fileio/FileRange.h>
#include "platform/Win32.h"
#include <korvex/stringdict/TVHStringDict.h>
#include "tests/support/TestSupport.h"

using korvex::fileio::kFileRangeFailure;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::StdoutCapture;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

// Calls a cdecl function of seven 32-bit arguments with the callee-saved
// registers loaded with marks, then reports whether the caller's stack
// pointer and those registers came back as they were. Written in assembly
// so that no compiler frame can hide a callee that pops the wrong amount.
extern "C" {
// Stack pointer right after the seven arguments are pushed and just before the call. It lives in
// memory because the general registers are either under test or free for the callee to change, so
// none of them could carry it across the call.
uint32_t korvexExpectedEsp;
// Stack pointer after the call minus korvexExpectedEsp. A cdecl callee leaves 0; one that popped
// its seven four-byte arguments itself would leave 28.
int32_t korvexEspDrift;
// 1 only when ebx, esi and edi still hold their marks and ebp still points at the helper's own
// frame, otherwise 0.
uint32_t korvexRegistersKept;
// Reads exactly seven words from arguments, so the array must hold that many. The function's
// return value is dropped; the outcome comes back through the three globals above.
void KorvexCallCdecl7(void* function, const uint32_t* arguments);
}

// At entry 8(%ebp) is the function and 12(%ebp) the argument array. Arguments are pushed last to
// first, so arguments[0] ends up at the lowest address, as cdecl expects. The three saved
// registers take 12 bytes and the arguments 28, so an intact ebp equals the expected esp plus 40.
// Before the pops, esp is reloaded from the saved value instead of trusted, so the test can go on
// and report even after a callee that left the stack unbalanced. The leading underscores match how
// 32-bit Windows names C symbols.
asm(R"(
    .text
    .globl _KorvexCallCdecl7
    .def _KorvexCallCdecl7; .scl 2; .type 32; .endef
_KorvexCallCdecl7:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %ecx
    pushl 24(%ecx)
    pushl 20(%ecx)
    pushl 16(%ecx)
    pushl 12(%ecx)
    pushl 8(%ecx)
    pushl 4(%ecx)
    pushl (%ecx)
    movl %esp, _korvexExpectedEsp
    movl 8(%ebp), %eax
    movl $0x5EB15EB1, %ebx
    movl $0x51515151, %esi
    movl $0xD1D1D1D1, %edi
    call *%eax
    movl %esp, %eax
    subl _korvexExpectedEsp, %eax
    movl %eax, _korvexEspDrift
    xorl %eax, %eax
    cmpl $0x5EB15EB1, %ebx
    jne 1f
    cmpl $0x51515151, %esi
    jne 1f
    cmpl $0xD1D1D1D1, %edi
    jne 1f
    movl _korvexExpectedEsp, %edx
    leal 40(%edx), %edx
    cmpl %edx, %ebp
    jne 1f
    movl $1, %eax
1:
    movl %eax, _korvexRegistersKept
    movl _korvexExpectedEsp, %esp
    addl $28, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

constexpr char kExportName[] = "korvex_function_8112_win32_A";
// Looked for only at the end of the captured output, so text printed before it does not matter.
constexpr char kSuccessLine[] = "\r\nok!!!\r\n\r\n";

// Passing nullptr asks for the path of the running test program, so the DLL is looked for beside
// it and not in whatever the current directory happens to be.
std::string ExecutableDirectory() {
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
    std::string path(name, length);
    return path.substr(0, path.find_last_of("\\/"));
}

std::string ModulePath() {
    return ExecutableDirectory() + "\\korvex_8112.dll";
}

// Holds one load reference to the DLL for the length of a test. A failed load leaves a null
// handle, so each test asserts on get() before using it. Copying is deleted because two owners
// would free the same reference twice.
class LoadedModule {
public:
    LoadedModule() : module_(LoadLibraryA(ModulePath().c_str())) {}
    ~LoadedModule() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

struct ExportTable {
    std::vector<std::string> names;
    // Counts entries of the export address table, including exports that have only an ordinal;
    // comparing it with the number of names reveals those.
    DWORD functionCount = 0;
    WORD machine = 0;
};

// Read from the loaded image, independent of the host's own export reader.
ExportTable ReadExportTable(HMODULE module) {
    // A module handle is the base address of the mapped image, so the relative addresses in the
    // headers can be added to it directly, without the section translation a file on disk would
    // need.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    ExportTable table;
    table.machine = nt->FileHeader.Machine;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // An image with no export directory yields no names and a count of 0, but the machine type is
    // already filled in.
    if (directory.Size == 0) return table;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    table.functionCount = exports->NumberOfFunctions;
    // An array of relative addresses, each leading to a null-terminated name.
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        table.names.emplace_back(reinterpret_cast<const char*>(base + names[i]));
    }
    return table;
}

TEST(WindowsModule, ExportsOnlyTheUndecoratedCommand) {
    LoadedModule module;
    ASSERT_NE(module.get(), nullptr) << ModulePath() << ": error " << GetLastError();
    const ExportTable table = ReadExportTable(module.get());
    EXPECT_EQ(table.machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(table.names, std::vector<std::string>{kExportName});
    EXPECT_EQ(table.functionCount, 1u) << "exports without a name";
    EXPECT_NE(GetProcAddress(module.get(), kExportName), nullptr);
    // The forms a decorated build would export: the underscore prefix, the stdcall suffix @28 for
    // seven four-byte arguments, and both together.
    for (const char* decorated : {"_korvex_function_8112_win32_A", "korvex_function_8112_win32_A@28",
                                  "_korvex_function_8112_win32_A@28"}) {
        EXPECT_EQ(GetProcAddress(module.get(), decorated), nullptr) << decorated;
    }
}

// Filled by the callback, which receives no context pointer, and cleared before each call so that
// one case's notifications do not count for the next.
std::vector<std::pair<int, int>> g_notifications;

int WINAPI RecordNotification(int first, int second) {
    g_notifications.emplace_back(first, second);
    return 0x7777;
}

// One call of the export and its expected outcome. Offsets and sizes are text because that is how
// the export takes them.
struct ExportCall {
    const char* sourceOffset;
    const char* sourceSize;
    const char* newOffset;
    const char* newSize;
    bool withCallback;
    std::string sourceAfter;
    bool succeeds;
};

// The export is cdecl and calls back stdcall: the caller's frame and the
// callee-saved registers survive both, and the callback sees (1, 1).
TEST(WindowsModule, ExportIsCdeclAndCallsBackStdcall) {
    LoadedModule module;
    ASSERT_NE(module.get(), nullptr) << ModulePath() << ": error " << GetLastError();
    void* function = reinterpret_cast<void*>(GetProcAddress(module.get(), kExportName));
    ASSERT_NE(function, nullptr);

    // In the first two cases the range is four bytes at offset 2 but the new data is only "AB":
    // bytes 2 and 3 change, and "45" stays although it lies inside the range. The new size "0"
    // here takes the whole new file, which is why its two bytes do not fit the one-byte range of
    // the last case.
    const ExportCall calls[] = {
        {"2", "4", "0", "0", true, "01AB456789", true},
        {"2", "4", "0", "0", false, "01AB456789", true},
        {"8", "4", "0", "0", true, "0123456789", false},  // range past the source's end
        {"0", "1", "0", "0", true, "0123456789", false},  // new data larger than the range
    };
    for (const ExportCall& call : calls) {
        SCOPED_TRACE(std::string(call.sourceOffset) + " " + call.sourceSize + (call.withCallback ? "" : " null"));
        TempDir dir;
        const std::string source = dir.File("source.bin");
        const std::string newData = dir.File("new.bin");
        WriteBytes(source, "0123456789");
        WriteBytes(newData, "AB");
        g_notifications.clear();
        // Order matters: this is the export's parameter list as the helper pushes it. The casts
        // need 32-bit pointers, and the strings behind them must outlive the call.
        const uint32_t arguments[7] = {
            reinterpret_cast<uint32_t>(source.c_str()),  reinterpret_cast<uint32_t>(call.sourceOffset),
            reinterpret_cast<uint32_t>(call.sourceSize), reinterpret_cast<uint32_t>(newData.c_str()),
            reinterpret_cast<uint32_t>(call.newOffset),  reinterpret_cast<uint32_t>(call.newSize),
            call.withCallback ? reinterpret_cast<uint32_t>(&RecordNotification) : 0u,
        };
        // Both results start at failing values, so a helper that never stored them could not pass
        // on what the previous case left.
        korvexEspDrift = -1;
        korvexRegistersKept = 0;
        StdoutCapture capture;
        KorvexCallCdecl7(function, arguments);
        const std::string output = capture.Take();

        EXPECT_EQ(korvexEspDrift, 0) << "the export popped its own arguments or unbalanced the stack";
        EXPECT_EQ(korvexRegistersKept, 1u) << "callee-saved registers or the frame pointer changed";
        EXPECT_EQ(ReadBytes(source), call.sourceAfter);
        // The size test comes first because the subtraction is unsigned: output shorter than the
        // line would wrap to a huge position and make compare throw.
        const bool printedSuccess = output.size() >= sizeof(kSuccessLine) - 1 &&
                                    output.compare(output.size() - (sizeof(kSuccessLine) - 1), std::string::npos,
                                                   kSuccessLine) == 0;
        EXPECT_EQ(printedSuccess, call.succeeds);
        // Exactly one notification is due, and only after a successful write with a callback
        // given; the failing cases also pass a callback and must leave the list empty.
        const std::vector<std::pair<int, int>> expected =
            call.succeeds && call.withCallback ? std::vector<std::pair<int, int>>{{1, 1}}
                                               : std::vector<std::pair<int, int>>{};
        EXPECT_EQ(g_notifications, expected);
    }
}

// ---- share modes ----

std::string g_heldFile;
// Shows that a hook really ran. Without it, an error value of 0 could mean "opened" or "never
// tried".
bool g_probed = false;
DWORD g_writeOpenError = 0;
DWORD g_readOpenError = 0;

// 0 when the file opens for `access` (most permissive sharing on our side),
// otherwise the error.
DWORD TryOpen(const std::string& fileName, DWORD access) {
    // Sharing everything on this side means a sharing violation comes from the share mode of the
    // handle already open, not from this request.
    const HANDLE handle = CreateFileA(fileName.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(handle);
    return 0;
}

// Called from the I/O hooks, at a moment when the range function has the file open; tries both
// kinds of access against that handle.
void ProbeHeldFile() {
    g_probed = true;
    g_writeOpenError = TryOpen(g_heldFile, GENERIC_WRITE);
    g_readOpenError = TryOpen(g_heldFile, GENERIC_READ);
}

// Has ReadFile's signature so that it can stand in for it. The probe comes first, so the last
// error the caller sees is that of the real read and not of the probe.
BOOL WINAPI ReadFileWhileProbing(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
    ProbeHeldFile();
    return ReadFile(file, buffer, size, done, overlapped);
}

BOOL WINAPI WriteFileWhileProbing(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
    ProbeHeldFile();
    return WriteFile(file, buffer, size, done, overlapped);
}

TEST(WindowsShareModes, ReadHoldsOffWritersButNotReaders) {
    TempDir dir;
    g_heldFile = dir.File("held.bin");
    WriteBytes(g_heldFile, "abcdef");
    g_probed = false;
    char buffer[4] = {};
    // Offset 1 and size 3 of "abcdef" give "bcd"; the hook probes the file during this call.
    EXPECT_EQ(ReadFileRange(g_heldFile.c_str(), buffer, 1, 3, nullptr, ReadFileWhileProbing), 3u);
    EXPECT_EQ(std::string(buffer, 3), "bcd");
    ASSERT_TRUE(g_probed);
    EXPECT_EQ(g_writeOpenError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(g_readOpenError, 0u);
    // Released afterwards.
    EXPECT_EQ(TryOpen(g_heldFile, GENERIC_WRITE), 0u);
}

TEST(WindowsShareModes, WriteHoldsOffReadersButNotWriters) {
    TempDir dir;
    g_heldFile = dir.File("held.bin");
    WriteBytes(g_heldFile, "abcdef");
    g_probed = false;
    // Two bytes at offset 2 turn "abcdef" into "abXYef".
    EXPECT_EQ(WriteFileRange(g_heldFile.c_str(), "XY", 2, 2, OPEN_ALWAYS, nullptr, WriteFileWhileProbing), 2u);
    EXPECT_EQ(ReadBytes(g_heldFile), "abXYef");
    ASSERT_TRUE(g_probed);
    EXPECT_EQ(g_readOpenError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(g_writeOpenError, 0u);
    EXPECT_EQ(TryOpen(g_heldFile, GENERIC_READ), 0u);
}

// A file that another handle holds: the other kind of access fails with the
// failure value and leaves the file alone; the same kind gets through.
TEST(WindowsShareModes, FileHeldElsewhere) {
    struct Case {
        const char* name;
        DWORD heldAccess;
        bool write;
        bool succeeds;
    };
    const Case cases[] = {
        {"read while written", GENERIC_WRITE, false, false},
        {"write while read", GENERIC_READ, true, false},
        {"read while read", GENERIC_READ, false, true},
        {"write while written", GENERIC_WRITE, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.File("held.bin");
        WriteBytes(file, "abcdef");
        // The holder itself allows both reading and writing, so a refusal in the failing cases
        // comes from the range function's own share mode, which does not permit the access already
        // held.
        const HANDLE held = CreateFileA(file.c_str(), c.heldAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        if (c.write) {
            EXPECT_EQ(WriteFileRange(file.c_str(), "XY", 0, 2, OPEN_ALWAYS), c.succeeds ? 2u : kFileRangeFailure);
        } else {
            char buffer[6] = {};
            EXPECT_EQ(ReadFileRange(file.c_str(), buffer, 0, 6), c.succeeds ? 6u : kFileRangeFailure);
            // A null buffer with size 0 asks for the file's size, 6 here, and meets the same
            // sharing rule as a real read.
            EXPECT_EQ(ReadFileRange(file.c_str(), nullptr, 0, 0), c.succeeds ? 6u : kFileRangeFailure);
        }
        // Closed before the contents are read back, so the holder cannot affect that check. It
        // does not share deletion either, so the file could not be removed while it is open.
        CloseHandle(held);
        EXPECT_EQ(ReadBytes(file), c.write && c.succeeds ? "XYcdef" : "abcdef");
    }
}

// ---- attributes ----

constexpr DWORD kResetAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

struct AttributeCase {
    const char* name;
    // Must stay within kResetAttributes, because MarkFile compares the masked result for equality.
    DWORD attributes;
};
const AttributeCase kAttributeCases[] = {
    {"read-only", FILE_ATTRIBUTE_READONLY},
    {"hidden", FILE_ATTRIBUTE_HIDDEN},
    {"system", FILE_ATTRIBUTE_SYSTEM},
    {"all three", kResetAttributes},
};

// The assertions end only this helper, not the calling test. The mask leaves out other bits, such
// as the archive attribute, that the file system may set by itself.
void MarkFile(const std::string& file, DWORD attributes) {
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), attributes)) << GetLastError();
    ASSERT_EQ(GetFileAttributesA(file.c_str()) & kResetAttributes, attributes)
        << "the file system keeps no such attribute here";
}

TEST(WindowsAttributes, WriteResetsReadOnlyHiddenAndSystem) {
    for (const AttributeCase& c : kAttributeCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.File("marked.bin");
        WriteBytes(file, "abcdef");
        MarkFile(file, c.attributes);
        // Windows refuses write access to a read-only file, so the write can succeed only if that
        // attribute is cleared before the file is opened.
        EXPECT_EQ(WriteFileRange(file.c_str(), "XY", 4, 2, OPEN_ALWAYS), 2u);
        EXPECT_EQ(GetFileAttributesA(file.c_str()) & kResetAttributes, 0u);
        EXPECT_EQ(ReadBytes(file), "abcdXY");
    }
}

// The command resets the source's attributes only when it is going to write.
TEST(WindowsAttributes, CommandResetsSourceAttributesOnlyWhenItWrites) {
    for (const AttributeCase& c : kAttributeCases) {
        // The new data is two bytes: a range of "2" holds it and the source becomes "0AB3456789",
        // while a range of "1" is too small and must leave both bytes and attributes as they were.
        for (const bool fits : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fits ? " written" : " fatal"));
            TempDir dir;
            const std::string source = dir.File("source.bin");
            const std::string newData = dir.File("new.bin");
            WriteBytes(source, "0123456789");
            WriteBytes(newData, "AB");
            MarkFile(source, c.attributes);
            {
                StdoutCapture capture;
                korvex_function_8112_win32_A(source.c_str(), "1", fits ? "2" : "1", newData.c_str(), "0", "0", nullptr);
            }
            EXPECT_EQ(GetFileAttributesA(source.c_str()) & kResetAttributes, fits ? 0u : c.attributes);
            EXPECT_EQ(ReadBytes(source), fits ? "0AB3456789" : "0123456789");
            // The case that does not write leaves the file marked, and Windows will not delete a
            // read-only file, so the marks are cleared before the directory is cleaned up.
            SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}

// ---- drive roots ----

class CurrentDirectory {
public:
    CurrentDirectory() {
        char buffer[MAX_PATH];
        const DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
        saved_.assign(buffer, length);
    }
    // The current directory belongs to the whole process. Restoring it here also covers a test
    // that leaves early on a failed assertion or a skip, so later tests keep their relative paths.
    ~CurrentDirectory() { SetCurrentDirectoryA(saved_.c_str()); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::string saved_;
};

std::string TempDriveRoot() {
    char temp[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, temp);
    // Accepts only a path that starts with a drive letter and colon; a network path has a
    // backslash in second place and gives an empty string. "C:\Temp\" becomes "C:\".
    if (length < 3 || temp[1] != ':') return std::string();
    return std::string(temp, 2) + "\\";
}

// A bare name in a drive root: the root's own backslash is not doubled, and
// the resolved name really opens the file there.
TEST(WindowsDriveRoot, BareNameResolvesBesideTheRoot) {
    const std::string root = TempDriveRoot();
    if (root.empty()) GTEST_SKIP() << "the temporary directory lies on no drive";
    // The root is shared with everything else on the drive, so a random number keeps the name from
    // meeting an existing file.
    const std::string name = "korvex-root-" + std::to_string(std::random_device{}()) + ".txt";
    const std::string full = root + name;

    TVHStringDict source;
    ASSERT_NE(source.AddEntryA("Open", "\xB4\xF2\xBF\xAA", "menu"), nullptr);
    // Saving doubles as the check for write access. Ordinary accounts often may not write to a
    // drive root, so a failure skips the test, after removing whatever was partly written.
    if (source.SaveToTXTFileA(full.c_str()) <= 0) {
        DeleteFileA(full.c_str());
        GTEST_SKIP() << root << " is not writable here";
    }

    // Has to be constructed before the directory changes, since it saves the directory current at
    // that moment.
    CurrentDirectory restore;
    ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
    char current[MAX_PATH];
    // The returned length leaves out the terminating null, so it is 3 for "C:\". A root is
    // reported with its trailing backslash, unlike other directories, which is why joining a name
    // to it needs its own test.
    ASSERT_EQ(GetCurrentDirectoryA(MAX_PATH, current), root.size());
    ASSERT_EQ(std::string(current), root);

    TVHStringDict loaded;
    const uint32_t result = loaded.LoadFromTXTFileA(name.c_str());
    // With root "C:\" the path must have a single backslash before the name.
    EXPECT_EQ(std::string(loaded.path), full);
    EXPECT_NE(result, 0u);
    const StringDictEntry* entry = loaded.FindEntryA("Open");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->chi, "\xB4\xF2\xBF\xAA");

    TVHStringDict image;
    // The load fails with 0, yet path must still hold the resolved name, so the joining rule is
    // checked for images without needing one on disk.
    EXPECT_EQ(image.LoadFromImageFileA("korvex-missing.img"), 0u);
    EXPECT_EQ(std::string(image.path), root + "korvex-missing.img");

    EXPECT_TRUE(DeleteFileA(full.c_str()));
}

}  // namespace

#endif  // _WIN32

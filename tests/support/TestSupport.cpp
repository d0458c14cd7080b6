/*
 * Gives tests real files to work on, with names and error texts in the form the programs see them.
 * A TempDir makes a uniquely named folder and deletes it at the end; its File() turns a short name
 * into the full path that WriteBytes, ReadBytes and FileExists take. On Windows names pass through
 * the ANSI code page in both directions, elsewhere their bytes are used unchanged. DeepFolder
 * lengthens a path inside a TempDir one folder at a time until it has the wanted length. TempDir,
 * WriteBytes and ReadBytes throw on failure, while bytes that are not GBK or a length that does
 * not fit are recorded as a test failure and the test runs on.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include <korvex/text/Encoding.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvex::testsupport {

namespace fs = std::filesystem;

// On Windows the tests' file names are in the ANSI code page, as the A calls
// take them; the library's own narrow conversion does not use it.
fs::path NativePath(const std::string& name) {
#ifdef _WIN32
    // One ANSI byte gives at most one UTF-16 unit, so name.size() units are enough: eight bytes of
    // double-byte characters fill four, and the resize drops the rest. An empty name or a failed
    // conversion gives an empty path.
    std::wstring wide(name.size(), L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), &wide[0],
                                           static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(length > 0 ? length : 0));
    return fs::path(wide);
#else
    return fs::path(name);
#endif
}

std::string NativeText(const fs::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    // Room for two bytes per UTF-16 unit, the most a double-byte code page takes; the resize cuts
    // the text to what was written.
    std::string text(wide.size() * 2, '\0');
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0],
                                           static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(static_cast<size_t>(length > 0 ? length : 0));
    return text;
#else
    return path.string();
#endif
}

TempDir::TempDir() {
    // Shared by the whole process and atomic, so tests on different threads get different numbers;
    // the random part keeps separate processes apart.
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    // KORVEX_TEST_TMP: another folder for the work (the Windows stage gives
    // one with a Chinese name; Wine sets TMP itself).
#ifdef _WIN32
    const wchar_t* chosen = _wgetenv(L"KORVEX_TEST_TMP");
#else
    const char* chosen = std::getenv("KORVEX_TEST_TMP");
#endif
    // A variable that is set but empty counts as not set.
    const fs::path base = chosen != nullptr && *chosen != 0 ? fs::path(chosen) : fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("korvex-test-" + std::to_string(random()) + "-" + std::to_string(serial++));
        std::error_code error;
        // create_directory returns false for a folder that already exists, so a name in use is
        // never adopted and the next attempt draws a new one. Real errors use up the attempts too
        // and end in the throw below.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code error;
    // Tests may leave read-only files behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Done before the iterator moves on, so a folder without read permission is opened up
        // before the walk enters it. The increment overwrites `error`, so one failed change does
        // not end the walk.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(path_, error);
}

std::string TempDir::Folder() const {
    return NativeText(path_);
}

std::string TempDir::File(const std::string& name) const {
    return NativeText(path_ / NativePath(name));
}

void WriteBytes(const std::string& fileName, const std::string& bytes) {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state and makes the write do nothing, so
    // this one check reports it too.
    if (!out) throw std::runtime_error("cannot write " + fileName);
}

std::string ReadBytes(const std::string& fileName) {
    // Binary, so that CR LF and LF stay distinct on Windows as well; an empty file gives an empty
    // string.
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + fileName);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& fileName) {
    std::error_code error;
    // The error_code form turns a failed lookup into false instead of an exception.
    return fs::exists(NativePath(fileName), error);
}

std::string GbkToUtf8(const std::string& gbk) {
    const korvex::text::Conversion converted = korvex::text::GbkToUtf8(gbk);
    // Not fatal: the caller still gets whatever text the conversion returned.
    EXPECT_TRUE(converted.ok) << "not GBK at byte " << converted.badOffset;
    return converted.text;
}

std::string SystemErrorText(int posixError, unsigned long windowsError) {
#ifdef _WIN32
    (void)posixError;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the
    // cast of &text and the LocalFree.
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(windowsError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' || wide.back() == L'.')) {
        wide.pop_back();
    }
    // Through the ANSI code page, as the programs get it.
    const int ansiLength = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                               nullptr, nullptr);
    std::string ansi(static_cast<size_t>(ansiLength > 0 ? ansiLength : 0), '\0');
    if (ansiLength > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0], ansiLength, nullptr,
                            nullptr);
    }
    // Reads the ANSI bytes back, so that a character the code page lacks appears in the expected
    // text as the same substitute the programs get.
    const int back = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring again(static_cast<size_t>(back > 0 ? back : 0), L'\0');
    if (back > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &again[0], back);
    const int size = WideCharToMultiByte(CP_UTF8, 0, again.data(), static_cast<int>(again.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, again.data(), static_cast<int>(again.size()), &utf8[0], size, nullptr,
                            nullptr);
    }
    return utf8;
#else
    (void)windowsError;
    // Copied into the returned string at once, since strerror may reuse its buffer on the next
    // call.
    return std::strerror(posixError);
#endif
}

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
// 资源目录 in code page 936.
const char* const kDeepName = "\xD7\xCA\xD4\xB4\xC4\xBF\xC2\xBC";
// The prefix turns off the system's path parsing, so `path` must be absolute and use backslashes
// only.
std::wstring LongForm(const std::string& path) {
    const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &wide[0], length);
    return L"\\\\?\\" + wide;
}
bool MakeFolder(const std::string& path) { return CreateDirectoryW(LongForm(path).c_str(), nullptr) != 0; }
void RemoveFolder(const std::string& path) { RemoveDirectoryW(LongForm(path).c_str()); }
#else
constexpr char kSeparator = '/';
const char* const kDeepName = "\xE8\xB5\x84\xE6\xBA\x90\xE7\x9B\xAE\xE5\xBD\x95";
// False for a folder that already exists, as on Windows, so DeepFolder reports a leftover instead
// of taking it over.
bool MakeFolder(const std::string& path) { return fs::create_directory(path); }
void RemoveFolder(const std::string& path) {
    std::error_code error;
    fs::remove(path, error);
}
#endif

}  // namespace

size_t PathUnits(const std::string& path) {
#ifdef _WIN32
    // An output size of 0 asks only for the number of units needed; nothing is converted.
    return static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0));
#else
    return path.size();
#endif
}

DeepFolder::DeepFolder(const TempDir& dir, size_t length) {
    folders_.push_back(dir.Folder() + kSeparator + kDeepName);
    // The 2 is a separator and at least one character, so even a first folder of exactly `length`
    // is refused. The chain then holds that first folder alone, and path() stays usable.
    if (length > 240 || PathUnits(folders_.back()) + 2 > length) {
        ADD_FAILURE() << "no folder of " << length << " characters in " << dir.Folder();
    } else {
        while (PathUnits(folders_.back()) < length) {
            // At least 1 here: the check above ensures it for the first round, the choice of
            // `piece` for later ones. From 53 to 240 units, left is 186 and gives a piece of 100
            // (now 154), then left is 85 and completes 240. With left at 101, a piece of 100 would
            // leave room for a separator and no name, so 90 is taken and 10 follows.
            const size_t left = length - PathUnits(folders_.back()) - 1;
            // Never a last piece of less than one character.
            const size_t piece = left > 100 && left - 100 < 2 ? 90 : std::min<size_t>(left, 100);
            folders_.push_back(folders_.back() + kSeparator + std::string(piece, 'd'));
        }
    }
    // Parents come first in the list, so each folder's parent has been tried before it.
    for (const std::string& folder : folders_) {
        if (!MakeFolder(folder)) ADD_FAILURE() << "cannot make a folder of " << PathUnits(folder) << " characters";
    }
}

DeepFolder::~DeepFolder() {
    // Deepest first, because only an empty folder can be removed; one that still holds files
    // stays.
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) RemoveFolder(*folder);
}

std::string DeepFolder::FileOfLength(size_t length, const std::string& suffix) const {
    // For a path of 240 and a suffix of 4, used is 245, so a length of 250 gets five 'f'. A length
    // too small for that still gets one 'f' and comes out longer than asked. The suffix counts in
    // bytes, so it should be ASCII.
    const size_t used = PathUnits(path()) + 1 + suffix.size();
    return path() + kSeparator + std::string(length > used ? length - used : 1, 'f') + suffix;
}

}  // namespace korvex::testsupport

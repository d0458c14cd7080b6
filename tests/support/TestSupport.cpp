#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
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
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    // KORVEX_TEST_TMP: another folder for the work (the Windows stage gives
    // one with a Chinese name; Wine sets TMP itself).
#ifdef _WIN32
    const wchar_t* chosen = _wgetenv(L"KORVEX_TEST_TMP");
#else
    const char* chosen = std::getenv("KORVEX_TEST_TMP");
#endif
    const fs::path base = chosen != nullptr && *chosen != 0 ? fs::path(chosen) : fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("korvex-test-" + std::to_string(random()) + "-" + std::to_string(serial++));
        std::error_code error;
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
    if (!out) throw std::runtime_error("cannot write " + fileName);
}

std::string ReadBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + fileName);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& fileName) {
    std::error_code error;
    return fs::exists(NativePath(fileName), error);
}

std::string GbkToUtf8(const std::string& gbk) {
    const korvex::text::Conversion converted = korvex::text::GbkToUtf8(gbk);
    EXPECT_TRUE(converted.ok) << "not GBK at byte " << converted.badOffset;
    return converted.text;
}

}  // namespace korvex::testsupport

/*
 * Gives tests a private directory and byte-exact file access. A TempDir creates its directory on
 * construction, File builds paths inside it, and the destructor deletes the whole tree, so those
 * paths are good only while the object lives. Reading and writing throw on failure, while a failed
 * text conversion is recorded as a test failure and the call still returns.
 */
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include <korvex/text/Encoding.h>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // Shared by all TempDir objects in the process, so their names differ even if the random part
    // repeats.
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("korvex-test-" + std::to_string(random()) + "-" + std::to_string(serial++));
        std::error_code error;
        // Returns false without an error when the directory already exists, so a taken name is
        // skipped rather than shared.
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
        // Adds the owner's rights and keeps the other bits.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    // The error_code form keeps a failed cleanup from throwing out of the destructor.
    fs::remove_all(path_, error);
}

std::string TempDir::File(const std::string& name) const {
    return (path_ / name).string();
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
    // An error while checking counts as "does not exist" instead of throwing.
    return fs::exists(fileName, error);
}

std::string GbkToUtf8(const std::string& gbk) {
    const korvex::text::Conversion converted = korvex::text::GbkToUtf8(gbk);
    EXPECT_TRUE(converted.ok) << "not GBK at byte " << converted.badOffset;
    return converted.text;
}

}  // namespace testsupport

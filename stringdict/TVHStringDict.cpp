#include <korvex/stringdict/TVHStringDict.h>

#include <cstring>
#include <new>

#include <korvex/stringdict/TVHStringDictResults.h>

namespace korvex::stringdict {

const char kEmptyString[1] = {'\0'};

}  // namespace korvex::stringdict

namespace {

// Contents never interpreted: they only give a new dictionary real
// allocations to release, as every later pool and table is.
constexpr size_t kPlaceholderSize = 16;

}  // namespace

TVHStringDict::TVHStringDict() {
    std::memset(path, 0, sizeof(path));
    pool = new (std::nothrow) char[kPlaceholderSize];
    entryBlock = reinterpret_cast<StringDictEntry*>(new (std::nothrow) char[kPlaceholderSize]);
    poolDataSize = 0;
    count = 0;
    poolCapacity = 0;
    poolUsed = 0;
    entryCapacity = 0;
    entries = nullptr;
    matchKey = korvex::stringdict::kEmptyString;
    matchText = korvex::stringdict::kEmptyString;
    loadError_[0] = '\0';
}

TVHStringDict::~TVHStringDict() {
    ReleaseContents();
}

uint32_t TVHStringDict::GetPoolDataSize() {
    return poolDataSize;
}

const char* TVHStringDict::GetLoadErrorA() const {
    return loadError_;
}

void TVHStringDict::SetMatchIdle() {
    matchKey = korvex::stringdict::kEmptyString;
    matchText = korvex::stringdict::kEmptyString;
}

void TVHStringDict::ReleaseContents() {
    // Both allocations are made as char arrays, placeholders included.
    delete[] pool;
    delete[] reinterpret_cast<char*>(entryBlock);
    pool = nullptr;
    entryBlock = nullptr;
    entries = nullptr;
    count = 0;
    entryCapacity = 0;
    poolCapacity = 0;
    poolUsed = 0;
    SetMatchIdle();
}

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include <korvex/fileio/FileRange.h>
#include "platform/Memory.h"
#include "platform/Win32.h"
#include <korvex/stringdict/DictFormat.h>
#include <korvex/stringdict/TVHStringDict.h>

// KORVEX_PORTABLE_SEARCH builds the byte-at-a-time search that targets
// without SSE2 (32-bit x86 by default) use, to test it anywhere.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && !defined(KORVEX_PORTABLE_SEARCH)
#include <emmintrin.h>
#define KORVEX_SSE2_SEARCH 1
#endif

using korvex::fileio::kFileRangeFailure;
using korvex::platform::NewLargeBlock;

namespace {

using namespace korvex::stringdict;

// GBK: "没有找到 <section> 段<起始|结束>关键字，第%d个资源".
#define KORVEX_NOT_FOUND "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd "
#define KORVEX_SECTION " \xb6\xce"
#define KORVEX_START "\xc6\xf0\xca\xbc"
#define KORVEX_END "\xbd\xe1\xca\xf8"
#define KORVEX_KEYWORD_AT "\xb9\xd8\xbc\xfc\xd7\xd6\xa3\xac\xb5\xda%d\xb8\xf6\xd7\xca\xd4\xb4"

// Why a record did not load: the first keyword line it lacks.
enum RecordFailure : int {
    kRecordComplete = 0,
    kNoEngStart = 1,
    kNoEngEnd = 2,
    kNoChiStart = 3,
    kNoChiEnd = 4,
    kNoRemarkStart = 5,
    kNoRemarkEnd = 6,
};

// Indexed by the failure less one.
const char* const kFailureMessages[kNoRemarkEnd] = {
    KORVEX_NOT_FOUND "ENG" KORVEX_SECTION KORVEX_START KORVEX_KEYWORD_AT,
    KORVEX_NOT_FOUND "ENG" KORVEX_SECTION KORVEX_END KORVEX_KEYWORD_AT,
    KORVEX_NOT_FOUND "CHI" KORVEX_SECTION KORVEX_START KORVEX_KEYWORD_AT,
    KORVEX_NOT_FOUND "CHI" KORVEX_SECTION KORVEX_END KORVEX_KEYWORD_AT,
    KORVEX_NOT_FOUND "Remark00" KORVEX_SECTION KORVEX_START KORVEX_KEYWORD_AT,
    KORVEX_NOT_FOUND "Remark00" KORVEX_SECTION KORVEX_END KORVEX_KEYWORD_AT,
};

#undef KORVEX_NOT_FOUND
#undef KORVEX_SECTION
#undef KORVEX_START
#undef KORVEX_END
#undef KORVEX_KEYWORD_AT

template <size_t Size>
constexpr size_t Length(const char (&)[Size]) {
    return Size - 1;
}

// First occurrence of `needle` that starts at or after `from` and ends at or
// before `end`, or null. Callers pass the first NUL as `end`, which makes
// this a plain substring search that stops there.
//
// The C library's searches cost more than the read of the file they scan.
// Here candidates are found 16 positions at a time by the needle's first and
// last bytes together, a pair that in dictionary text almost only meets at
// real keyword lines; the needle being a constant lets the check of the rest
// compile inline.
template <size_t Size>
inline char* FindNeedle(char* from, char* end, const char (&needle)[Size]) {
    constexpr size_t length = Size - 1;
    static_assert(length >= 2, "first and last byte are tested apart from the rest");
    if (end - from < static_cast<std::ptrdiff_t>(length)) return nullptr;
    char* const lastStart = end - length;
    char* at = from;
#ifdef KORVEX_SSE2_SEARCH
    const __m128i firstBytes = _mm_set1_epi8(needle[0]);
    const __m128i lastBytes = _mm_set1_epi8(needle[length - 1]);
    // Both loads stay below `end`: the second reaches at + length + 14.
    while (lastStart - at >= 15) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + length - 1));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(heads, firstBytes), _mm_cmpeq_epi8(tails, lastBytes))));
        while (mask != 0) {
            char* const candidate = at + __builtin_ctz(mask);
            if (std::memcmp(candidate + 1, needle + 1, length - 2) == 0) return candidate;
            mask &= mask - 1;
        }
        at += 16;
    }
#endif
    for (; at <= lastStart; ++at) {
        if (at[0] == needle[0] && at[length - 1] == needle[length - 1] &&
            std::memcmp(at + 1, needle + 1, length - 2) == 0) {
            return at;
        }
    }
    return nullptr;
}

// As FindNeedle from `from`, for a needle that usually begins at `expected`,
// fewer than its length bytes on. An occurrence at `expected` is then the
// first from `from`, since an earlier one would overlap it, and no keyword
// line overlaps itself: its first byte ('z', or CR for the marker) occurs in
// it nowhere else.
template <size_t Size>
inline char* FindNeedleExpectedAt(char* from, char* expected, char* end, const char (&needle)[Size]) {
    constexpr size_t length = Size - 1;
    if (end - expected >= static_cast<std::ptrdiff_t>(length) && std::memcmp(expected, needle, length) == 0) {
        return expected;
    }
    return FindNeedle(from, end, needle);
}

// The record marker after the remark end line at `line`. It may begin with
// the line's own CR LF, and not before (the line holds no other CR), or, as
// the writer lays records out, with a CR LF of its own right after it.
inline char* FindNextMarker(char* line, char* end) {
    char* const own = line + Length(kRemarkEnd) - 2;
    if (end - own >= static_cast<std::ptrdiff_t>(Length(kRecordMarker)) &&
        std::memcmp(own, kRecordMarker, Length(kRecordMarker)) == 0) {
        return own;
    }
    return FindNeedleExpectedAt(own, own + 2, end, kRecordMarker);
}

struct MarkerCount {
    uint64_t markers;
    char* end;  // the first NUL
};

// Counts the record markers before the first NUL and finds that NUL, in one
// pass that reads nothing at or after `limit`; a NUL must lie before it. The
// marker cannot overlap itself, so counting every occurrence gives the count
// of a search that resumes after each one.
MarkerCount CountMarkers(char* pool, char* limit) {
    constexpr size_t length = Length(kRecordMarker);
    uint64_t markers = 0;
    char* at = pool;
#ifdef KORVEX_SSE2_SEARCH
    // 64 positions a step, at the speed of memory: the candidate masks and
    // the NUL test of four 16-byte blocks are combined before any branch.
    const __m128i firstBytes = _mm_set1_epi8(kRecordMarker[0]);
    const __m128i lastBytes = _mm_set1_epi8(kRecordMarker[length - 1]);
    const __m128i zero = _mm_setzero_si128();
    while (limit - at >= static_cast<std::ptrdiff_t>(63 + length)) {
        uint64_t candidates = 0;
        uint64_t nuls = 0;
        for (int block = 0; block < 4; ++block) {
            const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * block));
            const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * block + length - 1));
            const uint64_t match = static_cast<uint32_t>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(heads, firstBytes), _mm_cmpeq_epi8(tails, lastBytes))));
            const uint64_t nul = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(heads, zero)));
            candidates |= match << (16 * block);
            nuls |= nul << (16 * block);
        }
        // Only candidates before the first NUL count; one that runs into
        // the NUL fails the comparison anyway.
        if (nuls != 0) candidates &= (nuls & (~nuls + 1)) - 1;
        while (candidates != 0) {
            const char* const candidate = at + __builtin_ctzll(candidates);
            if (std::memcmp(candidate + 1, kRecordMarker + 1, length - 2) == 0) ++markers;
            candidates &= candidates - 1;
        }
        if (nuls != 0) return MarkerCount{markers, at + __builtin_ctzll(nuls)};
        at += 64;
    }
#else
    (void)limit;
#endif
    char* const end = at + std::strlen(at);
    for (; (at = FindNeedle(at, end, kRecordMarker)) != nullptr; at += length) ++markers;
    return MarkerCount{markers, end};
}

// Cuts the text that begins at `first` out of the pool in place: it runs to
// two bytes before the first `endLine`, whatever those two bytes are, and an
// end line with no room for them gives an empty text. Returns the end line,
// or null when there is none.
template <size_t EndSize>
inline char* CutText(char* first, char* end, const char (&endLine)[EndSize], char** text, uint32_t* length) {
    char* const stop = FindNeedle(first, end, endLine);
    if (stop == nullptr) return nullptr;
    const size_t room = static_cast<size_t>(stop - first);
    const size_t textLength = room >= 2 ? room - 2 : 0;
    first[textLength] = '\0';
    *text = first;
    *length = static_cast<uint32_t>(textLength);
    return stop;
}

// Reads the record whose marker is at `marker` into `entry`. Returns its
// remark end line, or null with the missing keyword line in `*failure`. Each
// end line is searched from its text's first byte: no end line can begin
// inside its start line (the only 'z' of either is its first byte, and they
// differ).
inline char* ParseRecord(char* marker, char* end, StringDictEntry* entry, RecordFailure* failure) {
    // The marker holds no 'z' but its own, so the English start line cannot
    // begin inside it; the writer puts it after the number's eight digits
    // and CR LF.
    char* const numberLine = marker + Length(kRecordMarker);
    char* line = FindNeedleExpectedAt(numberLine, numberLine + 10, end, kEngStart);
    if (line == nullptr) {
        *failure = kNoEngStart;
        return nullptr;
    }
    line = CutText(line + Length(kEngStart), end, kEngEnd, &entry->eng, &entry->engLen);
    if (line == nullptr) {
        *failure = kNoEngEnd;
        return nullptr;
    }
    line = FindNeedleExpectedAt(line + Length(kEngEnd), line + Length(kEngEnd), end, kChiStart);
    if (line == nullptr) {
        *failure = kNoChiStart;
        return nullptr;
    }
    line = CutText(line + Length(kChiStart), end, kChiEnd, &entry->chi, &entry->chiLen);
    if (line == nullptr) {
        *failure = kNoChiEnd;
        return nullptr;
    }
    line = FindNeedleExpectedAt(line + Length(kChiEnd), line + Length(kChiEnd), end, kRemarkStart);
    if (line == nullptr) {
        *failure = kNoRemarkStart;
        return nullptr;
    }
    line = CutText(line + Length(kRemarkStart), end, kRemarkEnd, &entry->remark, &entry->remarkLen);
    if (line == nullptr) *failure = kNoRemarkEnd;
    return line;
}

}  // namespace

uint32_t TVHStringDict::LoadFromTXTFileA(const char* fileName) {
    loadError_[0] = '\0';
    try {
        if (!ResolvePath(fileName)) return 0;
        const uint32_t size = ReadFileRange(path, nullptr, 0, 0);
        poolDataSize = size;
        if (size == 0 || size == kFileRangeFailure || size > kLoadLimit) return 0;

        ReleaseContents();
        pool = NewLargeBlock(size + 4);
        const uint32_t read = ReadFileRange(path, pool, 0, size);
        if (read == kFileRangeFailure) return 0;
        // A file that shrank since its size was taken: what was not read
        // ends the data, like the NUL after it.
        if (read < size) std::memset(pool + read, 0, size - read);
        return ParsePool(size);
    } catch (...) {
        return 0;
    }
}

uint32_t TVHStringDict::LoadFromTXTBufferA(const char* text) {
    loadError_[0] = '\0';
    if (text == nullptr) return 0;
    try {
        path[0] = '\0';
        const size_t length = std::strlen(text);
        poolDataSize = length > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                      : static_cast<uint32_t>(length);
        if (length == 0 || length > kLoadLimit) return 0;

        ReleaseContents();
        pool = NewLargeBlock(length + 4);
        std::memcpy(pool, text, length);
        return ParsePool(static_cast<uint32_t>(length));
    } catch (...) {
        return 0;
    }
}

uint32_t TVHStringDict::Reload() {
    loadError_[0] = '\0';
    try {
        ReleaseContents();
        // The load resolves its name into `path`; it must not read from there.
        char previous[sizeof(path)];
        std::memcpy(previous, path, sizeof(path));
        previous[sizeof(previous) - 1] = '\0';
        path[0] = '\0';
        return LoadFromTXTFileA(previous);
    } catch (...) {
        return 0;
    }
}

uint32_t TVHStringDict::ParsePool(uint32_t dataSize) {
    pool[dataSize] = '\r';
    pool[dataSize + 1] = '\n';
    pool[dataSize + 2] = '\0';
    // Not read by the parse; zeroed so that every byte a growth copies, up to
    // poolCapacity + 4, has a defined value.
    pool[dataSize + 3] = '\0';
    poolCapacity = dataSize;
    poolUsed = dataSize;

    // Every search stops at the first NUL. Cutting texts only ever writes
    // NULs before the position the next search starts from, so this bound
    // holds for the whole parse.
    const MarkerCount counted = CountMarkers(pool, pool + dataSize + 3);
    const uint64_t markers = counted.markers;
    char* const end = counted.end;
    if (markers == 0) return 0;

    const uint64_t tableBytes = markers * sizeof(StringDictEntry);
    if (tableBytes > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    // Not zeroed here: the parse writes every field of each record it
    // completes, and the entries after the last one are zeroed at the end.
    StringDictEntry* const table = reinterpret_cast<StringDictEntry*>(NewLargeBlock(static_cast<size_t>(tableBytes)));
    entryBlock = table;
    entries = table;
    entryCapacity = static_cast<uint32_t>(markers);

    uint32_t index = 0;
    RecordFailure failure = kRecordComplete;
    for (char* marker = FindNeedle(pool, end, kRecordMarker); marker != nullptr && index < markers;) {
        char* const line = ParseRecord(marker, end, &table[index], &failure);
        if (line == nullptr) break;
        ++index;
        marker = FindNextMarker(line, end);
    }
    // A failing record stays out of the table, which keeps the records
    // before it; every entry after them is all zero.
    std::memset(static_cast<void*>(table + index), 0, static_cast<size_t>(markers - index) * sizeof(StringDictEntry));
    count = index;
    if (failure != kRecordComplete) {
        wsprintfA(loadError_, kFailureMessages[failure - 1], static_cast<int>(index));
        return 0;
    }
    return index;
}

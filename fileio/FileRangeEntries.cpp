// The file range functions that callers name. Each runs the C-linkage
// implementation in FileRange.cpp; kept in a file of their own so that every
// call reaches that implementation through the linker, where a link-time
// seam (ld --wrap) can stand in between.
#include <korvex/fileio/FileRange.h>

// With a null `buffer` nothing is read and the result is the low 32 bits of the file's size;
// otherwise it is the number of bytes read, which is smaller than `size` near the end of the file.
uint32_t ReadFileRange(const char* fileName, void* buffer, int64_t offset, uint64_t size,
                       CreateFileAProc createFileA, ReadFileProc readFile, GetFileSizeProc getFileSize,
                       SetFilePointerProc setFilePointer, CloseHandleProc closeHandle) {
    // The 0 turns the position check off: after a failed seek the read still runs, from wherever
    // the file pointer stands.
    return korvex_read_file_range(fileName, buffer, offset, size, 0, createFileA, readFile, getFileSize,
                                  setFilePointer, closeHandle);
}

// Here a failed seek returns kFileRangeFailure before any read, and also when a null `buffer` asks
// only for the size.
uint32_t korvex::fileio::ReadFileRangeAt(const char* fileName, void* buffer, int64_t offset, uint64_t size,
                         CreateFileAProc createFileA, ReadFileProc readFile, GetFileSizeProc getFileSize,
                         SetFilePointerProc setFilePointer, CloseHandleProc closeHandle) {
    return korvex_read_file_range(fileName, buffer, offset, size, 1, createFileA, readFile, getFileSize,
                                  setFilePointer, closeHandle);
}

// An `offset` of -1 appends. A `size` of 0 writes up to the first NUL, so `buffer` must then be
// terminated; 0x100000000 is not 0 and writes no bytes.
uint32_t WriteFileRange(const char* fileName, const void* buffer, int64_t offset, uint64_t size,
                        uint32_t disposition, CreateFileAProc createFileA, WriteFileProc writeFile,
                        SetFileAttributesAProc setFileAttributesA, SetFilePointerProc setFilePointer,
                        CloseHandleProc closeHandle) {
    return korvex_write_file_range(fileName, buffer, offset, size, disposition, 0, createFileA, writeFile,
                                   setFileAttributesA, setFilePointer, closeHandle);
}

// A failed seek writes no data, but by then the attributes are reset and `disposition` may have
// created or emptied the file.
uint32_t korvex::fileio::WriteFileRangeAt(const char* fileName, const void* buffer, int64_t offset, uint64_t size,
                          uint32_t disposition, CreateFileAProc createFileA, WriteFileProc writeFile,
                          SetFileAttributesAProc setFileAttributesA, SetFilePointerProc setFilePointer,
                          CloseHandleProc closeHandle) {
    return korvex_write_file_range(fileName, buffer, offset, size, disposition, 1, createFileA, writeFile,
                                   setFileAttributesA, setFilePointer, closeHandle);
}

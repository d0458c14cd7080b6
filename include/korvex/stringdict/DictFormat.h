// The constants of the dictionary's two file formats, for the class's
// loaders and savers and for whatever else reads or writes them. The text
// file (header line, records of three sections, end block; CR LF) is
// described in docs/formats/dictionary-text.md, the image file (header, 24-byte
// records, text area) in docs/formats/image.md.
#pragma once

#include <cstdint>

namespace korvex::stringdict {

// The most data a load accepts, from a text file, a text in memory or an
// image file alike: 200 million bytes exactly, not a power of two. The image
// writer keeps to it so that what it writes loads.
constexpr uint32_t kLoadLimit = 200000000;

// The keyword lines of the text file. Each is matched with its line break.
constexpr char kRecordMarker[] = "\r\nzarvo_res_No.";
constexpr char kEngStart[] = "zarvo_res_ENG_Start\r\n";
constexpr char kEngEnd[] = "zarvo_res_ENG_End\r\n";
constexpr char kChiStart[] = "zarvo_res_CHI_Start\r\n";
constexpr char kChiEnd[] = "zarvo_res_CHI_End\r\n";
constexpr char kRemarkStart[] = "zarvo_res_Remark00_Start\r\n";
constexpr char kRemarkEnd[] = "zarvo_res_Remark00_End\r\n";
constexpr char kEndBlock[] = "\r\n\r\n\r\nzarvo_res_All_End\r\n";

// The image file's first number.
constexpr uint32_t kImageMarker = 1;
constexpr uint32_t kImageHeaderBytes = 8;
// The offsets of the eng, chi and remark texts from the start of the text
// area, then their three lengths.
constexpr uint32_t kImageRecordBytes = 24;

}  // namespace korvex::stringdict

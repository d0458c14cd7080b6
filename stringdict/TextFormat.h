// The keyword lines of the dictionary text file, shared by its reader and
// its writer. Each is matched with its line break.
#pragma once

namespace stringdict {

constexpr char kRecordMarker[] = "\r\nzarvo_res_No.";
constexpr char kEngStart[] = "zarvo_res_ENG_Start\r\n";
constexpr char kEngEnd[] = "zarvo_res_ENG_End\r\n";
constexpr char kChiStart[] = "zarvo_res_CHI_Start\r\n";
constexpr char kChiEnd[] = "zarvo_res_CHI_End\r\n";
constexpr char kRemarkStart[] = "zarvo_res_Remark00_Start\r\n";
constexpr char kRemarkEnd[] = "zarvo_res_Remark00_End\r\n";
constexpr char kEndBlock[] = "\r\n\r\n\r\nzarvo_res_All_End\r\n";

}  // namespace stringdict

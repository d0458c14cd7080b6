// Loading what the tool wrote through the class, to compare entries.
#pragma once

#include <string>
#include <vector>

#include "stringdict/TVHStringDict.h"
#include "tests/tvhdict/ToolRun.h"

namespace tvhdictest {

// The entries of a dictionary file of either format, in table order, or an
// empty list when it does not load.
std::vector<Record> EntriesOfFile(const std::string& fileName);

bool operator==(const Record& a, const Record& b);

// GBK of a few words used across the tests.
extern const std::string kOpenGbk;    // 打开
extern const std::string kCancelGbk;  // 取消
extern const std::string kFileGbk;    // 打开文件(&F)...
extern const std::string kSaveGbk;    // 保存

}  // namespace tvhdictest

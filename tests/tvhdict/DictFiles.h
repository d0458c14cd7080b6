// Loading what the tool wrote through the class, to compare entries.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <korvex/stringdict/TVHStringDict.h>
#include "tests/support/TestSupport.h"
#include "tests/tvhdict/ToolRun.h"

namespace korvex::tvhdictest {

// The entries of a dictionary file of either format, in table order, or an
// empty list when it does not load.
std::vector<Record> EntriesOfFile(const std::string& fileName);

bool operator==(const Record& a, const Record& b);

// GBK of a few words used across the tests.
// A copy in each file that includes this one, so that the tables of cases
// built from them at start-up never see them unmade.
const std::string kOpenGbk = "\xb4\xf2\xbf\xaa";                    // 打开
const std::string kCancelGbk = "\xc8\xa1\xcf\xfb";                  // 取消
const std::string kFileGbk = "\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe(&F)...";  // 打开文件(&F)...
const std::string kSaveGbk = "\xb1\xa3\xb4\xe6";                    // 保存

// The header of a PO file whose texts are UTF-8.
const char kPoHeader[] = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// A fresh folder, and the name in it of the dictionary file that the test
// writes.
class DictInFolder : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    const std::string dict_ = dir_.File("d.txt");
};

}  // namespace korvex::tvhdictest

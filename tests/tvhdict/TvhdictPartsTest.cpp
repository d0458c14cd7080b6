// The tool's encoding conversions and its replacing write, on their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <stdexcept>

#include <korvex/platform/FileSystem.h>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/ToolRun.h"
#include "Arguments.h"
#include "Encoding.h"
#include "ReplaceFile.h"
#include "SourceLines.h"
#include "ToolError.h"

namespace korvex::tvhdict {
namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// B4 F2 is 打, BF AA is 开 and A8 B9 is ü, while ASCII, CR and LF stay single bytes. The same pair
// of strings is checked in both directions, so a change to one conversion that the other does not
// match fails here.
TEST(TvhdictEncoding, GbkAndUtf8BothWays) {
    const std::string gbk = "Open \xb4\xf2\xbf\xaa\r\n\xa8\xb9";  // "Open 打开\r\nü"
    EXPECT_EQ(GbkToUtf8IfValid(gbk), std::optional<std::string>("Open 打开\r\nü"));
    EXPECT_EQ(Utf8ToGbk("Open 打开\r\nü"), std::optional<std::string>(gbk));
    EXPECT_TRUE(IsValidGbk("plain ASCII"));
}

// Windows' command line, UTF-16, as the tool's GBK arguments.
TEST(TvhdictArguments, Utf16ArgumentsBecomeGbkOrNameTheCharacter) {
    EXPECT_EQ(ArgumentsAsGbk({u"get", u"d.txt", u"\u6253\u5f00", u""}),
              (std::vector<std::string>{"get", "d.txt", "\xb4\xf2\xbf\xaa", ""}));
    // The euro sign takes the single byte 80 and ü the pair A8 B9, so two UTF-16 units become
    // three bytes.
    EXPECT_EQ(ArgumentsAsGbk({u"\u20ac\u00fc"}), std::vector<std::string>{"\x80\xa8\xb9"});
    // Messages count arguments from 1, so the emoji at index 3 is reported as argument 4. Its two
    // surrogates are joined and named as one code point, U+1F600, whereas half a pair is reported
    // as a lone surrogate.
    const struct {
        // The views point into string literals, which live as long as the program, so the table
        // owns no text.
        std::vector<std::u16string_view> arguments;
        const char* message;
    } kRefused[] = {
        {{u"add", u"d.txt", u"Smile", u"a\U0001F600b"}, "argument 4: U+1F600 has no GBK form"},
        {{u"\u6253\uac00"}, "argument 1: U+AC00 has no GBK form"},  // Hangul, which GBK lacks
        {{u"x", std::u16string_view(u"a\xd800z", 3)}, "argument 2: a lone surrogate U+D800, not a character"},
        {{std::u16string_view(u"\xdc00", 1)}, "argument 1: a lone surrogate U+DC00, not a character"},
    };
    for (const auto& refused : kRefused) {
        try {
            // Reaching the next statement means nothing was thrown. A plain EXPECT_THROW would
            // check the type but not the message, which has to name the argument and the
            // character.
            ArgumentsAsGbk(refused.arguments);
            ADD_FAILURE() << refused.message << ": converted";
        } catch (const InputError& error) {
            EXPECT_STREQ(error.what(), refused.message);
        }
    }
}

TEST(TvhdictEncoding, BytesAndCharactersThatDoNotConvert) {
    // In order: a byte that starts no character, a lead byte with a bad second byte, text that
    // ends in the middle of a pair, and a lead byte followed by a space, which is below the range
    // of second bytes.
    for (const char* notGbk : {"\xff", "\xa1\xff", "a\xb4", "\xb4\x20"}) {
        EXPECT_FALSE(GbkToUtf8IfValid(notGbk).has_value()) << notGbk;
        EXPECT_FALSE(IsValidGbk(notGbk));
    }
    // The bad byte FF becomes U+FFFD, which is EF BF BD in UTF-8, and decoding resumes at the very
    // next byte, so the pair B4 F2 after it still gives 打.
    EXPECT_EQ(GbkToUtf8Lossy("a\xff\xb4\xf2"), "a\xEF\xBF\xBD打");
    EXPECT_FALSE(Utf8ToGbk("smile 😀").has_value());
    EXPECT_FALSE(Utf8ToGbk("\xc3").has_value());  // a cut UTF-8 sequence
}

TEST(TvhdictReplaceFile, ANewFileReplacesTheOldOneWhole) {
    TempDir dir;
    const std::string name = dir.File("d.txt");
    WriteBytes(name, "old");
    // The callback writes to a separate file whose name it is handed; returning true lets that
    // file take the old one's place. The old content must still be readable under its own name
    // while the callback runs.
    WriteReplacing(name, [&](const std::string& newFile) {
        EXPECT_NE(newFile, name);
        EXPECT_EQ(ReadBytes(name), "old");
        WriteBytes(newFile, "new");
        return true;
    });
    EXPECT_EQ(ReadBytes(name), "new");
    // The folder listing shows that the intermediate file is gone under its own name, not merely
    // that the target is right.
    EXPECT_EQ(tvhdictest::FilesIn(dir.Folder()), std::vector<std::string>{"d.txt"});
}

TEST(TvhdictReplaceFile, AFailedWriteLeavesTheOldFileAndNoOther) {
    TempDir dir;
    const std::string name = dir.File("d.txt");
    WriteBytes(name, "old");
    // A writer that returns false is turned into an InputError by WriteReplacing itself.
    EXPECT_THROW(WriteReplacing(name,
                                [](const std::string& newFile) {
                                    WriteBytes(newFile, "half");
                                    return false;
                                }),
                 InputError);
    // An exception from the writer keeps its own type on the way out, but the half-written file
    // must be removed all the same.
    EXPECT_THROW(WriteReplacing(name,
                                [](const std::string& newFile) -> bool {
                                    WriteBytes(newFile, "half");
                                    throw std::runtime_error("writer failed");
                                }),
                 std::runtime_error);
    // Checked after both failures, so a leftover from either one would show.
    EXPECT_EQ(ReadBytes(name), "old");
    EXPECT_EQ(tvhdictest::FilesIn(dir.Folder()), std::vector<std::string>{"d.txt"});

    // A name that is not a file is never replaced.
    EXPECT_THROW(WriteReplacing(dir.Folder(), [](const std::string&) { return true; }), InputError);
}

// The system's files, with the calls a save makes logged and one of them
// failing on demand: "create" (the new file), "sync" (a file),
// "permissions", "replace", "sync folder".
class FailingFiles final : public korvex::platform::FileSystem {
public:
    explicit FailingFiles(std::string failing) : failing_(std::move(failing)) {}

    // Names of the logged calls in the order they were made, including the one that failed. Public
    // so that a test can compare it and clear it between two saves.
    std::vector<std::string> calls;

    // The call is logged before the decision to fail, so a refused call still appears in the list.
    // Callers return on failure before they forward, which means the real file system is not
    // touched by a refused call.
    korvex::Status Call(const std::string& call, const std::string& path) {
        calls.push_back(call);
        if (call != failing_) return {};
        // No system code: the message carries this reason as it stands on every target.
        return korvex::Failure{korvex::Step::kOther, path, "the disk said no", 0};
    }

    korvex::Result<std::unique_ptr<korvex::platform::File>> Open(const std::string& path,
                                                                  korvex::platform::OpenMode mode) override {
        // Opens in other modes are passed on without being logged, so reading or reopening a file
        // does not disturb the expected sequence.
        if (mode == korvex::platform::OpenMode::kCreateNew) {
            if (korvex::Status called = Call("create", path); !called) return called.failure();
        }
        korvex::Result<std::unique_ptr<korvex::platform::File>> file = System().Open(path, mode);
        if (!file) return file;
        // Files opened in any mode are wrapped, since a sync is a call on the file and not on the
        // file system. The wrapper keeps a reference to this object, which must therefore outlive
        // it.
        return std::unique_ptr<korvex::platform::File>(new LoggedFile(*this, std::move(*file)));
    }
    korvex::Result<korvex::platform::PathStatus> Status(const std::string& path) override {
        return System().Status(path);
    }
    korvex::Status SyncFolder(const std::string& folder) override {
        if (korvex::Status called = Call("sync folder", folder); !called) return called;
        return System().SyncFolder(folder);
    }
    korvex::Status Replace(const std::string& from, const std::string& to) override {
        if (korvex::Status called = Call("replace", to); !called) return called;
        return System().Replace(from, to);
    }
    korvex::Result<bool> RenameIfFree(const std::string& from, const std::string& to) override {
        return System().RenameIfFree(from, to);
    }
    korvex::Status Remove(const std::string& path) override { return System().Remove(path); }
    korvex::Status Copy(const std::string& from, const std::string& to, bool replace) override {
        return System().Copy(from, to, replace);
    }
    korvex::Status CopyPermissions(const std::string& model, const std::string& path) override {
        if (korvex::Status called = Call("permissions", path); !called) return called;
        return System().CopyPermissions(model, path);
    }
    korvex::Status SetReadOnly(const std::string& path, bool readOnly) override {
        return System().SetReadOnly(path, readOnly);
    }
    korvex::Result<bool> CanCreateIn(const std::string& folder) override { return System().CanCreateIn(folder); }
    korvex::Result<std::string> Absolute(const std::string& path) override { return System().Absolute(path); }
    korvex::Result<std::vector<std::string>> List(const std::string& folder) override {
        return System().List(folder);
    }

private:
    // Forwarding goes to the system's own implementation by name. Asking for the currently
    // installed one would lead back to this object while a test has it installed.
    static korvex::platform::FileSystem& System() { return korvex::platform::SystemFileSystem(); }

    // Passes its calls straight to the wrapped file, except that Sync first goes through the
    // owner's log and may be refused there.
    class LoggedFile final : public korvex::platform::File {
    public:
        LoggedFile(FailingFiles& owner, std::unique_ptr<korvex::platform::File> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        const std::string& path() const override { return inner_->path(); }
        korvex::Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t size) override {
            return inner_->ReadAt(offset, buffer, size);
        }
        korvex::Status WriteAt(uint64_t offset, const void* data, size_t size) override {
            return inner_->WriteAt(offset, data, size);
        }
        korvex::Result<uint64_t> Size() override { return inner_->Size(); }
        korvex::Status SetSize(uint64_t size) override { return inner_->SetSize(size); }
        korvex::Status Sync() override {
            if (korvex::Status called = owner_.Call("sync", path()); !called) return called;
            return inner_->Sync();
        }
        void StartWriteback(uint64_t offset, uint64_t size) override { inner_->StartWriteback(offset, size); }
        korvex::Result<korvex::platform::FileIdentity> Identity() override { return inner_->Identity(); }
        korvex::Result<bool> Lock(std::chrono::milliseconds timeout, const std::function<void()>& waiting) override {
            return inner_->Lock(timeout, waiting);
        }
        void Unlock() override { inner_->Unlock(); }

    private:
        FailingFiles& owner_;
        std::unique_ptr<korvex::platform::File> inner_;
    };

    std::string failing_;
};

// The new file is on disk before the rename, and the rename before the save
// ends.
TEST(TvhdictReplaceFile, SyncsTheNewFileThenRenamesThenSyncsTheFolder) {
    TempDir dir;
    const std::string name = dir.File("d.txt");
    FailingFiles files("");
    // Declared after the object it installs, so it is destroyed first and the installation never
    // outlasts that object.
    const korvex::platform::ScopedFileSystem installed(files);
    WriteReplacing(name, [](const std::string& newFile) {
        WriteBytes(newFile, "first");
        return true;
    });
    // No "permissions" here: the name is new, so there is no old file to take them from.
    EXPECT_EQ(files.calls, (std::vector<std::string>{"create", "sync", "replace", "sync folder"}));
    files.calls.clear();
    WriteReplacing(name, [](const std::string& newFile) {
        WriteBytes(newFile, "second");
        return true;
    });
    // Now an old file exists, and its permissions are copied before the rename, so the new file
    // already has them when it appears under the final name.
    EXPECT_EQ(files.calls, (std::vector<std::string>{"create", "sync", "permissions", "replace", "sync folder"}));
    EXPECT_EQ(ReadBytes(name), "second");
    EXPECT_EQ(tvhdictest::FilesIn(dir.Folder()), std::vector<std::string>{"d.txt"});
}

TEST(TvhdictReplaceFile, AFailedFileCallLeavesTheOldFileWholeAndNoOther) {
    struct Case {
        const char* failing;
        const char* message;  // after "<file>: "
        bool replaced;        // the new file is in place all the same
    };
    const Case cases[] = {
        {"create", "cannot create a file in its folder: the disk said no", false},
        {"sync", "cannot sync the new file: the disk said no; left unchanged", false},
        {"permissions", "cannot give the new file the old one's permissions: the disk said no; left unchanged", false},
        {"replace", "cannot replace it: the disk said no; left unchanged", false},
        // Past the rename the new file stays: only its survival is in doubt.
        {"sync folder",
         "saved, but cannot sync its folder: the disk said no; a power cut may still bring back the old file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TempDir dir;
        const std::string name = dir.File("d.txt");
        WriteBytes(name, "old and whole");
        FailingFiles files(c.failing);
        const korvex::platform::ScopedFileSystem installed(files);
        // Stays empty if nothing is thrown, and then the comparison below fails, so a save that
        // swallows the error is caught.
        std::string message;
        try {
            WriteReplacing(name, [](const std::string& newFile) {
                WriteBytes(newFile, "new");
                return true;
            });
        } catch (const InputError& error) {
            message = error.what();
        }
        // Even the "sync folder" case must throw: the caller is told of the doubt although the new
        // content is in place.
        EXPECT_EQ(message, ShownName(name) + ": " + c.message);
        EXPECT_EQ(ReadBytes(name), c.replaced ? "new" : "old and whole");
        EXPECT_EQ(tvhdictest::FilesIn(dir.Folder()), std::vector<std::string>{"d.txt"});
    }
}

TEST(TvhdictReplaceFile, AFailedFileCallOnANewNameLeavesNothing) {
    // "permissions" is left out because a new name has no old file to copy from, and "sync folder"
    // because by then the new file is already in place and would remain.
    for (const char* failing : {"create", "sync", "replace"}) {
        SCOPED_TRACE(failing);
        TempDir dir;
        FailingFiles files(failing);
        const korvex::platform::ScopedFileSystem installed(files);
        EXPECT_THROW(WriteReplacing(dir.File("new.txt"),
                                    [](const std::string& newFile) {
                                        WriteBytes(newFile, "new");
                                        return true;
                                    }),
                     InputError);
        EXPECT_EQ(tvhdictest::FilesIn(dir.Folder()), std::vector<std::string>{});
    }
}

// Lines are counted a block at a time: offsets in later blocks, at block
// edges and at the end agree with a plain count.
TEST(TvhdictSourceLines, LineOfEveryKindOfOffset) {
    TempDir dir;
    std::string text;
    // Line lengths run from 0 to 96 characters plus CR LF, so 97 lines take 4850 bytes. That does
    // not divide 65536, which makes line ends fall at varying distances from its multiples.
    for (int i = 0; text.size() < 300000; ++i) text += std::string(static_cast<size_t>(i % 97), 'x') + "\r\n";
    const std::string name = dir.File("lines.txt");
    WriteBytes(name, text);
    const SourceLines lines(name);
    // The offsets surround 65536, hit 131072 exactly, and end with the last byte and the position
    // just past it.
    for (uint64_t offset : {uint64_t{0}, uint64_t{1}, uint64_t{65535}, uint64_t{65536}, uint64_t{65537},
                            uint64_t{131072}, uint64_t{200001}, uint64_t{text.size() - 1}, uint64_t{text.size()}}) {
        const auto expected = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
        EXPECT_EQ(lines.LineAt(offset), static_cast<unsigned>(expected)) << offset;
    }
}

}  // namespace
}  // namespace korvex::tvhdict

/*
 * Checks the MFC-style file and application classes on a scratch drive T:, whose fixture's Read
 * and Write helpers take bare names of files on that drive. CFile goes through open, write, seek,
 * read, truncate and close. Its failures are checked in two ways: through the CFileException that
 * Open fills in, and through the exceptions thrown by the opening constructor and by calls on a
 * bad handle, which FileErrorOf turns into a cause and error pair. CStdioFile adds line reading
 * and writing, and CWinApp decides which application object and name the process reports.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <torvane/platform.h>

#include "support/ScratchDrive.h"

namespace
{

// The CFileException that `action` throws: its cause and error (cause -1
// when it throws none).
template <typename Action> std::pair<int, LONG> FileErrorOf(Action action)
{
    // The exception is caught by pointer and both fields are copied out before Delete is called on
    // it, so the returned pair does not depend on the object afterwards; any other exception type
    // passes on to the test.
    try {
        action();
    } catch (CFileException* e) {
        std::pair<int, LONG> result(e->m_cause, e->m_lOsError);
        e->Delete();
        return result;
    }
    return { -1, 0 };
}

// Files on the scratch drive T:.
class MfcFiles : public ScratchDrive
{
};

TEST_F(MfcFiles, CreateWriteSeekAndRead)
{
    CFile file;
    ASSERT_TRUE(file.Open("T:\\data.bin", CFile::modeCreate | CFile::modeReadWrite));
    EXPECT_STREQ(file.GetFilePath(), "T:\\data.bin");
    EXPECT_STREQ(file.GetFileName(), "data.bin");
    // Writing 11 bytes to the new file leaves the position at its end, so length and position both
    // read 11.
    file.Write("hello world", 11);
    EXPECT_EQ(file.GetLength(), 11u);
    EXPECT_EQ(file.GetPosition(), 11u);
    // From offset 6 only 5 of the 11 bytes remain, so Read returns 5 although the buffer holds 16;
    // the zeroed buffer keeps "world" terminated.
    EXPECT_EQ(file.Seek(6, CFile::begin), 6u);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "world");
    // Overwriting byte 0 gives "Jello world", and SetLength(5) then cuts it to "Jello", which
    // SeekToEnd reports as position 5.
    file.SeekToBegin();
    file.Write("J", 1);
    file.SetLength(5);
    EXPECT_EQ(file.SeekToEnd(), 5u);
    file.Close();
    EXPECT_EQ(file.m_hFile, CFile::hFileNull);
    EXPECT_EQ(Read("data.bin"), "Jello");

    // modeCreate empties an existing file unless modeNoTruncate keeps it.
    CFile keep("T:\\data.bin", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
    EXPECT_EQ(keep.GetLength(), 5u);
    keep.Close();
    CFile empty("T:\\data.bin", CFile::modeCreate | CFile::modeWrite);
    EXPECT_EQ(empty.GetLength(), 0u);
}

TEST_F(MfcFiles, FailuresNameTheirCause)
{
    CFile file;
    CFileException error;
    // Given a CFileException pointer, Open reports failure by returning false and filling in
    // cause, OS error and file name instead of throwing.
    EXPECT_FALSE(file.Open("T:\\missing.bin", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_STREQ(error.m_strFileName, "T:\\missing.bin");
    char text[128];
    EXPECT_TRUE(error.GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "T:\\missing.bin could not be found.");

    // A folder missing from the path gives badPath rather than fileNotFound, even with modeCreate.
    EXPECT_FALSE(file.Open("T:\\no\\such\\folder.bin", CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::badPath);

    // The opening constructor throws instead.
    EXPECT_EQ(FileErrorOf([] { CFile thrown("T:\\missing.bin", CFile::modeRead); }),
        std::make_pair(static_cast<int>(CFileException::fileNotFound), static_cast<LONG>(ERROR_FILE_NOT_FOUND)));

    // Writing a file opened for reading, or using a closed file, throws.
    Write("ro.bin", "x");
    CFile reading("T:\\ro.bin", CFile::modeRead);
    // A write to a file opened with modeRead is refused as accessDenied; once the file is closed,
    // even a read fails as invalidFile.
    EXPECT_EQ(FileErrorOf([&] { reading.Write("y", 1); }).first, static_cast<int>(CFileException::accessDenied));
    reading.Close();
    char byte;
    EXPECT_EQ(FileErrorOf([&] { reading.Read(&byte, 1); }).first, static_cast<int>(CFileException::invalidFile));
    reading.Abort(); // harmless on a closed file

    // The static Remove throws on a missing file; the Rename and Remove after it must succeed and
    // leave no file under either name.
    EXPECT_EQ(
        FileErrorOf([] { CFile::Remove("T:\\missing.bin"); }).first, static_cast<int>(CFileException::fileNotFound));
    CFile::Rename("T:\\ro.bin", "T:\\renamed.bin");
    CFile::Remove("T:\\renamed.bin");
    EXPECT_FALSE(PathFileExistsA("T:\\renamed.bin"));
}

TEST_F(MfcFiles, StdioFilesReadAndWriteLines)
{
    {
        // The inner block makes the destructor close the file before its bytes are read back;
        // typeText still writes the "\r\n" and "\n" unchanged.
        CStdioFile out("T:\\lines.txt", CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        out.WriteString("first\r\nsecond\n");
        out.WriteString("third");
    }
    EXPECT_EQ(Read("lines.txt"), "first\r\nsecond\nthird");

    CStdioFile in;
    ASSERT_TRUE(in.Open("T:\\lines.txt", CFile::modeRead));
    // 19 bytes: 7 for "first\r\n", 7 for "second\n" and 5 for "third".
    EXPECT_EQ(in.GetLength(), 19u);
    CString line;
    // The CString form of ReadString drops the line ending, two-byte "\r\n" included, while the
    // char-buffer form keeps the "\n"; at the end of the file they return false and nullptr.
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_STREQ(line, "first");
    char raw[32];
    ASSERT_NE(in.ReadString(raw, sizeof raw), nullptr);
    EXPECT_STREQ(raw, "second\n");
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_STREQ(line, "third");
    EXPECT_FALSE(in.ReadString(line));
    EXPECT_EQ(in.ReadString(raw, sizeof raw), nullptr);
    in.Close();

    CStdioFile append;
    // modeNoTruncate keeps the 19 bytes, and SeekToEnd is needed because the position starts at
    // the beginning, where the "!" would overwrite the "f".
    ASSERT_TRUE(append.Open("T:\\lines.txt", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite));
    append.SeekToEnd();
    append.Write("!", 1);
    append.Close();
    EXPECT_EQ(Read("lines.txt"), "first\r\nsecond\nthird!");

    CFileException error;
    CStdioFile missing;
    EXPECT_FALSE(missing.Open("T:\\none.txt", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
}

TEST(MfcApp, TheApplicationObjectNamesTheProgram)
{
    // Without an application object the program stands in.
    EXPECT_EQ(AfxGetApp(), nullptr);
    EXPECT_EQ(AfxGetInstanceHandle(), GetModuleHandleA(nullptr));
    EXPECT_STREQ(AfxGetAppName(), "test_mfc");
    {
        // Constructing a CWinApp makes it the object AfxGetApp returns, with the program's module
        // handle and executable name; leaving the block destroys it and AfxGetApp is null again.
        CWinApp app;
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_EQ(app.m_hInstance, GetModuleHandleA(nullptr));
        EXPECT_STREQ(app.m_pszExeName, "test_mfc");
        EXPECT_STREQ(app.m_pszAppName, "test_mfc");
        // Only the first application object is the process's.
        CWinApp second("Second");
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_STREQ(second.m_pszAppName, "Second");
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
    // A name passed to the constructor becomes the name AfxGetAppName reports.
    CWinApp named("My Application");
    EXPECT_STREQ(AfxGetAppName(), "My Application");
}

} // namespace

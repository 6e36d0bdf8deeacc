// A test fixture with a scratch folder of its own, reachable as drive T:
// (TORVANE_DRIVE_T), removed with everything in it after each test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

class ScratchDrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/torvane-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        setenv("TORVANE_DRIVE_T", m_root.c_str(), 1);
    }
    // Also runs when SetUp stopped early (a skipped test, no folder made).
    void TearDown() override
    {
        unsetenv("TORVANE_DRIVE_T");
        if (m_root.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
        EXPECT_FALSE(error) << "left " << m_root << ": " << error.message();
    }
    // The host path of a name relative to the scratch folder.
    std::string Host(const std::string& relative) const { return m_root + "/" + relative; }
    void Write(const std::string& relative, const std::string& text) const
    {
        std::ofstream(Host(relative), std::ios::binary) << text;
    }
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(Host(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(Host(relative)); }

    std::string m_root;
};

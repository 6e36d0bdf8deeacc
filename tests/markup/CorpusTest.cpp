// The fuzzers' kept inputs, replayed through the same probes: every input
// that once found a fault, or reached a part of the class the others do not,
// stays checked on every build.
#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MarkupProbes.h"

namespace
{

// Lists the entries under fixtures/markup-corpus/<probe>, skipping names that start with a dot,
// "." and ".." among them. The list is sorted so that replays run in a fixed order. A missing
// folder gives an empty list.
std::vector<std::string> CorpusFiles(const char* szProbe)
{
    const std::string strFolder = std::string(TORVANE_FIXTURES) + "/markup-corpus/" + szProbe;
    std::vector<std::string> files;
    if (DIR* pDir = opendir(strFolder.c_str())) {
        while (const dirent* pEntry = readdir(pDir))
            if (pEntry->d_name[0] != '.')
                files.push_back(strFolder + "/" + pEntry->d_name);
        closedir(pDir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Reads the whole file in 4096-byte chunks; a file that cannot be opened yields an empty string.
std::string ReadBytes(const std::string& strPath)
{
    std::string bytes;
    if (FILE* pFile = fopen(strPath.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pFile)) > 0)
            bytes.append(buffer, n);
        fclose(pFile);
    }
    return bytes;
}

// A probe passes by returning an empty string, and any other result is reported with the file's
// path. An empty corpus is itself a failure, so a missing or misplaced fixture folder does not
// pass silently.
void Replay(const char* szProbe, std::string (*probe)(const uint8_t*, size_t))
{
    const std::vector<std::string> files = CorpusFiles(szProbe);
    ASSERT_FALSE(files.empty()) << "no corpus for " << szProbe;
    for (const std::string& strPath : files) {
        const std::string bytes = ReadBytes(strPath);
        EXPECT_EQ(probe(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "") << strPath;
    }
}

TEST(MarkupCorpus, ParseAndWalk)
{
    Replay("parse", markup_probes::ProbeParse);
}
TEST(MarkupCorpus, EditsMatchAFreshParse)
{
    Replay("edit", markup_probes::ProbeEdits);
}
TEST(MarkupCorpus, LoadInEveryEncodingMode)
{
    Replay("load", markup_probes::ProbeLoad);
}

} // namespace

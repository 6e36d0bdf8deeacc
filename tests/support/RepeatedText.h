// A zero-terminated text of several GiB that costs almost no memory: a
// prefix, then one byte repeated, then a suffix. The repeated part is one
// block of shared memory mapped again and again side by side, so the whole
// text reads as one run of memory while only the block and the two ends are
// real pages. The text is read-only.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

class RepeatedText
{
public:
    // The prefix and the suffix must each fit in one page.
    RepeatedText(const std::string& prefix, char repeated, size_t count, const std::string& suffix)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        if (prefix.size() > page || suffix.size() + 1 > page || count < 2 * page)
            return;
        // Head page: the prefix, then repeated bytes up to the page's end.
        // Then whole blocks, then a tail page or more with the rest, the
        // suffix and the zero.
        const size_t inHead = page - prefix.size();
        const size_t blocks = (count - inHead) / kBlock;
        const size_t inTail = (count - inHead) % kBlock;
        const size_t tail = (inTail + suffix.size() + 1 + page - 1) / page * page;
        m_size = page + blocks * kBlock + tail;
        void* region = mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED) {
            m_size = 0;
            return;
        }
        m_region = static_cast<char*>(region);

        char* head = Map(m_region, page, -1);
        char* end = Map(m_region + page + blocks * kBlock, tail, -1);
        int block = memfd_create("repeated-text", MFD_CLOEXEC);
        bool ok = head && end && block >= 0 && ftruncate(block, static_cast<off_t>(kBlock)) == 0;
        if (ok) {
            void* fill = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, block, 0);
            ok = fill != MAP_FAILED;
            if (ok) {
                memset(fill, repeated, kBlock);
                munmap(fill, kBlock);
            }
        }
        for (size_t i = 0; ok && i < blocks; ++i)
            ok = mmap(m_region + page + i * kBlock, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED, block, 0) != MAP_FAILED;
        if (block >= 0)
            close(block);
        if (!ok) {
            munmap(m_region, m_size);
            m_region = nullptr;
            m_size = 0;
            return;
        }
        memcpy(head, prefix.data(), prefix.size());
        memset(head + prefix.size(), repeated, inHead);
        memset(end, repeated, inTail);
        memcpy(end + inTail, suffix.data(), suffix.size());
        end[inTail + suffix.size()] = '\0';
        mprotect(head, page, PROT_READ);
        mprotect(end, tail, PROT_READ);
        m_length = prefix.size() + count + suffix.size();
    }
    ~RepeatedText()
    {
        if (m_region)
            munmap(m_region, m_size);
    }
    RepeatedText(const RepeatedText&) = delete;
    RepeatedText& operator=(const RepeatedText&) = delete;

    // Null when the text could not be made.
    const char* Text() const { return m_region; }
    // Bytes before the terminating zero.
    size_t Length() const { return m_length; }

private:
    static constexpr size_t kBlock = 1 << 20;

    static char* Map(char* at, size_t size, int fd)
    {
        void* p = mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, fd, 0);
        return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }

    char* m_region = nullptr;
    size_t m_size = 0;
    size_t m_length = 0;
};

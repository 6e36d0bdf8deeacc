// A host's own networking in a file that includes the library's umbrella
// header: its socket calls are the C library's, with no Winsock startup and
// no limit on descriptors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <torvane/platform/extension.h>
#include <torvane/torvane.h>

#if !defined(TORVANE_CONFIG_UTILITY)
#error "built against the utility configuration, which carries the Winsock subset"
#endif

namespace
{

#define HOST_TEXT(...) #__VA_ARGS__
#define HOST_EXPANDED(...) HOST_TEXT(__VA_ARGS__)

TEST(HostSockets, CallNamesAreTheCLibrarys)
{
    const char* expansions[] = {
        HOST_EXPANDED(socket(af, type, protocol)),
        HOST_EXPANDED(sendto(s, buf, len, flags, to, tolen)),
        HOST_EXPANDED(recvfrom(s, buf, len, flags, from, fromlen)),
        HOST_EXPANDED(select(nfds, readfds, writefds, exceptfds, timeout)),
        HOST_EXPANDED(gethostbyname(name)),
        HOST_EXPANDED(inet_ntoa(in)),
    };
    for (const char* expansion : expansions)
        EXPECT_EQ(strstr(expansion, "torvane_"), nullptr) << expansion;
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd;
    explicit Descriptor(int value)
        : fd(value)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// A UDP socket bound to a free port of 127.0.0.1, moved to a descriptor at
// least minimum; -1 on failure.
int BoundUdp(int minimum, sockaddr_in* where)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    if (fd < minimum) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, minimum);
        close(fd);
        fd = moved;
        if (fd < 0)
            return -1;
    }
    memset(where, 0, sizeof *where);
    where->sin_family = AF_INET;
    where->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof *where;
    if (bind(fd, reinterpret_cast<sockaddr*>(where), sizeof *where) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(where), &length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends one datagram from one socket to another and reads it back with the
// sender's address, as a host's own code would.
void ExchangeOneDatagram(int minimum, bool waitWithSelect)
{
    sockaddr_in first, second;
    Descriptor a(BoundUdp(minimum, &first));
    Descriptor b(BoundUdp(minimum, &second));
    ASSERT_GE(a.fd, minimum) << strerror(errno);
    ASSERT_GE(b.fd, minimum) << strerror(errno);

    hostent* host = gethostbyname("127.0.0.1");
    ASSERT_NE(host, nullptr) << "the C library's look-up needs no startup";
    sockaddr_in to = second;
    memcpy(&to.sin_addr, host->h_addr_list[0], sizeof to.sin_addr);
    ASSERT_EQ(sendto(a.fd, "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4) << strerror(errno);

    if (waitWithSelect) {
        fd_set readSet;
        FD_ZERO(&readSet);
        FD_SET(b.fd, &readSet);
        timeval timeout = { 30, 0 };
        ASSERT_EQ(select(b.fd + 1, &readSet, nullptr, nullptr, &timeout), 1) << strerror(errno);
    }
    char buffer[16] = {};
    sockaddr_in from;
    socklen_t fromLength = sizeof from;
    // Blocking: the datagram is on loopback already.
    ASSERT_EQ(recvfrom(b.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 4)
        << strerror(errno);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(from.sin_port, first.sin_port);
    EXPECT_STREQ(inet_ntoa(from.sin_addr), "127.0.0.1");
}

TEST(HostSockets, UdpExchangeNeedsNoWinsock)
{
    ASSERT_EQ(TvWinsockStartupCount(), 0);
    ExchangeOneDatagram(0, true);
    EXPECT_EQ(TvWinsockStartupCount(), 0) << "no Winsock call was made";
    EXPECT_EQ(TvWinsockSocketCount(), 0);
}

// Descriptors above what an fd_set holds, which a Winsock socket never is.
TEST(HostSockets, DescriptorsAbove1023)
{
    const int minimum = 1100;
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit raised = limit;
    if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur < static_cast<rlim_t>(minimum) + 16) {
        if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < static_cast<rlim_t>(minimum) + 16)
            GTEST_SKIP() << "the hard limit on open files (" << raised.rlim_max << ") stays below " << minimum;
        raised.rlim_cur = static_cast<rlim_t>(minimum) + 16;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0) << strerror(errno);
    }
    ExchangeOneDatagram(minimum, false);
    EXPECT_EQ(TvWinsockStartupCount(), 0);
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

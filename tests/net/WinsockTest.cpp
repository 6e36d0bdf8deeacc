// Tests the Winsock calls under their Winsock names.
#define TORVANE_WINSOCK_NAMES

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <torvane/platform.h>
#include <torvane/platform/extension.h>

#include "support/NetNamespace.h"

namespace
{

// Each test starts Winsock once and checks that it leaves it as it found it.
class Winsock : public ::testing::Test
{
protected:
    // Asks for version 2.2; TearDown's single cleanup balances it, and a socket count of 0 there
    // means each test must close every socket it opens.
    void SetUp() override { ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &m_data), 0); }
    void TearDown() override
    {
        EXPECT_EQ(WSACleanup(), 0);
        EXPECT_EQ(TvWinsockStartupCount(), 0);
        EXPECT_EQ(TvWinsockSocketCount(), 0);
    }

    // The loopback address in network byte order; port 0 lets bind choose a free port.
    static sockaddr_in Loopback(unsigned short port = 0)
    {
        sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    // A UDP socket bound to a free loopback port.
    static SOCKET BoundUdp(sockaddr_in* where)
    {
        // Binding to port 0 and reading the address back with getsockname yields the chosen port,
        // so where can be used to send datagrams to the socket itself; on any failure the socket
        // is closed before INVALID_SOCKET is returned.
        SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (s == INVALID_SOCKET)
            return s;
        *where = Loopback();
        socklen_t length = sizeof *where;
        if (bind(static_cast<int>(s), reinterpret_cast<sockaddr*>(where), sizeof *where) != 0
            || getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(where), &length) != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
        return s;
    }

    // The one's complement sum of an even number of bytes, folded: 0xFFFF
    // over a message whose checksum holds.
    static uint32_t IcmpSum(const unsigned char* data, size_t length)
    {
        // Words are taken high byte first, and a trailing odd byte is left out by the i + 1 <
        // length test; for example 0x0800 + 0xFFFF = 0x107FF folds to 0x07FF + 0x1 = 0x0800.
        uint32_t sum = 0;
        for (size_t i = 0; i + 1 < length; i += 2)
            sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        return sum;
    }

    static std::vector<unsigned char> EchoRequest(unsigned short identifier, unsigned short sequence = 1)
    {
        // A 16-byte ICMP echo request: type 8 at byte 0, identifier and sequence at 4 to 7 stored
        // low byte first, and payload bytes 8 to 15 each holding its own offset.
        std::vector<unsigned char> r(16, 0);
        r[0] = 8;
        r[4] = static_cast<unsigned char>(identifier);
        r[5] = static_cast<unsigned char>(identifier >> 8);
        r[6] = static_cast<unsigned char>(sequence);
        r[7] = static_cast<unsigned char>(sequence >> 8);
        for (size_t i = 8; i < r.size(); ++i)
            r[i] = static_cast<unsigned char>(i);
        uint32_t sum = IcmpSum(r.data(), r.size());
        // The checksum bytes are still zero when the sum is taken, so storing its complement high
        // byte first makes the sum over the whole message fold to 0xFFFF.
        r[2] = static_cast<unsigned char>(~sum >> 8);
        r[3] = static_cast<unsigned char>(~sum);
        return r;
    }

    WSADATA m_data;
};

TEST(WinsockStartup, VersionsAndCounting)
{
    // Versions above 2.2 are granted as 2.2 and 1.1 as asked, while 0.9 is refused and not
    // counted; so the four successes need four cleanups, and a fifth fails with WSANOTINITIALISED.
    // A null WSADATA gives WSAEFAULT and adds no count.
    struct Case {
        WORD requested;
        int result;
        WORD granted;
    } cases[] = {
        { MAKEWORD(2, 2), 0, MAKEWORD(2, 2) },
        { MAKEWORD(1, 1), 0, MAKEWORD(1, 1) },
        { MAKEWORD(3, 0), 0, MAKEWORD(2, 2) },
        { MAKEWORD(2, 5), 0, MAKEWORD(2, 2) },
        { MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0 },
    };
    for (const Case& c : cases) {
        WSADATA data;
        EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << c.requested;
        if (c.result == 0) {
            EXPECT_EQ(data.wVersion, c.granted);
            EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
        }
    }
    EXPECT_EQ(TvWinsockStartupCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
    EXPECT_EQ(TvWinsockStartupCount(), 0);
}

TEST(WinsockStartup, CallsBeforeStartupFail)
{
    ASSERT_EQ(TvWinsockStartupCount(), 0);
    // Before any startup, socket, gethostbyname and select all fail with WSANOTINITIALISED.
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(0, &set);
    timeval zero = { 0, 0 };
    EXPECT_EQ(select(0, &set, nullptr, nullptr, &zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(WinsockStartup, LastCleanupClosesWhatIsLeftOpen)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(WSACleanup(), 0);
    // Between the two cleanups the descriptor is still open, with only FD_CLOEXEC set; after the
    // last cleanup fcntl fails because the descriptor has been closed.
    EXPECT_EQ(fcntl(static_cast<int>(s), F_GETFD), 0 | FD_CLOEXEC) << "still open after an inner cleanup";
    ASSERT_EQ(WSACleanup(), 0);
    EXPECT_EQ(fcntl(static_cast<int>(s), F_GETFD), -1) << "closed by the last cleanup";
    EXPECT_EQ(TvWinsockSocketCount(), 0);
}

TEST_F(Winsock, SelectWaitsWithoutChangingTheTimeout)
{
    sockaddr_in where;
    SOCKET s = BoundUdp(&where);
    ASSERT_NE(s, INVALID_SOCKET);

    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(s, &readSet);
    timeval timeout = { 0, 20000 };
    // The 20 ms wait runs out with nothing to read, so the result is 0; Linux's own select may
    // write the time left back into the timeout, but here it must stay as given.
    EXPECT_EQ(select(0, &readSet, nullptr, nullptr, &timeout), 0);
    EXPECT_FALSE(FD_ISSET(s, &readSet)) << "a socket that is not ready leaves the set";
    EXPECT_EQ(timeout.tv_sec, 0);
    EXPECT_EQ(timeout.tv_usec, 20000);

    // The datagram sent to the socket's own address makes it readable, and as a UDP socket it is
    // also writable, so the result of 2 counts it once in each set.
    ASSERT_EQ(sendto(s, "hello", 5, 0, reinterpret_cast<sockaddr*>(&where), sizeof where), 5);
    FD_ZERO(&readSet);
    FD_SET(s, &readSet);
    fd_set writeSet;
    FD_ZERO(&writeSet);
    FD_SET(s, &writeSet);
    timeout = { 5, 0 };
    EXPECT_EQ(select(0, &readSet, &writeSet, nullptr, &timeout), 2) << "one socket counted in each set";
    EXPECT_TRUE(FD_ISSET(s, &readSet));
    EXPECT_TRUE(FD_ISSET(s, &writeSet));

    fd_set empty;
    FD_ZERO(&empty);
    // The first argument is 0 throughout, as Winsock ignores it; sets with no descriptor at all
    // give WSAEINVAL, and a descriptor that is not a socket gives WSAENOTSOCK.
    EXPECT_EQ(select(0, &empty, nullptr, nullptr, &timeout), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    fd_set notSockets;
    FD_ZERO(&notSockets);
    FD_SET(0, &notSockets); // standard input
    EXPECT_EQ(select(0, &notSockets, nullptr, nullptr, &timeout), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(Winsock, RecvfromReportsSenderAndTruncation)
{
    sockaddr_in where;
    SOCKET s = BoundUdp(&where);
    ASSERT_NE(s, INVALID_SOCKET);
    const char message[] = "0123456789";
    // Three datagrams are queued so that the reads below each have one to take.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sendto(s, message, 10, 0, reinterpret_cast<sockaddr*>(&where), sizeof where), 10);

    char buffer[32];
    sockaddr_in from;
    int fromLength = sizeof from;
    EXPECT_EQ(recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 10);
    // fromLength is set to the size of sockaddr_in, and the sender's port is the socket's own
    // because it sent to itself.
    EXPECT_EQ(fromLength, static_cast<int>(sizeof(sockaddr_in)));
    EXPECT_EQ(from.sin_port, where.sin_port);
    EXPECT_STREQ(inet_ntoa(from.sin_addr), "127.0.0.1");

    memset(buffer, 0, sizeof buffer);
    // A 4-byte buffer takes the next 10-byte datagram, so the call fails with WSAEMSGSIZE while
    // still filling the 4 bytes.
    EXPECT_EQ(recvfrom(s, buffer, 4, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::string(buffer), "0123") << "the part that fits is delivered";

    // An address length below sizeof(sockaddr) is refused with WSAEFAULT.
    int tooShort = sizeof(sockaddr) - 1;
    EXPECT_EQ(recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &tooShort), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    EXPECT_EQ(closesocket(s), 0);
    // Once closed, the handle is no longer a socket: a second close and a send both give
    // WSAENOTSOCK.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(sendto(s, message, 1, 0, reinterpret_cast<sockaddr*>(&where), sizeof where), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Winsock, NamesAndAddresses)
{
    // "localhost" resolves to an IPv4 entry whose first address is 127.0.0.1.
    hostent* host = gethostbyname("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    ASSERT_NE(host->h_addr_list[0], nullptr);
    in_addr first;
    memcpy(&first, host->h_addr_list[0], 4);
    EXPECT_STREQ(inet_ntoa(first), "127.0.0.1");

    host = gethostbyname("10.1.2.3"); // numeric: no look-up happens
    ASSERT_NE(host, nullptr);
    memcpy(&first, host->h_addr_list[0], 4);
    EXPECT_STREQ(inet_ntoa(first), "10.1.2.3");
    // A numeric name yields one address, and the list ends with a null pointer.
    EXPECT_EQ(host->h_addr_list[1], nullptr);

    // inet_ntoa at the edges: all zero bytes, all 255, and an ordinary address.
    struct Case {
        unsigned char bytes[4];
        const char* text;
    } cases[] = { { { 0, 0, 0, 0 }, "0.0.0.0" }, { { 255, 255, 255, 255 }, "255.255.255.255" },
        { { 192, 0, 2, 1 }, "192.0.2.1" } };
    for (const Case& c : cases) {
        in_addr address;
        memcpy(&address, c.bytes, 4);
        EXPECT_STREQ(inet_ntoa(address), c.text);
    }
}

TEST_F(Winsock, UnknownNameFailsInAPrivateNetwork)
{
    // No name server can be reached from the namespace: the look-up fails
    // without any traffic leaving the machine.
    std::string why;
    int error = 0;
    // Preset to a non-null value, so the check below fails if the lambda never ran.
    hostent* host = reinterpret_cast<hostent*>(1);
    if (!nettest::RunInNetworkNamespace(
            nettest::NamespaceOptions(),
            [&] {
                host = gethostbyname("no-such-host.invalid");
                error = WSAGetLastError();
            },
            &why))
        GTEST_SKIP() << "needs a private network namespace: " << why;
    EXPECT_EQ(host, nullptr);
    // Any of the four look-up errors is accepted.
    EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN || error == WSANO_RECOVERY || error == WSANO_DATA)
        << error;
}

TEST_F(Winsock, RawIcmpHidesTheMachinesOwnEchoRequests)
{
    // The skip message allows that the socket may be of either kind here.
    SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (s == INVALID_SOCKET)
        GTEST_SKIP() << "no ICMP socket of either kind can be opened here";
    sockaddr_in to = Loopback();
    std::vector<unsigned char> request = EchoRequest(0x4321);
    ASSERT_EQ(sendto(s, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0,
                  reinterpret_cast<sockaddr*>(&to), sizeof to),
        static_cast<int>(request.size()));
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(s, &readSet);
    timeval timeout = { 5, 0 };
    ASSERT_EQ(select(0, &readSet, nullptr, nullptr, &timeout), 1);
    unsigned char datagram[316];
    sockaddr_in from;
    int fromLength = sizeof from;
    int n = recvfrom(
        s, reinterpret_cast<char*>(datagram), sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    // 20 bytes of IP header followed by the 16-byte request's reply; a first datagram of type 0
    // shows that the request the socket itself sent was not delivered to it.
    ASSERT_EQ(n, 20 + static_cast<int>(request.size()));
    EXPECT_EQ(datagram[0], 0x45) << "IP header first";
    EXPECT_EQ(datagram[9], IPPROTO_ICMP);
    EXPECT_EQ(datagram[20], 0) << "an echo reply, not our own request";
    // The identifier is read low byte first, as EchoRequest stored it.
    EXPECT_EQ(datagram[24] | datagram[25] << 8, 0x4321);
    EXPECT_EQ(closesocket(s), 0);
}

// Without CAP_NET_RAW: refused where ping sockets are not admitted; the
// datagram ICMP socket where they are, its datagrams IP header first.
TEST_F(Winsock, IcmpFallsBackToTheDatagramSocket)
{
    std::string why;
    nettest::NamespaceOptions refused;
    // The lambda stores its results in these variables, so the checks after the namespace run see
    // what happened inside it.
    refused.dropRawCapability = true;
    int refusedError = 0;
    SOCKET refusedSocket = 0;
    if (!nettest::RunInNetworkNamespace(
            refused,
            [&] {
                // ping_group_range of a new namespace admits no group.
                refusedSocket = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
                refusedError = WSAGetLastError();
            },
            &why))
        GTEST_SKIP() << "needs a private network namespace: " << why;
    EXPECT_EQ(refusedSocket, INVALID_SOCKET);
    EXPECT_EQ(refusedError, WSAEACCES);

    nettest::NamespaceOptions admitted = refused;
    // With ping sockets admitted the socket opens, and recvfrom still puts an IP header in front
    // of the ICMP data, checked field by field below.
    admitted.allowPingSockets = true;
    ASSERT_TRUE(nettest::RunInNetworkNamespace(
        admitted,
        [&] {
            SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
            ASSERT_NE(s, INVALID_SOCKET);
            sockaddr_in to = Loopback();
            std::vector<unsigned char> request = EchoRequest(0x1234);
            ASSERT_EQ(sendto(s, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0,
                          reinterpret_cast<sockaddr*>(&to), sizeof to),
                static_cast<int>(request.size()));
            fd_set readSet;
            FD_ZERO(&readSet);
            FD_SET(s, &readSet);
            timeval timeout = { 5, 0 };
            ASSERT_EQ(select(0, &readSet, nullptr, nullptr, &timeout), 1);
            unsigned char d[316];
            sockaddr_in from;
            int fromLength = sizeof from;
            int n
                = recvfrom(s, reinterpret_cast<char*>(d), sizeof d, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // Closed before the checks, so a failing ASSERT, which returns from the lambda, does
            // not leave it open.
            closesocket(s);
            ASSERT_EQ(n, 20 + static_cast<int>(request.size()));
            EXPECT_EQ(d[0], 0x45);
            EXPECT_EQ(d[2] << 8 | d[3], n) << "total length";
            EXPECT_EQ(d[8], 64) << "time-to-live";
            EXPECT_EQ(d[9], IPPROTO_ICMP);
            uint32_t sum = 0;
            // The same fold as IcmpSum, over the ten 16-bit words of the 20-byte IP header.
            for (int i = 0; i < 20; i += 2)
                sum += static_cast<uint32_t>(d[i] << 8 | d[i + 1]);
            while (sum >> 16)
                sum = (sum & 0xFFFF) + (sum >> 16);
            EXPECT_EQ(sum, 0xFFFFu) << "header checksum";
            EXPECT_EQ(memcmp(d + 12, &from.sin_addr, 4), 0) << "source";
            EXPECT_EQ(d[16], 127) << "destination";
            EXPECT_EQ(d[20], 0) << "echo reply";
            EXPECT_EQ(d[24] | d[25] << 8, 0x1234) << "the identifier as sent";
            // The payload after the 8-byte ICMP header comes back as it was sent.
            EXPECT_EQ(memcmp(d + 28, request.data() + 8, request.size() - 8), 0);
        },
        &why))
        << why;
}

// The host writes a ping socket's own identifier into each request it sends:
// a request whose identifier is 0 (which a ping socket cannot take) or that
// differs from the one the socket got first leaves with another. Each reply
// is handed over as a raw socket shows the answer to the request as sent:
// with its identifier, and a checksum that holds.
TEST_F(Winsock, DatagramIcmpRepliesCarryTheIdentifierAsSent)
{
    nettest::NamespaceOptions options;
    options.allowPingSockets = true;
    options.dropRawCapability = true;
    std::string why;
    if (!nettest::RunInNetworkNamespace(
            options,
            [&] {
                SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
                ASSERT_NE(s, INVALID_SOCKET);
                sockaddr_in to = Loopback();
                // Identifier 0 appears twice and two different non-zero values follow, covering
                // each case in the comment above; the sequence counts up from 1, so each reply is
                // also matched by its number.
                const unsigned short identifiers[] = { 0x0000, 0x1234, 0x5678, 0x0000 };
                unsigned short sequence = 0;
                for (unsigned short identifier : identifiers) {
                    SCOPED_TRACE(identifier);
                    std::vector<unsigned char> request = EchoRequest(identifier, ++sequence);
                    ASSERT_EQ(sendto(s, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()),
                                  0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                        static_cast<int>(request.size()));
                    fd_set readSet;
                    FD_ZERO(&readSet);
                    FD_SET(s, &readSet);
                    timeval timeout = { 5, 0 };
                    ASSERT_EQ(select(0, &readSet, nullptr, nullptr, &timeout), 1);
                    unsigned char d[316];
                    sockaddr_in from;
                    int fromLength = sizeof from;
                    int n = recvfrom(
                        s, reinterpret_cast<char*>(d), sizeof d, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
                    ASSERT_EQ(n, 20 + static_cast<int>(request.size()));
                    EXPECT_EQ(d[20], 0) << "echo reply";
                    EXPECT_EQ(d[24] | d[25] << 8, identifier) << "the identifier as sent";
                    EXPECT_EQ(d[26] | d[27] << 8, sequence);
                    // The reply carries the identifier as sent rather than the one the host wrote,
                    // and its checksum must still fold to 0xFFFF over those 16 bytes.
                    EXPECT_EQ(IcmpSum(d + 20, request.size()), 0xFFFFu) << "the ICMP checksum holds";
                    EXPECT_EQ(memcmp(d + 28, request.data() + 8, request.size() - 8), 0);
                }
                closesocket(s);
            },
            &why))
        GTEST_SKIP() << "needs a private network namespace: " << why;
}

} // namespace

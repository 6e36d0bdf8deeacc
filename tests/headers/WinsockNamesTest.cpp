// A host file that asks for the Winsock names: socket, sendto, recvfrom,
// select, gethostbyname and inet_ntoa are Winsock's, its sockets go to
// CZrPing, and the C library's calls stay in reach.
#define TORVANE_WINSOCK_NAMES

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <torvane/platform/extension.h>
#include <torvane/torvane.h>

namespace
{

#define NAMES_TEXT(...) #__VA_ARGS__
#define NAMES_EXPANDED(...) NAMES_TEXT(__VA_ARGS__)

TEST(WinsockNames, CallNamesAreWinsocks)
{
    struct Case {
        const char* expansion;
        const char* expected;
    } cases[] = {
        { NAMES_EXPANDED(socket(af, type, protocol)), "torvane_socket(af, type, protocol)" },
        { NAMES_EXPANDED(sendto(s, buf, len, flags, to, tolen)), "torvane_sendto(s, buf, len, flags, to, tolen)" },
        { NAMES_EXPANDED(recvfrom(s, buf, len, flags, from, fromlen)),
            "torvane_recvfrom(s, buf, len, flags, from, fromlen)" },
        { NAMES_EXPANDED(select(nfds, readfds, writefds, exceptfds, timeout)),
            "torvane_select(nfds, readfds, writefds, exceptfds, timeout)" },
        { NAMES_EXPANDED(gethostbyname(name)), "torvane_gethostbyname(name)" },
        { NAMES_EXPANDED(inet_ntoa(in)), "torvane_inet_ntoa(in)" },
        // Not followed by an argument list, a name is left alone.
        { NAMES_EXPANDED((socket)(af, type, protocol)), "(socket)(af, type, protocol)" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.expansion, c.expected);
}

TEST(WinsockNames, WinsockRulesAndTheCLibraryBeside)
{
    ASSERT_EQ(TvWinsockStartupCount(), 0);
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET) << "Winsock's socket needs WSAStartup";
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    int own = (socket)(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(own, 0) << "the C library's socket, reached through the parentheses";
    EXPECT_EQ(TvWinsockSocketCount(), 0);
    close(own);
}

// A Winsock socket the host made goes through CZrPing's steps: a UDP socket
// that sends itself a datagram is ready for WaitForEchoReply, and
// RecvEchoReply reads it, sender and all.
TEST(WinsockNames, SocketsGoToCZrPing)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(s, INVALID_SOCKET);
    sockaddr_in where;
    memset(&where, 0, sizeof where);
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    ASSERT_EQ(bind(static_cast<int>(s), reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&where), &length), 0);

    unsigned char datagram[32];
    for (int i = 0; i < 32; ++i)
        datagram[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(sendto(s, reinterpret_cast<const char*>(datagram), sizeof datagram, 0,
                  reinterpret_cast<sockaddr*>(&where), sizeof where),
        32);

    CZrPing ping;
    ASSERT_EQ(ping.WaitForEchoReply(s), 1);
    sockaddr_in from;
    memset(&from, 0, sizeof from);
    unsigned char ttl = 0;
    EXPECT_EQ(ping.RecvEchoReply(s, &from, &ttl), 0x1B1A1918ul) << "bytes 24 to 27, little-endian";
    EXPECT_EQ(ttl, 8) << "byte 8";
    EXPECT_STREQ(inet_ntoa(from.sin_addr), "127.0.0.1");
    EXPECT_EQ(from.sin_port, where.sin_port);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(TvWinsockSocketCount(), 0);
}

// A raw ICMP socket of the host's goes through an echo exchange step by step.
TEST(WinsockNames, IcmpSocketGoesToCZrPing)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (s == INVALID_SOCKET) {
        WSACleanup();
        GTEST_SKIP() << "neither a raw ICMP socket nor a datagram ICMP socket can be opened here";
    }
    sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    CZrPing ping;
    ASSERT_EQ(ping.SendEchoRequest(s, &to), 48);
    ASSERT_EQ(ping.WaitForEchoReply(s), 1);
    sockaddr_in from;
    unsigned char ttl = 0;
    unsigned long value = ping.RecvEchoReply(s, &from, &ttl);
    EXPECT_EQ(value & 0xFFFF, GetCurrentThreadId() & 0xFFFF) << "the reply's identifier";
    EXPECT_STREQ(inet_ntoa(from.sin_addr), "127.0.0.1");
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(WSACleanup(), 0);
}

} // namespace

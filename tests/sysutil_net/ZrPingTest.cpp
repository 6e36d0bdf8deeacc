// Hands Winsock sockets to CZrPing, so it takes the Winsock names.
#define TORVANE_WINSOCK_NAMES

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <torvane/platform/extension.h>
#include <torvane/torvane.h>

#include "support/NetNamespace.h"

namespace
{

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Whether this process can open an ICMP socket of either kind at all.
bool CanOpenIcmpSocket()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
    return s != INVALID_SOCKET;
}

#define SKIP_WITHOUT_ICMP()                                                                                            \
    if (!CanOpenIcmpSocket())                                                                                          \
    GTEST_SKIP() << "neither a raw ICMP socket nor a datagram ICMP socket can be opened here "                         \
                    "(no CAP_NET_RAW, and net.ipv4.ping_group_range does not admit this process)"

// The body is a lambda, passed whole even where it holds commas.
#define RUN_ISOLATED(options, ...)                                                                                     \
    do {                                                                                                               \
        std::string why;                                                                                               \
        if (!nettest::RunInNetworkNamespace(options, __VA_ARGS__, &why))                                               \
            GTEST_SKIP() << "needs a private network namespace: " << why;                                              \
    } while (0)

sockaddr_in Loopback()
{
    sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

TEST(ZrPing, ChecksumVectors)
{
    struct Case {
        std::vector<unsigned char> bytes;
        unsigned short expected;
    } cases[] = {
        { { 0x01, 0x02 }, 0xFDFE }, { { 0x01, 0x02, 0x03 }, 0xFDFB }, // odd tail counts as the low byte
        { { 0x05 }, 0xFFFA }, { {}, 0xFFFF }, { { 0xFF, 0xFF, 0xFF, 0xFF }, 0x0000 },
        { { 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00 }, 0xFFFE }, // the first fold carries again
    };
    CZrPing ping;
    for (const Case& c : cases) {
        // Odd offset: the words need not be aligned.
        std::vector<unsigned char> buffer(c.bytes.size() + 1);
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin() + 1);
        unsigned short* words = reinterpret_cast<unsigned short*>(buffer.data() + 1);
        EXPECT_EQ(ping.in_cksum(words, static_cast<int>(c.bytes.size())), c.expected) << c.bytes.size() << " bytes";
    }
}

// The requests as they leave the machine, caught by a raw socket that sees
// echo requests, in a namespace where nothing answers them.
TEST(ZrPing, RequestLayoutAndSequence)
{
    SKIP_WITHOUT_ICMP();
    nettest::NamespaceOptions options;
    options.ignoreEchoRequests = true;
    RUN_ISOLATED(options, [] {
        int watcher = nettest::OpenIcmpWatcher();
        ASSERT_GE(watcher, 0);
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        ASSERT_NE(s, INVALID_SOCKET);
        CZrPing ping;
        sockaddr_in to = Loopback();
        std::vector<unsigned char> requests[2];
        DWORD before = GetTickCount();
        for (auto& request : requests) {
            ASSERT_EQ(ping.SendEchoRequest(s, &to), 48);
            ASSERT_TRUE(nettest::WaitForEchoRequest(watcher, 10000, &request));
        }
        DWORD after = GetTickCount();
        closesocket(s);
        WSACleanup();
        nettest::CloseWatcher(watcher);

        DWORD thread = GetCurrentThreadId();
        for (auto& r : requests) {
            ASSERT_EQ(r.size(), 48u);
            EXPECT_EQ(r[0], 8);
            EXPECT_EQ(r[1], 0);
            EXPECT_EQ(ping.in_cksum(reinterpret_cast<unsigned short*>(r.data()), 48), 0) << "checksum must verify";
            EXPECT_EQ(r[4] | r[5] << 8, static_cast<int>(thread & 0xFFFF));
            EXPECT_EQ(r[8] | r[9] | r[10] | r[11], 0);
            DWORD stamp = r[12] | r[13] << 8 | r[14] << 16 | static_cast<DWORD>(r[15]) << 24;
            EXPECT_GE(stamp, before);
            EXPECT_LE(stamp, after);
            for (int i = 0; i < 32; ++i)
                EXPECT_EQ(r[16 + i], 0x20 + i);
        }
        int first = requests[0][6] | requests[0][7] << 8;
        int second = requests[1][6] | requests[1][7] << 8;
        EXPECT_EQ((first + 1) & 0xFFFF, second);
    });
}

TEST(ZrPing, PingsLoopback)
{
    SKIP_WITHOUT_ICMP();
    CZrPing ping;
    EXPECT_EQ(ping.Ping("127.0.0.1", 0), 1);
    EXPECT_LT(ping.ConnectServer("127.0.0.1"), 65000u);
    EXPECT_EQ(TvWinsockStartupCount(), 0);
    EXPECT_EQ(TvWinsockSocketCount(), 0);
}

TEST(ZrPing, HostNameNeverMatches)
{
    SKIP_WITHOUT_ICMP();
    // In a namespace of its own: loopback answers, and a name that the
    // hosts file does not know can reach no name server.
    RUN_ISOLATED(nettest::NamespaceOptions(), [] {
        CZrPing ping;
        EXPECT_EQ(ping.Ping("127.0.0.1", 0), 1) << "loopback answers here";
        EXPECT_EQ(ping.ConnectServer("localhost"), 65000u);
        EXPECT_EQ(ping.Ping("localhost", 3), 0);
        EXPECT_EQ(ping.ConnectServer("127.000.000.001"), 65000u) << "not as inet_ntoa writes it";
        EXPECT_EQ(TvWinsockStartupCount(), 0);
        EXPECT_EQ(TvWinsockSocketCount(), 0);

        // A host's own startup and sockets outlive pings that fail.
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        SOCKET own = socket(AF_INET, SOCK_DGRAM, 0);
        EXPECT_EQ(ping.Ping("localhost", 0), 0);
        EXPECT_EQ(ping.Ping("no-such-host.invalid", 0), 0);
        EXPECT_EQ(TvWinsockStartupCount(), 1);
        EXPECT_EQ(TvWinsockSocketCount(), 1);
        EXPECT_EQ(closesocket(own), 0);
        WSACleanup();
    });
}

TEST(ZrPing, SilentHostGivesNoAnswerAfterTheWait)
{
    SKIP_WITHOUT_ICMP();
    nettest::NamespaceOptions options;
    options.ignoreEchoRequests = true;
    RUN_ISOLATED(options, [] {
        CZrPing ping;
        Clock::time_point start = Clock::now();
        EXPECT_EQ(ping.ConnectServer("127.0.0.1"), 65000u);
        long long waited = MillisecondsSince(start);
        EXPECT_GE(waited, 4900) << "the reply wait is 5 seconds";
        EXPECT_LT(waited, 60000);
        EXPECT_EQ(TvWinsockStartupCount(), 0);
        EXPECT_EQ(TvWinsockSocketCount(), 0);
    });
}

// Datagrams from other senders ahead of (or instead of) the reply: a helper
// sees the request go out and answers it from the given addresses, while the
// host itself stays silent.
TEST(ZrPing, RepliesFromOtherSenders)
{
    SKIP_WITHOUT_ICMP();
    struct Case {
        std::vector<std::string> senders;
        unsigned int extra;
        int expected;
        bool endsBeforeTheWait;
    } cases[] = {
        { { "127.0.0.3" }, 0, 0, true }, // the first datagram decides
        { { "127.0.0.3", "127.0.0.1" }, 1, 1, true },
        { { "127.0.0.3", "127.0.0.4" }, 1, 0, true },
        { { "127.0.0.3" }, 2, 0, false }, // the extra reads wait 5 seconds, not forever
        { { "127.0.0.1" }, 0, 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.senders.size() + 10 * c.extra);
        nettest::NamespaceOptions options;
        options.ignoreEchoRequests = true;
        RUN_ISOLATED(options, [&] {
            int watcher = nettest::OpenIcmpWatcher();
            ASSERT_GE(watcher, 0);
            std::thread helper([&] {
                std::vector<unsigned char> request;
                if (nettest::WaitForEchoRequest(watcher, 10000, &request))
                    for (const std::string& sender : c.senders)
                        nettest::SendEchoReplyFrom(sender, request);
            });
            CZrPing ping;
            Clock::time_point start = Clock::now();
            EXPECT_EQ(ping.Ping("127.0.0.1", c.extra), c.expected);
            long long took = MillisecondsSince(start);
            helper.join();
            nettest::CloseWatcher(watcher);
            if (c.endsBeforeTheWait)
                EXPECT_LT(took, 4500) << "decided by the datagrams read, not by a time-out";
            else
                EXPECT_LT(took, 60000);
            EXPECT_EQ(TvWinsockStartupCount(), 0);
            EXPECT_EQ(TvWinsockSocketCount(), 0);
        });
    }
}

// What a helper sends from some address once it has seen the request.
enum class Sent {
    Answer, // a well-formed echo reply to the request
    Unreachable, // "host unreachable", quoting the request
    BadChecksum, // the answer, damaged on the way
    OtherIdentifier, // an echo reply to another pinger's request
    OtherSequence, // an echo reply to a later request of this pinger
    Oversize, // the answer with more data than the reply buffer holds
};

std::vector<unsigned char> DatagramFor(Sent kind, const std::vector<unsigned char>& request)
{
    std::vector<unsigned char> reply = nettest::EchoReplyTo(request);
    switch (kind) {
    case Sent::Answer: break;
    case Sent::Unreachable: {
        std::vector<unsigned char> error(8, 0);
        error[0] = 3;
        error[1] = 1;
        const unsigned char header[20] = { 0x45, 0, 0, 68, 0, 0, 0x40, 0, 64, 1, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1 };
        error.insert(error.end(), header, header + sizeof header);
        error.insert(error.end(), request.begin(), request.begin() + 8);
        nettest::SetIcmpChecksum(&error);
        return error;
    }
    case Sent::BadChecksum: reply[2] ^= 0x01; break;
    case Sent::OtherIdentifier:
        reply[4] ^= 0x01;
        nettest::SetIcmpChecksum(&reply);
        break;
    case Sent::OtherSequence:
        if (++reply[6] == 0)
            ++reply[7];
        nettest::SetIcmpChecksum(&reply);
        break;
    case Sent::Oversize:
        reply.resize(400, 0x5A);
        nettest::SetIcmpChecksum(&reply);
        break;
    }
    return reply;
}

// Datagrams that do not answer the request, from the pinged address or
// elsewhere, are passed over while the wait goes on: they neither end the
// ping nor use up its extra reads. Only an echo reply whose checksum holds
// and whose identifier and sequence are the request's counts.
TEST(ZrPing, OnlyEchoRepliesToTheRequestCount)
{
    SKIP_WITHOUT_ICMP();
    struct Datagram {
        Sent kind;
        const char* sender;
    };
    const std::vector<Datagram> strays = { { Sent::Unreachable, "127.0.0.1" }, { Sent::BadChecksum, "127.0.0.1" },
        { Sent::OtherIdentifier, "127.0.0.1" }, { Sent::OtherSequence, "127.0.0.1" }, { Sent::Oversize, "127.0.0.1" } };
    std::vector<Datagram> straysThenAnswer = strays;
    straysThenAnswer.push_back({ Sent::Answer, "127.0.0.1" });
    struct Case {
        const char* name;
        std::vector<Datagram> sent;
        unsigned int extra;
        int expected;
    } cases[] = {
        // The first answer read comes from elsewhere and ends the ping (no
        // extra reads): 0, unless the stray ahead of it is taken for an
        // answer from the host.
        { "unreachable", { { Sent::Unreachable, "127.0.0.1" }, { Sent::Answer, "127.0.0.3" } }, 0, 0 },
        { "bad checksum", { { Sent::BadChecksum, "127.0.0.1" }, { Sent::Answer, "127.0.0.3" } }, 0, 0 },
        { "other identifier", { { Sent::OtherIdentifier, "127.0.0.1" }, { Sent::Answer, "127.0.0.3" } }, 0, 0 },
        { "other sequence", { { Sent::OtherSequence, "127.0.0.1" }, { Sent::Answer, "127.0.0.3" } }, 0, 0 },
        { "oversize, then the answer", { { Sent::Oversize, "127.0.0.1" }, { Sent::Answer, "127.0.0.1" } }, 0, 1 },
        { "every stray, then the answer", straysThenAnswer, 0, 1 },
        { "strays use no extra read",
            { { Sent::Answer, "127.0.0.3" }, { Sent::OtherSequence, "127.0.0.3" }, { Sent::Unreachable, "127.0.0.3" },
                { Sent::Answer, "127.0.0.1" } },
            1, 1 },
        { "strays only: no answer after the wait", strays, 0, 0 },
    };
    for (const Case& c : cases) {
        nettest::NamespaceOptions options;
        options.ignoreEchoRequests = true;
        RUN_ISOLATED(options, [&] {
            SCOPED_TRACE(c.name); // traces belong to the thread that runs the case
            int watcher = nettest::OpenIcmpWatcher();
            ASSERT_GE(watcher, 0);
            std::atomic<int> sent { 0 };
            std::thread helper([&] {
                std::vector<unsigned char> request;
                if (nettest::WaitForEchoRequest(watcher, 10000, &request))
                    for (const Datagram& d : c.sent)
                        sent += nettest::SendIcmpFrom(d.sender, DatagramFor(d.kind, request)) ? 1 : 0;
            });
            CZrPing ping;
            Clock::time_point start = Clock::now();
            EXPECT_EQ(ping.Ping("127.0.0.1", c.extra), c.expected);
            long long took = MillisecondsSince(start);
            helper.join();
            nettest::CloseWatcher(watcher);
            EXPECT_EQ(sent, static_cast<int>(c.sent.size())) << "the helper sent every datagram";
            EXPECT_LT(took, 60000);
            EXPECT_EQ(TvWinsockStartupCount(), 0);
            EXPECT_EQ(TvWinsockSocketCount(), 0);
        });
    }
}

// Stray datagrams that keep coming cannot hold the ping: each is passed over
// within what is left of the wait it arrived in, which no stray renews.
TEST(ZrPing, StrayDatagramsDoNotExtendTheWait)
{
    SKIP_WITHOUT_ICMP();
    nettest::NamespaceOptions options;
    options.ignoreEchoRequests = true;
    RUN_ISOLATED(options, [] {
        int watcher = nettest::OpenIcmpWatcher();
        ASSERT_GE(watcher, 0);
        std::atomic<bool> done { false };
        std::thread helper([&] {
            std::vector<unsigned char> request;
            if (!nettest::WaitForEchoRequest(watcher, 10000, &request))
                return;
            // Two a second for up to 60 seconds, or until the ping ends.
            for (int i = 0; i < 120 && !done; ++i) {
                nettest::SendIcmpFrom("127.0.0.1", DatagramFor(Sent::OtherIdentifier, request));
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
        CZrPing ping;
        Clock::time_point start = Clock::now();
        EXPECT_EQ(ping.Ping("127.0.0.1", 0), 0);
        long long took = MillisecondsSince(start);
        done = true;
        helper.join();
        nettest::CloseWatcher(watcher);
        EXPECT_LT(took, 30000) << "a wait renewed by each stray would last as long as they come (60 s)";
        EXPECT_EQ(TvWinsockStartupCount(), 0);
        EXPECT_EQ(TvWinsockSocketCount(), 0);
    });
}

// Without CAP_NET_RAW the platform falls back to the datagram ICMP socket;
// the reply still arrives IP header first.
TEST(ZrPing, DatagramSocketFallbackKeepsTheReplyLayout)
{
    nettest::NamespaceOptions options;
    options.allowPingSockets = true;
    options.dropRawCapability = true;
    RUN_ISOLATED(options, [] {
        CZrPing ping;
        EXPECT_EQ(ping.Ping("127.0.0.1", 0), 1);

        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        ASSERT_NE(s, INVALID_SOCKET);
        sockaddr_in to = Loopback();
        unsigned long values[2];
        for (unsigned long& value : values) {
            ASSERT_EQ(ping.SendEchoRequest(s, &to), 48);
            ASSERT_EQ(ping.WaitForEchoReply(s), 1);
            sockaddr_in from;
            unsigned char ttl = 0;
            value = ping.RecvEchoReply(s, &from, &ttl);
            EXPECT_STREQ(inet_ntoa(from.sin_addr), "127.0.0.1");
            EXPECT_EQ(ttl, 64) << "the loopback reply's time-to-live, from the IP header";
        }
        closesocket(s);
        WSACleanup();
        EXPECT_EQ(values[0] & 0xFFFF, GetCurrentThreadId() & 0xFFFF) << "identifier at byte 24";
        EXPECT_EQ(((values[0] >> 16) + 1) & 0xFFFF, values[1] >> 16) << "sequence at byte 26";
    });
}

// Through the datagram socket the host writes the identifier itself, and a
// request whose identifier cannot be the socket's (0) leaves with another.
// Its reply still reads as the answer to the request: a thread whose
// identifier's low 16 bits are 0 pings like any other.
TEST(ZrPing, DatagramSocketAnswersARequestWithIdentifierZero)
{
    nettest::NamespaceOptions options;
    options.allowPingSockets = true;
    options.dropRawCapability = true;
    RUN_ISOLATED(options, [] {
        // Thread identifiers come from one counter: among any 16384 new
        // threads, one has them.
        int result = -1;
        for (int i = 0; i < 20000 && result < 0; ++i) {
            std::thread([&] {
                if ((GetCurrentThreadId() & 0xFFFF) != 0)
                    return;
                CZrPing ping;
                result = ping.Ping("127.0.0.1", 0);
            }).join();
        }
        ASSERT_NE(result, -1) << "no thread was given an identifier whose low 16 bits are 0";
        EXPECT_EQ(result, 1);
    });
}

TEST(ZrPing, FailedStepsCleanUpOnce)
{
    CZrPing ping;
    WSADATA data;
    SOCKET notASocket = 1000;
    sockaddr_in to = Loopback();

    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(ping.SendEchoRequest(notASocket, &to), SOCKET_ERROR);
    EXPECT_EQ(TvWinsockStartupCount(), 0) << "the failed send undid the startup";

    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    sockaddr_in from;
    unsigned char ttl = 0;
    EXPECT_EQ(ping.RecvEchoReply(notASocket, &from, &ttl), 0u);
    EXPECT_EQ(TvWinsockStartupCount(), 0) << "the failed read undid the startup";
}

} // namespace

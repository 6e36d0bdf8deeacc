#include <torvane/ZrPing.h>

#include <string.h>

#include <atomic>
#include <chrono>

namespace
{

const int kRequestSize = 48;
const int kReplyBufferSize = 316;
const long kReplyWaitSeconds = 5;

// One sequence for the whole process, whatever object or thread asks.
std::atomic<unsigned int> g_nSequence { 1 };

void PutLittleEndian16(unsigned char* p, unsigned int value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

void PutLittleEndian32(unsigned char* p, unsigned long value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

unsigned long GetLittleEndian32(const unsigned char* p)
{
    return static_cast<unsigned long>(p[0]) | static_cast<unsigned long>(p[1]) << 8
        | static_cast<unsigned long>(p[2]) << 16 | static_cast<unsigned long>(p[3]) << 24;
}

// Waits are measured on the steady clock, which nothing holds still or sets
// back.
using Clock = std::chrono::steady_clock;

// select on the one socket until the deadline: 1 when a datagram can be
// read, 0 when the time is up, SOCKET_ERROR on error.
int WaitUntil(unsigned int hSocket, Clock::time_point deadline)
{
    long long nLeft = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (nLeft <= 0)
        return 0; // even while datagrams keep coming
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(hSocket, &readSet);
    timeval timeout;
    timeout.tv_sec = static_cast<long>(nLeft / 1000000);
    timeout.tv_usec = static_cast<long>(nLeft % 1000000);
    return select(1, &readSet, nullptr, nullptr, &timeout);
}

// Whether a datagram as a raw socket delivers it (IP header first) is an
// echo reply to the request with this identifier and sequence number (its
// bytes 4 to 7) whose checksum holds.
bool IsReplyTo(const unsigned char* pDatagram, int nLength, const unsigned char* pIdentity)
{
    if (nLength < 20 || (pDatagram[0] >> 4) != 4)
        return false;
    int nHeader = (pDatagram[0] & 0x0F) * 4;
    if (nHeader < 20 || nLength < nHeader + 8)
        return false;
    const unsigned char* pIcmp = pDatagram + nHeader;
    int nIcmp = nLength - nHeader;
    if (pIcmp[0] != 0 || pIcmp[1] != 0) // echo reply
        return false;
    // The one's complement sum over a message with its checksum is 0xFFFF.
    DWORD nSum = 0;
    for (int i = 0; i + 1 < nIcmp; i += 2)
        nSum += static_cast<DWORD>(pIcmp[i] | pIcmp[i + 1] << 8);
    if (nIcmp & 1)
        nSum += pIcmp[nIcmp - 1];
    while (nSum >> 16)
        nSum = (nSum & 0xFFFF) + (nSum >> 16);
    return nSum == 0xFFFF && memcmp(pIcmp + 4, pIdentity, 4) == 0;
}

} // namespace

CZrPing::CZrPing()
    : m_dwConnectStart(0)
    , m_dwConnectEnd(0)
    , m_dwRequestTime(0)
    , m_dwReplyTime(0)
    , m_dwLastReply(0)
    , m_bRecvFailed(false)
{
}

CZrPing::~CZrPing() { }

unsigned int CZrPing::ConnectServer(CString strHost)
{
    m_dwConnectStart = GetTickCount();
    int nResult = Ping(strHost, 0);
    m_dwConnectEnd = GetTickCount();
    if (nResult != 1)
        return 65000;
    return m_dwConnectEnd - m_dwConnectStart;
}

int CZrPing::Ping(CString strHost, unsigned int nExtraReplies)
{
    WSADATA wsaData;
    if (WSAStartup(MAKEWORD(2, 2), &wsaData) != 0)
        return 0; // nothing to clean up: Winsock did not start

    int nResult = 0;
    SOCKET hSocket = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (hSocket != INVALID_SOCKET) {
        hostent* pHost = gethostbyname(strHost);
        if (pHost && pHost->h_addrtype == AF_INET && pHost->h_addr_list[0]) {
            sockaddr_in addrDest;
            memset(&addrDest, 0, sizeof addrDest);
            addrDest.sin_family = AF_INET;
            addrDest.sin_port = 0;
            memcpy(&addrDest.sin_addr, pHost->h_addr_list[0], sizeof addrDest.sin_addr);

            unsigned char identity[4];
            if (SendRequest(hSocket, &addrDest, identity) == SOCKET_ERROR)
                return 0; // the step closed the socket and cleaned up

            // The first reply, then up to nExtraReplies more, each waited for
            // at most 5 seconds. A raw socket hands over every ICMP datagram
            // that reaches the machine: what does not answer this request is
            // passed over, and the wait goes on with the time it has left.
            bool bDone = false;
            for (unsigned int nReply = 0; nReply <= nExtraReplies && !bDone; ++nReply) {
                Clock::time_point deadline = Clock::now() + std::chrono::seconds(kReplyWaitSeconds);
                for (;;) {
                    if (WaitUntil(hSocket, deadline) != 1) {
                        bDone = true;
                        break;
                    }
                    unsigned char reply[kReplyBufferSize];
                    sockaddr_in addrFrom;
                    memset(&addrFrom, 0, sizeof addrFrom);
                    int nFromLength = sizeof addrFrom;
                    int nReceived = recvfrom(hSocket, reinterpret_cast<char*>(reply), sizeof reply, 0,
                        reinterpret_cast<sockaddr*>(&addrFrom), &nFromLength);
                    if (nReceived == SOCKET_ERROR) {
                        if (WSAGetLastError() == WSAEMSGSIZE)
                            continue; // larger than any reply to the request
                        bDone = true;
                        break;
                    }
                    if (!IsReplyTo(reply, nReceived, identity))
                        continue;
                    m_dwLastReply = GetLittleEndian32(reply + (reply[0] & 0x0F) * 4 + 4);
                    if (nReply == 0)
                        m_dwReplyTime = GetTickCount();
                    if (strcmp(inet_ntoa(addrFrom.sin_addr), strHost) == 0) {
                        nResult = 1;
                        bDone = true;
                    }
                    break;
                }
            }
        }
        closesocket(hSocket);
    }
    WSACleanup();
    return nResult;
}

int CZrPing::SendEchoRequest(unsigned int hSocket, sockaddr_in* pTo)
{
    unsigned char identity[4];
    return SendRequest(hSocket, pTo, identity);
}

int CZrPing::SendRequest(unsigned int hSocket, sockaddr_in* pTo, unsigned char* pIdentity)
{
    unsigned char request[kRequestSize];
    memset(request, 0, sizeof request);
    request[0] = 8; // echo request
    request[1] = 0;
    PutLittleEndian16(request + 4, GetCurrentThreadId() & 0xFFFF);
    PutLittleEndian16(request + 6, g_nSequence.fetch_add(1, std::memory_order_relaxed) & 0xFFFF);
    m_dwRequestTime = GetTickCount();
    PutLittleEndian32(request + 12, m_dwRequestTime);
    for (int i = 0; i < 32; ++i)
        request[16 + i] = static_cast<unsigned char>(0x20 + i);

    unsigned short words[kRequestSize / 2];
    memcpy(words, request, sizeof request);
    unsigned short nChecksum = in_cksum(words, kRequestSize);
    memcpy(request + 2, &nChecksum, 2); // memory order, as summed
    memcpy(pIdentity, request + 4, 4);

    int nSent = sendto(hSocket, reinterpret_cast<const char*>(request), kRequestSize, 0,
        reinterpret_cast<const sockaddr*>(pTo), sizeof(sockaddr_in));
    if (nSent == SOCKET_ERROR) {
        closesocket(hSocket);
        WSACleanup();
        return SOCKET_ERROR;
    }
    return nSent;
}

int CZrPing::WaitForEchoReply(unsigned int hSocket)
{
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(hSocket, &readSet);
    timeval timeout;
    timeout.tv_sec = kReplyWaitSeconds;
    timeout.tv_usec = 0;
    return select(1, &readSet, nullptr, nullptr, &timeout);
}

unsigned long CZrPing::RecvEchoReply(unsigned int hSocket, sockaddr_in* pFrom, unsigned char* pTTL)
{
    // Zeroed, so that a datagram too short to reach byte 24 reads as 0.
    unsigned char reply[kReplyBufferSize];
    memset(reply, 0, sizeof reply);
    int nFromLength = sizeof(sockaddr_in);
    int nReceived = recvfrom(
        hSocket, reinterpret_cast<char*>(reply), sizeof reply, 0, reinterpret_cast<sockaddr*>(pFrom), &nFromLength);
    if (nReceived == SOCKET_ERROR) {
        m_bRecvFailed = true;
        m_dwLastReply = 0;
        closesocket(hSocket);
        WSACleanup();
        return 0;
    }
    m_bRecvFailed = false;
    *pTTL = reply[8];
    m_dwLastReply = static_cast<unsigned long>(reply[24]) | static_cast<unsigned long>(reply[25]) << 8
        | static_cast<unsigned long>(reply[26]) << 16 | static_cast<unsigned long>(reply[27]) << 24;
    return m_dwLastReply;
}

unsigned short CZrPing::in_cksum(unsigned short* pData, int nLength)
{
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(pData);
    DWORD nSum = 0; // 32 bits, folded twice below
    int nLeft = nLength;
    for (; nLeft > 1; nLeft -= 2, pBytes += 2) {
        unsigned short nWord;
        memcpy(&nWord, pBytes, 2); // memory order, wherever the buffer lies
        nSum += nWord;
    }
    if (nLeft == 1)
        nSum += *pBytes;
    nSum = (nSum & 0xFFFF) + ((nSum >> 16) & 0xFFFF);
    nSum += (nSum >> 16);
    return static_cast<unsigned short>(~nSum & 0xFFFF);
}

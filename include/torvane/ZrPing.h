// ICMP echo (ping): whether a host answers, and how long the exchange takes.
#pragma once

#if defined(_WIN32)
#include <torvane/platform.h>
#include <winsock2.h> // before <windows.h>, which would bring the old winsock.h
#else
#include <torvane/platform.h>
#include <torvane/platform/win32/winsock2.h>
#endif

// Pings over a raw ICMP socket. Ping counts a datagram as a reply only when
// it is an echo reply whose checksum holds and whose identifier and sequence
// number are the request's; anything else (errors, damaged or forged
// replies, other pings' replies, datagrams too large to read) is passed over
// within the wait it arrived in. A reply succeeds only when its sender,
// written in dotted-decimal form, equals the host text, so a host given by
// name never matches. Every wait for a reply lasts at most 5 seconds. Any
// number of objects may ping at once from any threads.
class TORVANE_API CZrPing
{
public:
    CZrPing();
    ~CZrPing();

    // Milliseconds from just before to just after a successful Ping(strHost,
    // 0); 65000 when no reply came.
    unsigned int ConnectServer(CString strHost);
    // 1 when a reply came from strHost, waiting for up to nExtraReplies
    // further replies when the first came from elsewhere; 0 otherwise.
    int Ping(CString strHost, unsigned int nExtraReplies);

    // The steps of Ping. A step that fails has closed the socket and undone
    // one WSAStartup already; its caller must not do so again.
    // Sends one 48-byte echo request; returns 48, or SOCKET_ERROR.
    int SendEchoRequest(unsigned int hSocket, sockaddr_in* pTo);
    // select's result: 1 when a datagram can be read, 0 after 5 seconds
    // without one, SOCKET_ERROR on error.
    int WaitForEchoReply(unsigned int hSocket);
    // Reads one datagram (IP header first): stores the sender and the IP
    // time-to-live and returns the 32-bit little-endian value at byte 24
    // (identifier and sequence number of an echo reply); 0 on error.
    unsigned long RecvEchoReply(unsigned int hSocket, sockaddr_in* pFrom, unsigned char* pTTL);
    // The Internet checksum (RFC 1071) of nLength bytes, words in memory order.
    unsigned short in_cksum(unsigned short* pData, int nLength);

private:
    // SendEchoRequest, also giving the request's identifier and sequence
    // number (bytes 4 to 7) to compare replies with.
    int SendRequest(unsigned int hSocket, sockaddr_in* pTo, unsigned char* pIdentity);

    DWORD m_dwConnectStart; // GetTickCount at the start and end of ConnectServer
    DWORD m_dwConnectEnd;
    DWORD m_dwRequestTime; // when the last request was built
    DWORD m_dwReplyTime; // when the first reply of the last Ping was read
    unsigned long m_dwLastReply; // what RecvEchoReply returned last
    bool m_bRecvFailed; // the last RecvEchoReply failed (its value cannot tell)
};

// Windows Sockets 2.2, the subset the library uses, over the host's BSD
// sockets.
//
// Address records (sockaddr, sockaddr_in, in_addr, hostent), fd_set with its
// FD_ macros and timeval are the host's own: their layout matches what
// Winsock code relies on. A SOCKET is an unsigned int naming a host socket.
//
// What follows Winsock rather than POSIX:
// - Every call needs a prior successful WSAStartup (else WSANOTINITIALISED).
//   Startups are counted; the WSACleanup that balances the last one closes
//   every socket still open.
// - Errors are WSA codes, read with WSAGetLastError (the thread's last error).
// - select ignores nfds, never changes *timeout, and fails with WSAEINVAL
//   when no set names a socket.
// - recvfrom needs *fromlen >= sizeof(sockaddr) (else WSAEFAULT) and fails
//   with WSAEMSGSIZE, after filling the buffer, when the datagram is longer.
// - socket(AF_INET, SOCK_RAW, IPPROTO_ICMP) delivers ICMP datagrams IP header
//   first, as Windows does, but never the machine's own echo requests. Where
//   a raw socket needs a privilege the process lacks, the host's datagram
//   ICMP socket stands in and an IP header is put in front of each datagram;
//   each echo reply then carries the identifier its request was built with,
//   though the host sends the socket's own.
//
// The names socket, sendto, recvfrom, select, gethostbyname and inet_ntoa
// also exist in the host's C library with other behaviour. The Winsock
// versions have their own symbols (torvane_*), and the names stay the C
// library's: a host's own networking code keeps working beside Torvane. A
// file that wants the Winsock names defines TORVANE_WINSOCK_NAMES before its
// first Torvane include (the library's own sources are built so); the
// macros at the end then give them to it. They are function-like, so such a
// file still reaches the C library's call as (socket)(af, type, protocol).
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <torvane/platform/win32/types.h>

typedef unsigned int SOCKET;
typedef struct sockaddr SOCKADDR, *PSOCKADDR, *LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;
typedef struct in_addr IN_ADDR, *PIN_ADDR, *LPIN_ADDR;
typedef struct hostent HOSTENT, *PHOSTENT, *LPHOSTENT;
typedef struct timeval TIMEVAL, *PTIMEVAL, *LPTIMEVAL;

#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
} WSADATA, *LPWSADATA;

#define WSABASEERR 10000
#define WSAEINTR 10004L
#define WSAEBADF 10009L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAEINPROGRESS 10036L
#define WSAEALREADY 10037L
#define WSAENOTSOCK 10038L
#define WSAEDESTADDRREQ 10039L
#define WSAEMSGSIZE 10040L
#define WSAEPROTOTYPE 10041L
#define WSAENOPROTOOPT 10042L
#define WSAEPROTONOSUPPORT 10043L
#define WSAESOCKTNOSUPPORT 10044L
#define WSAEOPNOTSUPP 10045L
#define WSAEPFNOSUPPORT 10046L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAEADDRNOTAVAIL 10049L
#define WSAENETDOWN 10050L
#define WSAENETUNREACH 10051L
#define WSAENETRESET 10052L
#define WSAECONNABORTED 10053L
#define WSAECONNRESET 10054L
#define WSAENOBUFS 10055L
#define WSAEISCONN 10056L
#define WSAENOTCONN 10057L
#define WSAESHUTDOWN 10058L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L
#define WSAENAMETOOLONG 10063L
#define WSAEHOSTDOWN 10064L
#define WSAEHOSTUNREACH 10065L
#define WSASYSNOTREADY 10091L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L
#define WSAHOST_NOT_FOUND 11001L
#define WSATRY_AGAIN 11002L
#define WSANO_RECOVERY 11003L
#define WSANO_DATA 11004L

extern "C" {

// Returns 0, or the error code itself (WSAVERNOTSUPPORTED for a version
// below 1.0, WSAEFAULT for a null lpWSAData). Versions above 2.2 get 2.2.
TORVANE_PLATFORM_API int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
TORVANE_PLATFORM_API int WINAPI WSACleanup(void);
TORVANE_PLATFORM_API int WINAPI WSAGetLastError(void);
TORVANE_PLATFORM_API void WINAPI WSASetLastError(int iError);
TORVANE_PLATFORM_API int WINAPI closesocket(SOCKET s);

TORVANE_PLATFORM_API SOCKET WINAPI torvane_socket(int af, int type, int protocol);
TORVANE_PLATFORM_API int WINAPI torvane_sendto(
    SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen);
TORVANE_PLATFORM_API int WINAPI torvane_recvfrom(
    SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen);
TORVANE_PLATFORM_API int WINAPI torvane_select(
    int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout);
// The result lives in storage of the calling thread, valid until its next
// call; IPv4 addresses only.
TORVANE_PLATFORM_API struct hostent* WINAPI torvane_gethostbyname(const char* name);
TORVANE_PLATFORM_API char* WINAPI torvane_inet_ntoa(struct in_addr in);

} // extern "C"

#if !defined(_WIN32) && defined(TORVANE_WINSOCK_NAMES)
#define socket(af, type, protocol) torvane_socket(af, type, protocol)
#define sendto(s, buf, len, flags, to, tolen) torvane_sendto(s, buf, len, flags, to, tolen)
#define recvfrom(s, buf, len, flags, from, fromlen) torvane_recvfrom(s, buf, len, flags, from, fromlen)
#define select(nfds, readfds, writefds, exceptfds, timeout) torvane_select(nfds, readfds, writefds, exceptfds, timeout)
#define gethostbyname(name) torvane_gethostbyname(name)
#define inet_ntoa(in) torvane_inet_ntoa(in)
#endif

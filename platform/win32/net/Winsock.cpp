// Windows Sockets over the host's BSD sockets.
#include <errno.h>
#include <fcntl.h>
#include <linux/icmp.h>
#include <netinet/ip.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <torvane/platform/extension.h>

#include "shared/Module.h"
#include "shared/Trace.h"

// Implements a subset of Winsock (startup and cleanup, socket, closesocket, sendto, recvfrom,
// select, gethostbyname, inet_ntoa) directly over host descriptors, with a SOCKET being the host's
// descriptor number. WinsockState holds the WSAStartup count and a map from each open descriptor
// to its SocketInfo, all under one mutex: socket adds an entry, closesocket and the last
// WSACleanup remove entries, and the other calls refuse descriptors not in the map. A raw ICMP
// request falls back to the host's datagram ping socket when raw sockets are denied; sendto then
// binds the caller's identifier and records each echo request, and recvfrom prepends an IPv4
// header and restores the identifier. Failures become WSA codes stored with SetLastError.
TORVANE_TRACE_CHANNEL(winsock);

// This file implements the Winsock names; below, the plain names are the
// host's own calls, even in a build that gives the Winsock names to every
// file.
#undef socket
#undef sendto
#undef recvfrom
#undef select
#undef gethostbyname
#undef inet_ntoa

namespace torvane::platform
{

namespace
{

// Decides how sendto and recvfrom handle a socket; only DatagramIcmp changes their path.
enum class SocketKind {
    Plain,
    RawIcmp, // a raw ICMP socket that hides echo requests
    DatagramIcmp, // the host's ping socket, standing in for a raw ICMP socket
};

// An echo request sent on a ping socket: its sequence number and the
// identifier the caller gave it, as the bytes on the wire.
struct EchoSent {
    // Both fields hold the bytes in network order exactly as read from the packet; they are
    // compared with memcmp and never converted.
    unsigned char sequence[2];
    unsigned char identifier[2];
};

// Size of each ping socket's ring of sent requests; a reply whose request is more than 16 sends
// old is no longer matched and keeps the host's identifier.
const int kEchoesKept = 16;

struct SocketInfo {
    SocketKind kind = SocketKind::Plain;
    // Set after the first sendto of at least 8 bytes on a ping socket, whether or not the bind
    // worked, so the bind is tried only once.
    bool bindTried = false;
    // The latest echo requests of a ping socket, newest at echoNext - 1.
    EchoSent echoes[kEchoesKept] = {};
    // Number of valid ring slots, growing up to kEchoesKept.
    int echoCount = 0;
    // Slot the next request overwrites.
    int echoNext = 0;
};

struct WinsockState {
    std::mutex mutex;
    // Count of WSAStartup calls not yet balanced by WSACleanup; while it is zero, calls other than
    // WSAStartup fail with WSANOTINITIALISED.
    int startups = 0;
    // Keyed by descriptor; being in this map is what makes a SOCKET valid for the other calls.
    std::map<int, SocketInfo> sockets;
};

WinsockState& State()
{
    static WinsockState* state = new WinsockState;
    return *state;
}

// Any errno not listed maps to WSAEINVAL.
int WsaErrorFromErrno(int err)
{
    switch (err) {
    case EINTR: return WSAEINTR;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN:
    case EPIPE: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

// Returns SOCKET_ERROR so that callers can write return FailWith(...).
int FailWith(int code)
{
    SetLastError(static_cast<DWORD>(code));
    return SOCKET_ERROR;
}

int FailWithErrno()
{
    return FailWith(WsaErrorFromErrno(errno));
}

bool Started()
{
    WinsockState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.startups > 0)
        return true;
    TORVANE_WARN("no WSAStartup before this call");
    SetLastError(WSANOTINITIALISED);
    return false;
}

// The socket's record; false (WSAENOTSOCK) when s is not an open socket.
bool Lookup(SOCKET s, SocketInfo& info)
{
    WinsockState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.sockets.find(static_cast<int>(s));
    // A SOCKET above INT32_MAX is refused even if the int it casts to is a key in the map, so a
    // large value never aliases another descriptor.
    if (s > static_cast<SOCKET>(INT32_MAX) || it == state.sockets.end()) {
        SetLastError(WSAENOTSOCK);
        return false;
    }
    // The record is copied out, so the caller works on a snapshot that later changes by other
    // threads do not reach.
    info = it->second;
    return true;
}

void MarkBindTried(SOCKET s)
{
    WinsockState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.sockets.find(static_cast<int>(s));
    // Does nothing if the socket was closed in the meantime.
    if (it != state.sockets.end())
        it->second.bindTried = true;
}

void RememberEcho(SOCKET s, const char* request)
{
    WinsockState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.sockets.find(static_cast<int>(s));
    if (it == state.sockets.end())
        return;
    SocketInfo& info = it->second;
    // Writes at echoNext and then advances it; with echoNext 15 the write lands in slot 15 and
    // echoNext wraps to 0.
    EchoSent& sent = info.echoes[info.echoNext];
    // In an echo message the identifier sits at bytes 4 and 5 and the sequence number at bytes 6
    // and 7.
    memcpy(sent.identifier, request + 4, 2);
    memcpy(sent.sequence, request + 6, 2);
    info.echoNext = (info.echoNext + 1) % kEchoesKept;
    if (info.echoCount < kEchoesKept)
        ++info.echoCount;
}

// The identifier the caller gave the latest echo request with this sequence
// number sent on the socket; false when none is known.
bool SentIdentifier(SOCKET s, const unsigned char* sequence, unsigned char* identifier)
{
    WinsockState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.sockets.find(static_cast<int>(s));
    if (it == state.sockets.end())
        return false;
    const SocketInfo& info = it->second;
    // Walks from newest to oldest, so the latest request wins when sequence numbers repeat; adding
    // kEchoesKept keeps the index non-negative, so echoNext 0 with i 1 gives slot 15.
    for (int i = 1; i <= info.echoCount; ++i) {
        const EchoSent& sent = info.echoes[(info.echoNext - i + kEchoesKept) % kEchoesKept];
        if (memcmp(sent.sequence, sequence, 2) == 0) {
            memcpy(identifier, sent.identifier, 2);
            return true;
        }
    }
    return false;
}

// A ping socket's requests leave with the socket's own identifier, whatever
// the caller wrote: the host gives a socket one identifier, never 0, and
// another when the caller's is taken. Each echo reply gets back the
// identifier its request was built with (the checksum updated to match, as
// in RFC 1624), so that it reads as a raw socket would show it.
void RestoreIdentifier(SOCKET s, int fd, unsigned char* message, size_t length)
{
    // Only echo replies that hold at least the 8-byte ICMP header are touched.
    if (length < 8 || message[0] != ICMP_ECHOREPLY)
        return;
    sockaddr_in local {};
    socklen_t localLength = sizeof local;
    // The local port of a ping socket is its identifier, kept in network order like the message
    // bytes.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
        || memcmp(&local.sin_port, message + 4, 2) != 0)
        return; // not what the host wrote for this socket
    unsigned char wanted[2];
    // Nothing to change when no request with this sequence number is recorded, or when the bind
    // gave the caller's identifier.
    if (!SentIdentifier(s, message + 6, wanted) || memcmp(wanted, message + 4, 2) == 0)
        return;
    uint32_t checksum = static_cast<uint32_t>(message[2] << 8 | message[3]);
    uint32_t before = static_cast<uint32_t>(message[4] << 8 | message[5]);
    uint32_t after = static_cast<uint32_t>(wanted[0] << 8 | wanted[1]);
    // One's complement update HC' = ~(~HC + ~m + m'); with checksum 0x1234, before 0x0001 and
    // after 0x0002 the sum is 0x1EDCB, which folds to 0xEDCC, and its complement gives 0x1233.
    uint32_t sum = (~checksum & 0xFFFF) + (~before & 0xFFFF) + after;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    message[2] = static_cast<unsigned char>(~sum >> 8);
    message[3] = static_cast<unsigned char>(~sum);
    memcpy(message + 4, wanted, 2);
}

int OpenIcmp(SocketKind& kind)
{
    // The raw socket is tried first; it needs the privilege to open raw sockets.
    int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        // A raw socket on Linux also reads the machine's own outgoing echo
        // requests (on loopback); Windows does not deliver them.
        struct icmp_filter filter;
        // A set bit in the filter drops that ICMP type, so only echo requests are hidden.
        filter.data = 1u << ICMP_ECHO;
        if (setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0) {
            int err = errno;
            TORVANE_ERR("raw ICMP socket without its filter: %s", strerror(err));
            close(fd);
            // errno is restored after close so that the caller reports the setsockopt failure.
            errno = err;
            return -1;
        }
        kind = SocketKind::RawIcmp;
        return fd;
    }
    int rawError = errno;
    // Only a permission failure leads to the ping socket; any other error is returned as it is.
    if (rawError != EPERM && rawError != EACCES)
        return -1;
    // The ping socket, where net.ipv4.ping_group_range admits the process.
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        TORVANE_WARN(
            "no raw ICMP socket (%s, CAP_NET_RAW needed) nor a datagram one (%s)", strerror(rawError), strerror(errno));
        // The caller reports the raw socket's permission error, not the datagram socket's.
        errno = rawError;
        return -1;
    }
    TORVANE_WARN("no raw ICMP socket (%s): the host's datagram ICMP socket stands in", strerror(rawError));
    int on = 1;
    // These options make recvmsg deliver the TTL and the destination address as control messages,
    // which ReceiveWithHeader copies into the header it builds.
    if (setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0
        || setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    kind = SocketKind::DatagramIcmp;
    return fd;
}

// Sums big-endian 16-bit words, folds the carries back in and complements the result; a trailing
// odd byte is ignored, which does not matter for the 20-byte header passed here.
uint16_t HeaderChecksum(const unsigned char* header, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(header[i] << 8 | header[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Reads one datagram of a ping socket and puts an IPv4 header in front of it,
// as a raw socket would deliver it. Returns the datagram's full length (which
// may exceed len: the caller reports the truncation) or -1.
ssize_t ReceiveWithHeader(SOCKET s, char* buf, size_t len, int flags, sockaddr_in* from)
{
    int fd = static_cast<int>(s);
    // Large enough for any IPv4 datagram, so the full length is always known even when the
    // caller's buffer is smaller.
    unsigned char payload[65536];
    alignas(cmsghdr) unsigned char control[256];
    iovec iov { payload, sizeof payload };
    msghdr msg {};
    msg.msg_name = from;
    msg.msg_namelen = sizeof *from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // The caller's flags, such as MSG_PEEK, go straight to the host.
    ssize_t n = recvmsg(fd, &msg, flags);
    if (n < 0)
        return -1;
    // The identifier is restored before the payload is copied, so the caller sees the rewritten
    // bytes.
    RestoreIdentifier(s, fd, payload, static_cast<size_t>(n));
    // Defaults used when a control message is missing: TTL 64 and destination 0.0.0.0.
    unsigned char ttl = 64;
    in_addr destination {};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP)
            continue;
        if (c->cmsg_type == IP_TTL) {
            int value;
            memcpy(&value, CMSG_DATA(c), sizeof value);
            ttl = static_cast<unsigned char>(value);
        } else if (c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            memcpy(&info, CMSG_DATA(c), sizeof info);
            destination = info.ipi_addr;
        }
    }
    // 0x45 is IPv4 with a 5-word (20-byte) header; the type of service, identification and
    // fragment fields stay zero.
    unsigned char header[20] = { 0x45, 0 };
    // A 64-byte reply gives a total of 84, written big-endian into bytes 2 and 3.
    size_t total = sizeof header + static_cast<size_t>(n);
    header[2] = static_cast<unsigned char>(total >> 8);
    header[3] = static_cast<unsigned char>(total);
    header[8] = ttl;
    header[9] = IPPROTO_ICMP;
    memcpy(header + 12, &from->sin_addr, 4);
    memcpy(header + 16, &destination, 4);
    // Computed while bytes 10 and 11 are still zero, as the checksum requires.
    uint16_t sum = HeaderChecksum(header, sizeof header);
    header[10] = static_cast<unsigned char>(sum >> 8);
    header[11] = static_cast<unsigned char>(sum);

    // Copies the header, then as much payload as fits: with len 30 and 64 bytes received the
    // caller gets 20 header bytes and 10 payload bytes, and 84 is returned.
    size_t first = len < sizeof header ? len : sizeof header;
    if (first > 0)
        memcpy(buf, header, first);
    if (len > sizeof header)
        memcpy(buf + sizeof header, payload, len - sizeof header < static_cast<size_t>(n) ? len - sizeof header : n);
    return static_cast<ssize_t>(total);
}

// select's deadline uses this monotonic clock, so changes to the wall clock do not move it.
int64_t MonotonicMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The thread's gethostbyname result.
struct HostStorage {
    // Held per thread: entry points into name, aliases and addressList, and addressList points
    // into addresses, so a result stays valid until the same thread calls gethostbyname again.
    hostent entry;
    std::string name;
    std::vector<in_addr> addresses;
    std::vector<char*> addressList;
    char* aliases[1] = { nullptr };
};

int WsaErrorFromLookup(int code)
{
    switch (code) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
    case EAI_ADDRFAMILY: return WSANO_DATA;
    case EAI_MEMORY: return WSAENOBUFS;
    // For EAI_SYSTEM the actual cause is in errno.
    case EAI_SYSTEM: return WsaErrorFromErrno(errno);
    default: return WSANO_RECOVERY;
    }
}

} // namespace

} // namespace torvane::platform

using namespace torvane::platform;

extern "C" {

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData)
{
    // The low byte is the major version and the high byte the minor, as MAKEWORD(major, minor)
    // builds them.
    BYTE major = LOBYTE(wVersionRequested);
    BYTE minor = HIBYTE(wVersionRequested);
    if (major < 1) {
        TORVANE_WARN("version %u.%u refused", major, minor);
        return WSAVERNOTSUPPORTED;
    }
    if (!lpWSAData) {
        TORVANE_WARN("no record");
        return WSAEFAULT;
    }
    memset(lpWSAData, 0, sizeof *lpWSAData);
    // Requests above 2.2 are granted 2.2 and lower ones exactly what was asked: 3.0 and 2.3 get
    // 2.2, while 1.1 gets 1.1.
    lpWSAData->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : wVersionRequested;
    lpWSAData->wHighVersion = MAKEWORD(2, 2);
    strcpy(lpWSAData->szDescription, "WinSock 2.0");
    strcpy(lpWSAData->szSystemStatus, "Running");
    WinsockState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Each successful startup needs its own WSACleanup.
    ++state.startups;
    return 0;
}

int WINAPI WSACleanup(void)
{
    WinsockState& state = State();
    std::map<int, SocketInfo> orphans;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.startups == 0)
            return FailWith(WSANOTINITIALISED);
        // Only the cleanup that brings the count to zero takes the whole map; the descriptors are
        // closed after the lock is released.
        if (--state.startups == 0)
            orphans.swap(state.sockets);
    }
    // The last cleanup closes whatever the process left open.
    for (auto& entry : orphans)
        close(entry.first);
    return 0;
}

int WINAPI WSAGetLastError(void)
{
    return static_cast<int>(GetLastError());
}

void WINAPI WSASetLastError(int iError)
{
    SetLastError(static_cast<DWORD>(iError));
}

SOCKET WINAPI torvane_socket(int af, int type, int protocol)
{
    if (!Started())
        return INVALID_SOCKET;
    SocketKind kind = SocketKind::Plain;
    int fd;
    if (af == AF_INET && type == SOCK_RAW && protocol == IPPROTO_ICMP)
        fd = OpenIcmp(kind);
    else
        fd = socket(af, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        FailWithErrno();
        return INVALID_SOCKET;
    }
    // select scans only descriptors below FD_SETSIZE, so a higher one could never be waited on.
    if (fd >= FD_SETSIZE) {
        // Every socket must fit an fd_set, as every Winsock socket does.
        TORVANE_WARN("descriptor %d does not fit an fd_set", fd);
        close(fd);
        FailWith(WSAEMFILE);
        return INVALID_SOCKET;
    }
    WinsockState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A fresh record replaces any old entry left for a reused descriptor number.
    state.sockets[fd] = SocketInfo { kind, false };
    return static_cast<SOCKET>(fd);
}

int WINAPI closesocket(SOCKET s)
{
    if (!Started())
        return SOCKET_ERROR;
    WinsockState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        auto it = state.sockets.find(static_cast<int>(s));
        if (s > static_cast<SOCKET>(INT32_MAX) || it == state.sockets.end())
            return FailWith(WSAENOTSOCK);
        // The entry is erased before close: if the order were reversed, another thread could open
        // a socket with the same number in between and lose its entry here.
        state.sockets.erase(it);
    }
    close(static_cast<int>(s));
    return 0;
}

int WINAPI torvane_sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen)
{
    SocketInfo info;
    if (!Started() || !Lookup(s, info))
        return SOCKET_ERROR;
    // An address shorter than a sockaddr is refused; tolen goes to the host only when an address
    // is given.
    if (len < 0 || (len > 0 && !buf) || (to && tolen < static_cast<int>(sizeof(sockaddr)))) {
        TORVANE_WARN("buffer %p of %d, address %p of %d refused", static_cast<const void*>(buf), len,
            static_cast<const void*>(to), tolen);
        return FailWith(WSAEFAULT);
    }
    int fd = static_cast<int>(s);
    // Bytes 4 and 5 of the echo header are copied straight into sin_port; both are in network
    // order.
    if (info.kind == SocketKind::DatagramIcmp && !info.bindTried && len >= 8) {
        // The ping socket writes its own identifier into each request: bind it
        // to the caller's, so that what goes out is what the caller built.
        // When that identifier is taken the host picks another.
        sockaddr_in local {};
        local.sin_family = AF_INET;
        memcpy(&local.sin_port, buf + 4, 2);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            TORVANE_TRACE("identifier %u taken (%s): the host picks another", ntohs(local.sin_port), strerror(errno));
        // Marked even after a failed bind; RestoreIdentifier then rewrites the replies that carry
        // the host's identifier.
        MarkBindTried(s);
    }
    // Only echo requests are recorded, and before sending, so that a fast reply can already be
    // matched.
    if (info.kind == SocketKind::DatagramIcmp && len >= 8 && static_cast<unsigned char>(buf[0]) == ICMP_ECHO)
        RememberEcho(s, buf);
    ssize_t sent
        = sendto(fd, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL, to, to ? static_cast<socklen_t>(tolen) : 0);
    if (sent < 0)
        return FailWithErrno();
    return static_cast<int>(sent);
}

int WINAPI torvane_recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen)
{
    SocketInfo info;
    if (!Started() || !Lookup(s, info))
        return SOCKET_ERROR;
    if (len < 0 || (len > 0 && !buf) || (from && (!fromlen || *fromlen < static_cast<int>(sizeof(sockaddr))))) {
        TORVANE_WARN("buffer %p of %d, address %p of %d refused", static_cast<void*>(buf), len,
            static_cast<void*>(from), fromlen ? *fromlen : -1);
        return FailWith(WSAEFAULT);
    }
    int fd = static_cast<int>(s);
    sockaddr_storage address {};
    socklen_t addressLength = sizeof address;
    ssize_t length;
    bool truncated;
    if (info.kind == SocketKind::DatagramIcmp) {
        length = ReceiveWithHeader(s, buf, static_cast<size_t>(len), flags, reinterpret_cast<sockaddr_in*>(&address));
        addressLength = sizeof(sockaddr_in);
        // The datagram was truncated when its full length exceeds the caller's buffer.
        truncated = length > len;
    } else {
        iovec iov { buf, static_cast<size_t>(len) };
        msghdr msg {};
        msg.msg_name = &address;
        msg.msg_namelen = addressLength;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        length = recvmsg(fd, &msg, flags);
        addressLength = msg.msg_namelen;
        // The host sets MSG_TRUNC when the datagram was larger than the buffer; the part that fit
        // is still in buf.
        truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    }
    if (length < 0)
        return FailWithErrno();
    if (from) {
        // Copies as much of the address as the caller has room for, while *fromlen receives the
        // full length.
        size_t copy = static_cast<size_t>(*fromlen) < addressLength ? static_cast<size_t>(*fromlen) : addressLength;
        memcpy(from, &address, copy);
        *fromlen = static_cast<int>(addressLength);
    }
    // The truncated data stays in buf while the call reports SOCKET_ERROR with WSAEMSGSIZE.
    if (truncated)
        return FailWith(WSAEMSGSIZE);
    return static_cast<int>(length);
}

// The first argument is ignored; every set is scanned up to FD_SETSIZE.
int WINAPI torvane_select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout)
{
    if (!Started())
        return SOCKET_ERROR;
    if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) {
        TORVANE_WARN(
            "time-out %ld s %ld us refused", static_cast<long>(timeout->tv_sec), static_cast<long>(timeout->tv_usec));
        return FailWith(WSAEINVAL);
    }
    fd_set* sets[3] = { readfds, writefds, exceptfds };
    const short events[3] = { POLLIN, POLLOUT, POLLPRI };
    std::vector<pollfd> polls;
    std::vector<int> setOf;
    {
        WinsockState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        for (int i = 0; i < 3; ++i) {
            if (!sets[i])
                continue;
            for (int fd = 0; fd < FD_SETSIZE; ++fd) {
                if (!FD_ISSET(fd, sets[i]))
                    continue;
                // One unknown descriptor in any set fails the whole call before anything waits.
                if (state.sockets.find(fd) == state.sockets.end()) {
                    TORVANE_WARN("descriptor %d is no socket", fd);
                    return FailWith(WSAENOTSOCK);
                }
                // A descriptor named in two sets gets two poll entries, and setOf records which
                // set each entry came from.
                polls.push_back(pollfd { fd, events[i], 0 });
                setOf.push_back(i);
            }
        }
    }
    // Calling select with every set empty or null fails instead of just waiting.
    if (polls.empty()) {
        TORVANE_WARN("no socket to wait for");
        return FailWith(WSAEINVAL);
    }

    int64_t deadline = 0;
    // Microseconds are rounded up: tv_usec 1500 waits 2 ms, so a non-zero time-out is never
    // shortened to 0.
    if (timeout)
        deadline = MonotonicMilliseconds() + static_cast<int64_t>(timeout->tv_sec) * 1000
            + (static_cast<int64_t>(timeout->tv_usec) + 999) / 1000;
    int ready;
    for (;;) {
        int wait = -1;
        if (timeout) {
            int64_t left = deadline - MonotonicMilliseconds();
            // The remaining time is recomputed after each EINTR, so restarts do not stretch the
            // total wait; without a time-out, -1 waits indefinitely.
            wait = left <= 0 ? 0 : (left > INT32_MAX ? INT32_MAX : static_cast<int>(left));
        }
        ready = poll(polls.data(), polls.size(), wait);
        if (ready >= 0 || errno != EINTR)
            break;
    }
    if (ready < 0)
        return FailWithErrno();

    // The sets are cleared and refilled with only the ready descriptors; a descriptor ready in two
    // sets counts twice.
    for (fd_set* set : sets)
        if (set)
            FD_ZERO(set);
    int count = 0;
    for (size_t i = 0; i < polls.size(); ++i) {
        short got = polls[i].revents;
        bool hit;
        switch (setOf[i]) {
        // Hang-ups and errors also count as readable, so a later receive reports the end or the
        // error instead of blocking.
        case 0: hit = got & (POLLIN | POLLHUP | POLLERR); break;
        case 1: hit = got & POLLOUT; break;
        default: hit = got & (POLLPRI | POLLERR); break;
        }
        if (hit) {
            FD_SET(polls[i].fd, sets[setOf[i]]);
            ++count;
        }
    }
    return count;
}

struct hostent* WINAPI torvane_gethostbyname(const char* name)
{
    if (!Started())
        return nullptr;
    std::string wanted;
    if (name && *name) {
        wanted = name;
    } else {
        // No name: the local host, as Windows answers it.
        char local[256];
        if (gethostname(local, sizeof local) != 0) {
            FailWithErrno();
            return nullptr;
        }
        // gethostname may truncate the name without a terminator, so one is forced.
        local[sizeof local - 1] = '\0';
        wanted = local;
    }
    // Reused on each call from this thread, overwriting the previous result.
    thread_local HostStorage storage;
    storage.addresses.clear();
    in_addr numeric;
    addrinfo* results = nullptr;
    if (inet_pton(AF_INET, wanted.c_str(), &numeric) == 1) {
        // A dotted address names itself: no look-up.
        storage.name = wanted;
        storage.addresses.push_back(numeric);
    } else {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        // The stream hint keeps getaddrinfo from returning one entry per socket type for each
        // address.
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        int code = getaddrinfo(wanted.c_str(), nullptr, &hints, &results);
        if (code != 0) {
            FailWith(WsaErrorFromLookup(code));
            return nullptr;
        }
        storage.name = results->ai_canonname ? results->ai_canonname : wanted;
        // At most 35 distinct addresses are kept, in the order returned, with duplicates dropped.
        for (addrinfo* r = results; r && storage.addresses.size() < 35; r = r->ai_next) {
            in_addr address = reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr;
            bool seen = false;
            for (const in_addr& known : storage.addresses)
                seen = seen || known.s_addr == address.s_addr;
            if (!seen)
                storage.addresses.push_back(address);
        }
        freeaddrinfo(results);
    }
    storage.addressList.clear();
    // Pointers are taken only after addresses is complete, since pushing onto it could move its
    // elements; the list ends with a null pointer.
    for (in_addr& address : storage.addresses)
        storage.addressList.push_back(reinterpret_cast<char*>(&address));
    storage.addressList.push_back(nullptr);
    storage.entry.h_name = &storage.name[0];
    storage.entry.h_aliases = storage.aliases;
    storage.entry.h_addrtype = AF_INET;
    storage.entry.h_length = 4;
    storage.entry.h_addr_list = storage.addressList.data();
    return &storage.entry;
}

char* WINAPI torvane_inet_ntoa(struct in_addr in)
{
    thread_local char text[16];
    unsigned char bytes[4];
    // s_addr is in network order, so bytes[0] is the first number printed.
    memcpy(bytes, &in.s_addr, 4);
    snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

int TvWinsockStartupCount(void)
{
    WinsockState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.startups;
}

int TvWinsockSocketCount(void)
{
    WinsockState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return static_cast<int>(state.sockets.size());
}

} // extern "C"

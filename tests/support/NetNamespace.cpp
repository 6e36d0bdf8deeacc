/*
 * Runs test code in a network namespace of its own and fakes ICMP echo traffic on its loopback.
 * RunInNetworkNamespace starts a fresh thread, moves only that thread into a new namespace, brings
 * its loopback up, applies the chosen sysctl writes and capability drop, then runs the body and
 * joins before reporting. For ping tests, OpenIcmpWatcher gives a raw socket, WaitForEchoRequest
 * strips the IP header and keeps the first echo request, and EchoReplyTo turns it into a reply.
 * SendIcmpFrom then sends a message from a chosen 127.x.y.z source.
 */
#include "NetNamespace.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace nettest
{

namespace
{

// Used for /proc/sys settings; a short write counts as failure, as there is one write call and no
// retry.
bool WriteFile(const char* path, const char* text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t length = strlen(text);
    bool ok = write(fd, text, length) == static_cast<ssize_t>(length);
    close(fd);
    return ok;
}

// A new namespace's loopback starts down. The flags are read first so that setting IFF_UP keeps
// the others.
bool LoopbackUp()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return ok;
}

// Capabilities belong to each thread: only the calling thread loses it.
bool DropRawCapability()
{
    // Version 3 uses two 32-bit data words, so a capability number picks word cap/32 and bit
    // cap%32; the inheritable set is left as it was.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2];
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    data[CAP_NET_RAW / 32].permitted &= ~(1u << (CAP_NET_RAW % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// Ones' complement sum of big-endian 16-bit words, with an odd last byte padded by a zero low byte
// and carries folded back in. For example, 08 00 00 00 sums to 0x0800 and returns 0xF7FF.
uint16_t Checksum(const unsigned char* data, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (length % 2)
        sum += static_cast<uint32_t>(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

} // namespace

bool RunInNetworkNamespace(const NamespaceOptions& options, const std::function<void()>& body, std::string* why)
{
    std::string failure;
    // unshare moves only the calling thread, so it runs on a new thread and leaves the caller's
    // namespace unchanged. failure is captured by reference and read only after join.
    std::thread worker([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            failure = std::string("cannot create a network namespace: ") + strerror(errno);
            return;
        }
        if (!LoopbackUp()) {
            failure = std::string("cannot bring loopback up in the namespace: ") + strerror(errno);
            return;
        }
        if (options.ignoreEchoRequests && !WriteFile("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")) {
            failure = "cannot set net.ipv4.icmp_echo_ignore_all in the namespace";
            return;
        }
        if (options.allowPingSockets && !WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647")) {
            failure = "cannot set net.ipv4.ping_group_range in the namespace";
            return;
        }
        if (options.dropRawCapability && !DropRawCapability()) {
            failure = "cannot drop CAP_NET_RAW";
            return;
        }
        body();
    });
    worker.join();
    if (!failure.empty()) {
        if (why)
            *why = failure;
        return false;
    }
    return true;
}

int OpenIcmpWatcher()
{
    return socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
}

bool WaitForEchoRequest(int watcher, int timeoutMs, std::vector<unsigned char>* request)
{
    // ICMP datagrams that are not echo requests are skipped. Each skip starts a new poll with the
    // full timeoutMs, so the total wait can be longer than that.
    for (;;) {
        pollfd p { watcher, POLLIN, 0 };
        if (poll(&p, 1, timeoutMs) != 1)
            return false;
        unsigned char datagram[2048];
        ssize_t n = recv(watcher, datagram, sizeof datagram, 0);
        if (n < 0)
            return false;
        // Raw IPv4 sockets deliver the IP header. Its low nibble counts 32-bit words, so 0x45
        // gives a 20-byte header before the ICMP type byte.
        size_t headerLength = static_cast<size_t>(datagram[0] & 0x0F) * 4;
        if (static_cast<size_t>(n) > headerLength && datagram[headerLength] == 8) {
            request->assign(datagram + headerLength, datagram + n);
            return true;
        }
    }
}

bool SendEchoReplyFrom(const std::string& source, const std::vector<unsigned char>& request)
{
    return SendIcmpFrom(source, EchoReplyTo(request));
}

std::vector<unsigned char> EchoReplyTo(const std::vector<unsigned char>& request)
{
    // Code, identifier, sequence and payload stay as in the request. A message shorter than the
    // 4-byte ICMP header comes back unchanged.
    std::vector<unsigned char> reply = request;
    if (reply.size() < 4)
        return reply;
    reply[0] = 0; // echo reply
    SetIcmpChecksum(&reply);
    return reply;
}

void SetIcmpChecksum(std::vector<unsigned char>* message)
{
    if (message->size() < 4)
        return;
    (*message)[2] = (*message)[3] = 0;
    // The checksum field was zeroed just above, because the sum must cover the message with that
    // field at zero.
    uint16_t sum = Checksum(message->data(), message->size());
    (*message)[2] = static_cast<unsigned char>(sum >> 8);
    (*message)[3] = static_cast<unsigned char>(sum);
}

bool SendIcmpFrom(const std::string& source, const std::vector<unsigned char>& message)
{
    int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    // Binding fixes the source address. Without IP_HDRINCL the kernel builds the IP header, and
    // the ICMP bytes go out as given.
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0
        && sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target)
            == static_cast<ssize_t>(message.size());
    close(fd);
    return ok;
}

void CloseWatcher(int watcher)
{
    // Accepts the -1 a failed OpenIcmpWatcher returns.
    if (watcher >= 0)
        close(watcher);
}

} // namespace nettest

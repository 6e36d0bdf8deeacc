// Private networks for tests: a thread of its own in a new network namespace
// (only a loopback interface, nothing reachable outside), and a raw ICMP
// helper that sees and answers traffic on it. Written against the host's
// sockets, not the platform's, so it includes no Torvane header.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace nettest
{

struct NamespaceOptions {
    bool ignoreEchoRequests = false; // net.ipv4.icmp_echo_ignore_all = 1
    bool allowPingSockets = false; // net.ipv4.ping_group_range admits every group
    bool dropRawCapability = false; // the thread loses CAP_NET_RAW
};

// Runs body on a new thread inside a new network namespace whose loopback is
// up; threads that body starts share the namespace. Returns false, with the
// reason in *why, when the namespace cannot be set up (body does not run).
bool RunInNetworkNamespace(const NamespaceOptions& options, const std::function<void()>& body, std::string* why);

// Opens a raw ICMP socket that sees every ICMP datagram (echo requests too);
// -1 on failure.
int OpenIcmpWatcher();
// Waits up to timeoutMs for an echo request; copies its ICMP part (without
// IP header) into *request. False on time-out or error.
bool WaitForEchoRequest(int watcher, int timeoutMs, std::vector<unsigned char>* request);
// Sends an echo reply to the request from the given loopback source address
// (127.x.y.z) to 127.0.0.1.
bool SendEchoReplyFrom(const std::string& source, const std::vector<unsigned char>& request);
void CloseWatcher(int watcher);

// The ICMP part of a well-formed echo reply to the request (checksum set).
std::vector<unsigned char> EchoReplyTo(const std::vector<unsigned char>& request);
// Puts the Internet checksum of the whole ICMP message into its bytes 2 and 3.
void SetIcmpChecksum(std::vector<unsigned char>* message);
// Sends an ICMP message exactly as given (its checksum is not touched) from
// the given loopback source address (127.x.y.z) to 127.0.0.1.
bool SendIcmpFrom(const std::string& source, const std::vector<unsigned char>& message);

} // namespace nettest

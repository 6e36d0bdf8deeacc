// The built-in "NetApi32.dll": NetBIOS's adapter enumeration, reset and
// local adapter status, answered from the host's network interfaces.
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include <torvane/platform/extension.h>

#include "shared/Module.h"
#include "shared/Trace.h"

// Answers the Netbios entry point for three commands (enumerating adapters, resetting one and
// reading a local adapter's status) from a list of 6-byte hardware addresses. Adapters builds that
// list for each command. While TvSetFakeAdapters has installed a fake set, that set replaces the
// host's view; otherwise HostAdapters reads the host's interfaces and the list is capped at
// MAX_LANA + 1 entries. A lana number is just an index into the current list, so every command
// checks it against the list's size at that moment. Asynchronous requests complete at once and
// then call the post routine or set the event, and a static registration object publishes Netbios
// as the module's export during static initialization.
TORVANE_TRACE_CHANNEL(netbios);

namespace torvane::platform
{

namespace
{

using Address = std::array<BYTE, 6>;

// Override state for the adapter list; the mutex guards both fields, and active decides whether
// addresses is used, even when it is empty.
struct FakeAdapters {
    std::mutex mutex;
    bool active = false;
    std::vector<Address> addresses;
};

FakeAdapters& Fakes()
{
    // Allocated once and never deleted, so it is still usable by code that runs during static
    // destruction.
    static FakeAdapters* fakes = new FakeAdapters;
    return *fakes;
}

// The host's interfaces with a 6-byte hardware address other than all
// zeros, loopback excluded, in the order of their interface index (which
// stays put while the machine runs).
std::vector<Address> HostAdapters()
{
    // Each address is paired with its interface index so the list can be de-duplicated and ordered
    // by index.
    std::vector<std::pair<int, Address>> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        TORVANE_ERR("no interfaces: %s", strerror(errno));
        return {};
    }
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Only link-layer (AF_PACKET) entries carry the hardware address; entries without an
        // address and the loopback interface are skipped.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen != 6)
            continue;
        Address address;
        memcpy(address.data(), link->sll_addr, 6);
        if (std::all_of(address.begin(), address.end(), [](BYTE b) { return b == 0; }))
            continue;
        // Keeps only the first entry seen for each interface index, should the list name an index
        // more than once.
        bool seen = std::any_of(found.begin(), found.end(),
            [&](const std::pair<int, Address>& known) { return known.first == link->sll_ifindex; });
        if (!seen)
            found.emplace_back(link->sll_ifindex, address);
    }
    freeifaddrs(list);
    std::sort(found.begin(), found.end(),
        [](const std::pair<int, Address>& a, const std::pair<int, Address>& b) { return a.first < b.first; });
    std::vector<Address> addresses;
    for (const auto& entry : found)
        addresses.push_back(entry.second);
    return addresses;
}

std::vector<Address> Adapters()
{
    FakeAdapters& fakes = Fakes();
    {
        std::lock_guard<std::mutex> lock(fakes.mutex);
        // An active fake set is returned even when empty, which makes every lana number out of
        // range; it needs no cap here because TvSetFakeAdapters already keeps at most MAX_LANA + 1
        // entries.
        if (fakes.active)
            return fakes.addresses;
    }
    std::vector<Address> addresses = HostAdapters();
    // Lana numbers run from 0 to MAX_LANA, so extra interfaces are dropped; the sort keeps the
    // lowest interface indexes.
    if (addresses.size() > MAX_LANA + 1) {
        TORVANE_TRACE("%zu interfaces, the first %d kept", addresses.size(), MAX_LANA + 1);
        addresses.resize(MAX_LANA + 1);
    }
    return addresses;
}

UCHAR Enumerate(PNCB ncb)
{
    std::vector<Address> adapters = Adapters();
    // The buffer needs one count byte plus one byte per adapter: three adapters need ncb_length of
    // at least 4 and receive 3, 0, 1, 2.
    if (!ncb->ncb_buffer || ncb->ncb_length < 1 + adapters.size())
        return NRC_BUFLEN;
    ncb->ncb_buffer[0] = static_cast<UCHAR>(adapters.size());
    for (size_t i = 0; i < adapters.size(); ++i)
        ncb->ncb_buffer[1 + i] = static_cast<UCHAR>(i);
    return NRC_GOODRET;
}

UCHAR Reset(PNCB ncb)
{
    // Reset does nothing but check that the lana number names a current adapter.
    return ncb->ncb_lana_num < Adapters().size() ? NRC_GOODRET : NRC_BRIDGE;
}

UCHAR AdapterStatus(PNCB ncb)
{
    std::vector<Address> adapters = Adapters();
    if (ncb->ncb_lana_num >= adapters.size())
        return NRC_BRIDGE;
    // Only the local adapter ("*") can be asked: no other NetBIOS station is
    // reachable, so a remote query goes unanswered.
    if (ncb->ncb_callname[0] != '*') {
        TORVANE_FIXME("status of a remote station: no answer");
        return NRC_CMDTMO;
    }
    // The buffer is checked only after the lana and the call name, so those errors take
    // precedence.
    if (!ncb->ncb_buffer || ncb->ncb_length < sizeof(ADAPTER_STATUS))
        return NRC_BUFLEN;
    ADAPTER_STATUS status;
    memset(&status, 0, sizeof status);
    memcpy(status.adapter_address, adapters[ncb->ncb_lana_num].data(), 6);
    status.rev_major = 3; // NetBIOS 3.0
    status.adapter_type = 0xFE; // Ethernet
    status.name_count = 0; // this host registers no NetBIOS names
    memcpy(ncb->ncb_buffer, &status, sizeof status);
    // ncb_length is rewritten to the number of bytes actually filled in.
    ncb->ncb_length = sizeof status;
    return NRC_GOODRET;
}

const BuiltinExport kNetApi32Exports[] = {
    { "Netbios", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&Netbios)) },
};

struct NetApi32Registration {
    // The count of 1 must match the number of entries in kNetApi32Exports.
    NetApi32Registration() { RegisterBuiltinModule("NetApi32.dll", kNetApi32Exports, 1); }
} g_netApi32Registration;

} // namespace

} // namespace torvane::platform

using namespace torvane::platform;

extern "C" {

UCHAR APIENTRY Netbios(PNCB pncb)
{
    // A null NCB gets NRC_BUFLEN and nothing is written.
    if (!pncb)
        return NRC_BUFLEN;
    bool async = (pncb->ncb_command & ASYNCH) != 0;
    // This request is refused before any command runs, and its return code is also stored in the
    // NCB.
    if (async && pncb->ncb_post && pncb->ncb_event) {
        TORVANE_WARN("both a post routine and an event refused");
        pncb->ncb_retcode = NRC_ILLCMD;
        return NRC_ILLCMD;
    }
    UCHAR result;
    // The ASYNCH bit is masked off so the synchronous and asynchronous forms dispatch to the same
    // handler.
    switch (pncb->ncb_command & ~ASYNCH) {
    case NCBENUM: result = Enumerate(pncb); break;
    case NCBRESET: result = Reset(pncb); break;
    case NCBASTAT: result = AdapterStatus(pncb); break;
    default:
        TORVANE_FIXME("command %#x not supported", static_cast<unsigned>(pncb->ncb_command));
        result = NRC_ILLCMD;
        break;
    }
    // For asynchronous calls these fields carry the real outcome, because the call itself then
    // returns NRC_GOODRET, which only means the request was accepted.
    pncb->ncb_retcode = result;
    pncb->ncb_cmd_cplt = result;
    if (!async)
        return result;
    // The command has already finished, so the post routine runs on the calling thread before
    // Netbios returns.
    if (pncb->ncb_post)
        pncb->ncb_post(pncb);
    else if (pncb->ncb_event)
        SetEvent(pncb->ncb_event);
    return NRC_GOODRET;
}

// A negative nCount switches back to the host's interfaces; zero or more installs exactly that
// many addresses (at most MAX_LANA + 1), read 6 bytes apart from pAddresses, so nCount 2 reads
// bytes 0 to 5 and 6 to 11.
void TvSetFakeAdapters(const BYTE* pAddresses, int nCount)
{
    FakeAdapters& fakes = Fakes();
    std::lock_guard<std::mutex> lock(fakes.mutex);
    fakes.active = nCount >= 0;
    fakes.addresses.clear();
    for (int i = 0; i < nCount && i <= MAX_LANA; ++i) {
        Address address;
        memcpy(address.data(), pAddresses + 6 * i, 6);
        fakes.addresses.push_back(address);
    }
}

} // extern "C"

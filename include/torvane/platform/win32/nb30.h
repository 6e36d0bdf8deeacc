// NetBIOS 3.0 control blocks and the records of the commands the platform's
// built-in "NetApi32.dll" answers: NCBENUM (the LAN adapter numbers),
// NCBRESET and NCBASTAT (the local adapter's status, "*" as the call name).
//
// The adapters are the host's network interfaces that have a 6-byte hardware
// address, loopback excluded, in the order of their interface index; adapter
// number i is the i-th of them. TvSetFakeAdapters (extension API) replaces
// the list for tests.
#pragma once

#include <torvane/platform/win32/types.h>

typedef UCHAR* PUCHAR;

#define NCBNAMSZ 16
#define MAX_LANA 254

typedef struct _NCB {
    UCHAR ncb_command;
    UCHAR ncb_retcode;
    UCHAR ncb_lsn;
    UCHAR ncb_num;
    PUCHAR ncb_buffer;
    WORD ncb_length;
    UCHAR ncb_callname[NCBNAMSZ];
    UCHAR ncb_name[NCBNAMSZ];
    UCHAR ncb_rto;
    UCHAR ncb_sto;
    void(CALLBACK* ncb_post)(struct _NCB*);
    UCHAR ncb_lana_num;
    UCHAR ncb_cmd_cplt;
#if UINTPTR_MAX > 0xFFFFFFFFu
    UCHAR ncb_reserve[18];
#else
    UCHAR ncb_reserve[10];
#endif
    HANDLE ncb_event;
} NCB, *PNCB;

typedef struct _ADAPTER_STATUS {
    UCHAR adapter_address[6];
    UCHAR rev_major;
    UCHAR reserved0;
    UCHAR adapter_type;
    UCHAR rev_minor;
    WORD duration;
    WORD frmr_recv;
    WORD frmr_xmit;
    WORD iframe_recv_err;
    WORD xmit_aborts;
    DWORD xmit_success;
    DWORD recv_success;
    WORD iframe_xmit_err;
    WORD recv_buff_unavail;
    WORD t1_timeouts;
    WORD ti_timeouts;
    DWORD reserved1;
    WORD free_ncbs;
    WORD max_cfg_ncbs;
    WORD max_ncbs;
    WORD xmit_buf_unavail;
    WORD max_dgram_size;
    WORD pending_sess;
    WORD max_cfg_sess;
    WORD max_sess;
    WORD max_sess_pkt_size;
    WORD name_count;
} ADAPTER_STATUS, *PADAPTER_STATUS;

typedef struct _NAME_BUFFER {
    UCHAR name[NCBNAMSZ];
    UCHAR name_num;
    UCHAR name_flags;
} NAME_BUFFER, *PNAME_BUFFER;

typedef struct _LANA_ENUM {
    UCHAR length;
    UCHAR lana[MAX_LANA + 1];
} LANA_ENUM, *PLANA_ENUM;

// Commands
#define NCBRESET 0x32
#define NCBASTAT 0x33
#define NCBENUM 0x37
#define ASYNCH 0x80

// Return codes
#define NRC_GOODRET 0x00
#define NRC_BUFLEN 0x01
#define NRC_ILLCMD 0x03
#define NRC_CMDTMO 0x05
#define NRC_INCOMP 0x06
#define NRC_BRIDGE 0x23
#define NRC_ENVNOTDEF 0x34
#define NRC_PENDING 0xff

extern "C" {

// Runs one command; the result is also stored in ncb_retcode. A command with
// ASYNCH completes at once: ncb_cmd_cplt holds its result, ncb_post is called
// or ncb_event signalled, and the call itself returns NRC_GOODRET.
TORVANE_PLATFORM_API UCHAR APIENTRY Netbios(PNCB pncb);

} // extern "C"

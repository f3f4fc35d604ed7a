// DdeQueryConvInfo: whether a conversation's partner is still there is read
// from its socket at the moment of the call, without waiting, so that a server
// busy inside a callback can tell that its client has gone.
#include <poll.h>

#include "DdeRegistry.h"

using namespace platform::dde;

UINT DdeQueryConvInfo(HCONV hConv, DWORD idTransaction, PCONVINFO pConvInfo) {
    auto conversation = DdeRegistry::Get().FindConversation(hConv);
    if (!conversation || pConvInfo == nullptr || pConvInfo->cb < sizeof(CONVINFO) || idTransaction != QID_SYNC)
        return 0;
    CONVINFO info{};
    info.cb = sizeof info;
    info.hszServiceReq = conversation->service;
    info.hszTopic = conversation->topic;
    if (!conversation->server) info.wStatus |= ST_CLIENT;
    if (conversation->fd >= 0) {
        pollfd probe{conversation->fd, POLLIN | POLLRDHUP, 0};
        const bool hungUp = ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
        if (!hungUp) info.wStatus |= ST_CONNECTED;
    }
    *pConvInfo = info;
    return sizeof info;
}

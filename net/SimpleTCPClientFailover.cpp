// SPDX-License-Identifier: MIT
// Failover: a failed attempt goes on at once to the next endpoint of the
// round (Host and Port, then FailoverHosts' entries in order); only the
// failure of the round's last endpoint reaches the retry schedule, so a round
// counts as one failure for its waits and for the give-up.

#include <kestrune/net/SimpleTCPClient.h>

#include "net/ClientTrace.h"
#include "net/EndpointList.h"

namespace kestrune {

Endpoint TSimpleTCPClient::CurrentEndpoint() const {
    if (FEndpointIndex > 0) {
        const std::vector<Endpoint> further = ParseEndpointList(FFailoverHosts, FAddressFamily, Port());
        if (FEndpointIndex <= further.size()) {
            return further[FEndpointIndex - 1];
        }
    }
    return {Host(), FAddressFamily == afUnix ? std::uint16_t{0} : Port(), true};
}

std::string TSimpleTCPClient::CurrentHost() const {
    return EndpointText(CurrentEndpoint(), FAddressFamily);
}

// Called for a failed attempt after its disconnection: whether an endpoint
// of the round is left, which then comes after the failure's OnError.
bool TSimpleTCPClient::PlanFailover() {
    const std::size_t further = ParseEndpointList(FFailoverHosts, FAddressFamily, Port()).size();
    FFailoverPlanned = FEndpointIndex < further;
    return FFailoverPlanned;
}

// After the failure's OnError: the next endpoint, announced by OnReconnecting
// with no wait. A handler that writes Connected (True, or True and then
// False) has taken the next step itself.
void TSimpleTCPClient::FailOver() {
    if (!FFailoverPlanned || ConnectionWanted() || IsDestroying()) {
        FFailoverPlanned = false;
        return;
    }
    ++FEndpointIndex;
    Trace([this] { return trace::FailingOver(CurrentHost()); });
    const Lifetime::Watch self = WatchLifetime();
    Raise(OnReconnecting, this, FFailedSinceEstablished + 1, 0);
    if (self.Ended() || !std::exchange(FFailoverPlanned, false)) {
        return;
    }
    FFailingOver = true;
    SetConnected(true);
}

}  // namespace kestrune

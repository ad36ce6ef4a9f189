// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The NetworkTCP components: the timer and window component base, the socket
/// component base, and the simple TCP client with its statistics.

#include <kestrune/net/ClientStatistics.h>
#include <kestrune/net/CustomSocket1.h>
#include <kestrune/net/KestruneTimerComponent.h>
#include <kestrune/net/SimpleTCPClient.h>
#include <kestrune/net/SocketErrorText.h>
#include <kestrune/net/Timer.h>

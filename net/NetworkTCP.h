// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The NetworkTCP components: the timer and window component base, the socket
/// component base, and the simple TCP client.

#include "net/CustomSocket1.h"
#include "net/KestruneTimerComponent.h"
#include "net/SimpleTCPClient.h"
#include "net/SocketErrorText.h"

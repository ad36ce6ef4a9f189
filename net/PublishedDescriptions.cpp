// SPDX-License-Identifier: MIT
// The descriptions of the network components, instantiated here once for the
// library and its programs: their headers declare these instantiations
// extern, so no program builds a description of its own.
#include <kestrune/net/CustomSocket1.h>
#include <kestrune/net/KestruneTimerComponent.h>
#include <kestrune/net/SimpleTCPClient.h>
#include <kestrune/net/Timer.h>

namespace kestrune {

template const ClassInfo& Published<TKestruneTimerComponent, TComponent>::StaticClassInfo();
template const ClassInfo& Published<TCustomSocket1, TKestruneTimerComponent>::StaticClassInfo();
template const ClassInfo& Published<TSimpleTCPClient, TCustomSocket1>::StaticClassInfo();
template const ClassInfo& Published<TTimer, TKestruneTimerComponent>::StaticClassInfo();

}  // namespace kestrune

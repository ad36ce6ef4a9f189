// SPDX-License-Identifier: MIT
#pragma once
// The proxy's password for the console client, which never takes it from the
// command line (where `ps` shows it to every user).

#include <string>

namespace kestrune {

// The environment variable that holds the password.
inline constexpr const char* ProxyPasswordVariable = "KESTRUNE_PROXY_PASSWORD";

// From ProxyPasswordVariable, or else asked for on the controlling terminal
// with its echo off; empty when neither has one.
std::string ReadProxyPassword(const std::string& user);

}  // namespace kestrune

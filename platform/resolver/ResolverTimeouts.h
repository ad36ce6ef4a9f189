// SPDX-License-Identifier: MIT
#pragma once
// How long the system resolver waits for its name servers before it gives a
// name up, read as glibc reads it: "options timeout:n attempts:n" in
// resolv.conf, then the same words in RES_OPTIONS, which win. Without either
// a try waits 5 s and each server is asked twice (resolv.conf(5)).
//
// c-ares cannot be left to read these itself: 1.18 (Debian 12) takes only
// "retrans:" and "retry:", and doubles the wait after each round of tries,
// so a silent server holds a look-up 75 s instead of the system's 10 s.

#include <chrono>
#include <string>

namespace kestrune {

struct ResolverTimeouts {
    std::chrono::milliseconds perTry{5000};
    int attempts = 2;  // tries of each server
    int servers = 1;   // name servers the file lists, at most 3 as glibc uses

    // The longest a look-up that gets no answer may take, as glibc takes it:
    // every server tried `attempts` times, each try waiting `perTry`.
    std::chrono::milliseconds WholeLookup() const { return perTry * attempts * servers; }
};

// `resolvConf` is the file's text; `environment` RES_OPTIONS's value, or null.
ResolverTimeouts ReadResolverTimeouts(const std::string& resolvConf, const char* environment);

}  // namespace kestrune

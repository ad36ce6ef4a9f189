// SPDX-License-Identifier: MIT
// The soak: clients against a flapping loopback peer for a while, every byte
// checked on both sides, then the process's descriptors, windows and timers
// back where they started and its memory flat after the warm-up.
//   kestrune_soak [--seconds N] [--clients N] [--seed N]
// Exits with 0 when everything held, 1 otherwise, 2 on a bad command line.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include "platform/messages/TimerLimit.h"
#include "platform/messages/WindowTable.h"
#include "tests/soak/FlappingPeer.h"
#include "tests/soak/ProcessFigures.h"
#include "tests/soak/SoakClient.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/OpenDescriptors.h"

#if defined(__SANITIZE_ADDRESS__)
// Runs a set of clients against a FlappingPeer in one process and judges the run in two steps. A
// timer on a message window drives the clients from the main thread: each tick pumps them all, now
// and then swaps one for a new one, and samples memory and descriptors. Peer and clients live in
// an inner block, so that they are gone before the final counts are compared with the baseline
// taken ahead of it. Wrong or missing bytes end the run inside that block; leftover handles and
// memory growth are judged after it.
#define KESTRUNE_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__. The test
// sits in an #if of its own because a preprocessor without __has_feature could not parse the call.
#define KESTRUNE_SOAK_ASAN 1
#endif
#endif

using namespace kestrune;
using namespace kestrune::soak;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int seconds = 60;
    int clients = 8;
    std::uint32_t seed = 1;
};

// Takes the arguments in pairs of name and value, so a name at the very end is refused: for
// "--seconds 10 --clients" the first pair is read, then i + 1 equals argc. Text without digits
// reads as 0, which --seconds and --clients turn down. Options that are not given keep their
// defaults.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 == argc) {
            return false;
        }
        const long value = std::strtol(argv[++i], nullptr, 10);
        if (name == "--seconds" && value > 0) {
            options.seconds = static_cast<int>(value);
        } else if (name == "--clients" && value > 0 && value <= 1000) {
            options.clients = static_cast<int>(value);
        } else if (name == "--seed" && value >= 0) {
            options.seed = static_cast<std::uint32_t>(value);
        } else {
            return false;
        }
    }
    return true;
}

// Memory may grow this much after the warm-up (allocator caches, the peer's
// thread stacks); a leak of a few bytes per connection passes it within minutes.
constexpr std::uint64_t kGrowthLimitKiB = 16 * 1024;

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--seconds N] [--clients N] [--seed N]\n", argv[0]);
        return 2;
    }

    // The thread's message queue and the socket layer open their descriptors
    // once, on first use; the baseline is taken with them open.
    {
        const HWND probe = AllocateHWnd([](TMessage&) {});
        SetTimer(probe, 1, 1000);
        DeallocateHWnd(probe);
    }
    const std::size_t descriptorsBefore = kestrune::testing::OpenDescriptorCount();
    const std::size_t windowsBefore = LiveWindowCount();
    const std::size_t timersBefore = LiveTimerCount();

    // Declared ahead of the block because every client, replacements included, is handed this same
    // object; the totals therefore still hold the share of clients that were freed along the way.
    ClientFigures clientFigures;
    std::uint64_t warmKiB = 0;
    std::uint64_t peakKiB = 0;
    std::uint64_t endKiB = 0;
    std::size_t peakDescriptors = 0;
    std::uint64_t replaced = 0;
    bool warmedUp = false;
    {
        FlappingPeer peer(options.seed);
        // One generator serves both the clients' seeds and the choice of the client to replace, so
        // the order of the draws matters: another draw in between changes every later one for the
        // same --seed.
        std::mt19937 random(options.seed);
        std::vector<std::unique_ptr<SoakClient>> clients;
        // The slot decides the kind of client: odd slots pass true for the second argument, and
        // only slot 0 passes true for the last. A replacement is made with its slot's index, so
        // the mix stays the same for the whole run.
        const auto newClient = [&](int index) {
            return std::make_unique<SoakClient>(peer.Port(), index % 2 == 1, static_cast<std::uint32_t>(random()),
                                                clientFigures, index == 0);
        };
        for (int i = 0; i < options.clients; ++i) {
            clients.push_back(newClient(i));
        }

        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + std::chrono::seconds(options.seconds);
        // A fifth of the run, but at least 5 s: 60 s warms up for 12 s, 10 s for 5 s. A run
        // shorter than 5 s normally ends before this point, and its memory growth is then not
        // judged.
        const Clock::time_point warm = start + std::chrono::seconds(std::max(5, options.seconds / 5));
        Clock::time_point nextSample = start;
        Clock::time_point nextReplacement = start + std::chrono::seconds(2);

        // Every millisecond: the clients send what they can; every two seconds
        // one client is freed and a new one takes its place.
        const HWND pump = AllocateHWnd([&](TMessage& message) {
            if (message.Msg != WM_TIMER) {
                return;
            }
            for (auto& client : clients) {
                client->Pump();
            }
            const Clock::time_point now = Clock::now();
            if (now >= nextReplacement) {
                // Counted from now rather than from the previous due time, so a tick that comes
                // late causes one replacement and not a burst of them to catch up.
                nextReplacement = now + std::chrono::seconds(2);
                const auto index = std::uniform_int_distribution<std::size_t>(0, clients.size() - 1)(random);
                // The new client is built before the assignment frees the old one, so for a moment
                // both exist; the descriptor peak can include that overlap only if a sample falls
                // into it, which it does not, as sampling comes afterwards.
                clients[index] = newClient(static_cast<int>(index));
                ++replaced;
            }
            if (now >= nextSample) {
                nextSample = now + std::chrono::seconds(1);
                // Overwritten by each sample, so the figure judged at the end is the last one
                // taken while the clients were still running, not one from after the teardown.
                endKiB = ResidentKiB();
                peakKiB = std::max(peakKiB, endKiB);
                peakDescriptors = std::max(peakDescriptors, kestrune::testing::OpenDescriptorCount());
                // Taken once, from the first sample at or after the warm-up point; later samples
                // are measured against it.
                if (!warmedUp && now >= warm) {
                    warmedUp = true;
                    warmKiB = endKiB;
                }
            }
        });
        SetTimer(pump, 1, 1);
        // The condition itself ends the run on time; the extra 30 s is only a backstop, which is
        // why the result is not looked at.
        testing::RunUntil([&] { return Clock::now() >= end; }, std::chrono::seconds(options.seconds + 30));
        // The window goes first, because its callback refers to the clients. Messages still queued
        // once the clients are freed are then dispatched, before anything is counted.
        DeallocateHWnd(pump);
        clients.clear();
        testing::DrainMessages();

        const PeerFigures& figures = peer.Figures();
        std::printf("soak: %d s, %d clients, seed %u\n", options.seconds, options.clients, options.seed);
        std::printf(
            "  connections %llu (peer accepted %llu): %llu closed in order, %llu reset, %llu slow readers, "
            "%llu given up by the client; listener paused %llu times\n",
            static_cast<unsigned long long>(clientFigures.connections),
            static_cast<unsigned long long>(figures.accepted.load()),
            static_cast<unsigned long long>(figures.graceful.load()),
            static_cast<unsigned long long>(figures.resets.load()),
            static_cast<unsigned long long>(figures.slowReaders.load()),
            static_cast<unsigned long long>(clientFigures.dropped),
            static_cast<unsigned long long>(figures.listenerPauses.load()));
        std::printf(
            "  bytes checked: %llu by the clients, %llu by the peer; mismatches %llu + %llu; "
            "graceful closes complete %llu, incomplete %llu\n",
            static_cast<unsigned long long>(clientFigures.bytesChecked),
            static_cast<unsigned long long>(figures.bytesChecked.load()),
            static_cast<unsigned long long>(clientFigures.mismatches),
            static_cast<unsigned long long>(figures.mismatches.load()),
            static_cast<unsigned long long>(clientFigures.completed),
            static_cast<unsigned long long>(clientFigures.incomplete));
        std::printf("  errors:");
        for (const auto& [code, count] : clientFigures.errors) {
            std::printf(" %d x%llu", code, static_cast<unsigned long long>(count));
        }
        std::printf(
            "\n  client 0 with every retry and send setting: reconnecting %llu, give-ups %llu, send buffer "
            "free %llu\n",
            static_cast<unsigned long long>(clientFigures.reconnecting),
            static_cast<unsigned long long>(clientFigures.giveUps),
            static_cast<unsigned long long>(clientFigures.sendBufferFree));
        std::printf("  clients replaced %llu\n", static_cast<unsigned long long>(replaced));
        // Zero completed closes or zero bytes checked by the peer also fail, so that a run in
        // which nothing was exchanged cannot pass for want of mismatches.
        if (clientFigures.mismatches != 0 || figures.mismatches != 0 || clientFigures.incomplete != 0 ||
            clientFigures.completed == 0 || figures.bytesChecked == 0) {
            std::printf("FAILED: bytes lost, corrupted or never exchanged\n");
            return 1;
        }
    }

    const std::size_t descriptorsAfter = kestrune::testing::OpenDescriptorCount();
    std::printf(
        "  memory: %llu KiB after the warm-up, %llu KiB at the end, peak %llu KiB; descriptors: %zu before, "
        "peak %zu, %zu after; windows %zu/%zu, timers %zu/%zu before/after\n",
        static_cast<unsigned long long>(warmKiB), static_cast<unsigned long long>(endKiB),
        static_cast<unsigned long long>(peakKiB), descriptorsBefore, peakDescriptors, descriptorsAfter, windowsBefore,
        LiveWindowCount(), timersBefore, LiveTimerCount());
    // These must match exactly, without any tolerance: one descriptor, window or timer too many,
    // or too few, fails the run.
    bool held =
        descriptorsAfter == descriptorsBefore && LiveWindowCount() == windowsBefore && LiveTimerCount() == timersBefore;
#ifndef KESTRUNE_SOAK_ASAN
    // The address sanitizer holds freed memory back in its quarantine: its
    // process grows by design, so memory is only watched without it.
    held = held && (!warmedUp || endKiB <= warmKiB + kGrowthLimitKiB);
#endif
    std::printf(held ? "held\n" : "FAILED: descriptors, windows, timers or memory not flat\n");
    return held ? 0 : 1;
}

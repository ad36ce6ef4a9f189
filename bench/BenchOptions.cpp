// SPDX-License-Identifier: MIT
#include "bench/BenchOptions.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace kestrune::bench {

namespace {

// Follows every error message as well as answering --help. The defaults are written out by hand,
// so a changed initializer in BenchOptions must be changed here too.
constexpr const char* Usage =
    "usage: tcp_bench [--volume MIB] [--runs N] [--round-trips N] [--cycles N] [--handshakes N] [--clients N]\n"
    "                 [--only TEXT] [--trip-cpus LIST]\n"
    "  --volume MIB      bytes per bulk-receive measurement, in MiB (default 256)\n"
    "  --runs N          measurements of each throughput figure; the median is shown (default 5)\n"
    "  --round-trips N   64-byte round trips per measurement (default 20000)\n"
    "  --cycles N        connect/close cycles per measurement (default 2000)\n"
    "  --handshakes N    TLS connect/handshake/close cycles per measurement (default 1000)\n"
    "  --clients N       idle connected clients for the memory figure (default 10000)\n"
    "  --only TEXT       only the contenders whose name contains TEXT, or one of its parts separated\n"
    "                    by | (the raw loop always runs); the TLS rows' names start with \"TLS \", so\n"
    "                    --only TLS runs the TLS tables alone\n"
    "  --trip-cpus LIST  round-trip tables, comma-separated: two (the client and the echo thread\n"
    "                    each on a CPU of its own), one (both on CPU 0), any (where the scheduler\n"
    "                    puts them); default two,one\n"
    "Exits with 1 when a row fails its check of the bytes or the echoes.\n";

// The whole text must be one decimal number from 1 to `maximum`. from_chars skips no blanks and
// takes no sign here, so " 5" and "+5" fail; "12k" parses as 12 but stops before the end and is
// refused, and a number too large for 64 bits comes back as an error.
std::optional<std::uint64_t> Positive(std::string_view text, std::uint64_t maximum) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > maximum) {
        return std::nullopt;
    }
    return value;
}

// Takes one name per pass and cuts it off with its comma: "two,any" gives Two with the comma at 3,
// then "any" is left and ends the list. An empty name matches nothing, so "" and "two," are
// refused. Repeated names are kept, in the order given.
std::optional<std::vector<TripCpus>> TripCpusList(std::string_view text) {
    std::vector<TripCpus> list;
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a comma the count is npos, and substr takes all that is left.
        const std::string_view name = text.substr(0, comma);
        if (name == "two") {
            list.push_back(TripCpus::Two);
        } else if (name == "one") {
            list.push_back(TripCpus::One);
        } else if (name == "any") {
            list.push_back(TripCpus::Any);
        } else {
            return std::nullopt;
        }
        if (comma == std::string_view::npos) {
            return list;
        }
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

// Expects the arguments without the program's name, as options each followed by a value. A
// repeated option overrides the earlier one.
std::optional<BenchOptions> ParseBenchOptions(std::span<const char* const> arguments, std::string& message) {
    BenchOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view name = arguments[i];
        if (name == "-h" || name == "--help") {
            message = Usage;
            return std::nullopt;
        }
        // Tested before the name is looked up, so an unknown option in last place ends here too,
        // hence the wording of the message.
        if (i + 1 == arguments.size()) {
            message = "tcp_bench: " + std::string(name) + ": a value is missing or the option is unknown\n" + Usage;
            return std::nullopt;
        }
        // Moves past the value, so it is not read as an option: "--only --help" looks for "--help"
        // in the names.
        const std::string_view text = arguments[++i];
        // Doubles as the success mark: still empty after the branches, it means the value was
        // refused. Options without a number set it to 1.
        std::optional<std::uint64_t> value;
        if (name == "--volume") {
            // The limit is 65536 MiB, which is 2^36 bytes, so the product below cannot overflow.
            if ((value = Positive(text, 64 * 1024))) {
                options.volumeBytes = *value * 1024 * 1024;
            }
        } else if (name == "--runs") {
            if ((value = Positive(text, 1000))) {
                options.runs = static_cast<int>(*value);
            }
        } else if (name == "--round-trips") {
            // Like the other limits of int options, this one is below 2^31, so the cast loses
            // nothing.
            if ((value = Positive(text, 100'000'000))) {
                options.roundTrips = static_cast<int>(*value);
            }
        } else if (name == "--only") {
            options.only = std::string(text);
            value = 1;
        } else if (name == "--trip-cpus") {
            if (auto list = TripCpusList(text)) {
                options.tripCpus = std::move(*list);
                value = 1;
            }
        } else if (name == "--cycles") {
            if ((value = Positive(text, 10'000'000))) {
                options.cycles = static_cast<int>(*value);
            }
        } else if (name == "--handshakes") {
            if ((value = Positive(text, 10'000'000))) {
                options.handshakes = static_cast<int>(*value);
            }
        } else if (name == "--clients") {
            if ((value = Positive(text, 100000))) {
                options.idleClients = static_cast<int>(*value);
            }
        } else {
            message = "tcp_bench: unknown option " + std::string(name) + "\n" + Usage;
            return std::nullopt;
        }
        if (!value) {
            message = "tcp_bench: invalid value for " + std::string(name) + ": " + std::string(text) + "\n" + Usage;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace kestrune::bench

// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/CommandLine.h"

#include <array>
#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

namespace kestrune {

namespace {

// Seconds that still fit the timers' milliseconds.
constexpr std::int32_t LongestSeconds = std::numeric_limits<std::int32_t>::max() / 1000;

// Plain decimal digits only: no sign, no spaces, no trailing text.
template <class Integer>
std::optional<Integer> ParseDecimal(std::string_view text, Integer minimum, Integer maximum) {
    // Refuses empty text and anything like "-1", "+1" or " 1" before it is parsed.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "80x" is caught by `end`; a
    // number too large for 64 bits is caught by `error`.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // Compared in 64 bits before narrowing: 70000 is refused for a port instead of turning into
    // 4464. `minimum` must not be negative, as the cast would make it huge.
    if (value < static_cast<std::uint64_t>(minimum) || value > static_cast<std::uint64_t>(maximum)) {
        return std::nullopt;
    }
    return static_cast<Integer>(value);
}

// Sets `target` from `value`, or says what was wrong with it (empty when nothing).
std::string ParseInto(std::optional<std::int32_t>& target, std::string_view value, std::int32_t minimum,
                      std::int32_t maximum, std::string_view what) {
    // On failure the target is left empty, even if an earlier use of the option had set it.
    // ParseCommandLine then gives up, so the lost value does not matter.
    target = ParseDecimal<std::int32_t>(value, minimum, maximum);
    if (!target) {
        // For "--interval 0" this reads: invalid interval '0': expected 1 to 2147483647.
        return "invalid " + std::string(what) + " '" + std::string(value) + "': expected " + std::to_string(minimum) +
               " to " + std::to_string(maximum);
    }
    return {};
}

// "IDLE,INTVL,CNT", each 1 or more.
std::string ParseKeepAlive(ClientOptions& options, std::string_view value) {
    // Filled apart from the options, so that they change only when all three parts are right.
    ClientOptions::KeepAlive keepAlive;
    std::int32_t* const parts[] = {&keepAlive.idleSeconds, &keepAlive.intervalSeconds, &keepAlive.count};
    std::string_view rest = value;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t comma = rest.find(',');
        // Without a comma `comma` is npos, and substr then takes all that is left.
        const std::string_view part = rest.substr(0, comma);
        const auto parsed = ParseDecimal<std::int32_t>(part, 1, LongestSeconds);
        // The first two parts must be followed by a comma and the last must not. "60,10" fails at
        // i = 1, where the comma is missing; "60,10,5,1" fails at i = 2, where there is one too
        // many.
        if (!parsed || (i < 2) == (comma == std::string_view::npos)) {
            return "invalid keepalive '" + std::string(value) + "': expected IDLE,INTVL,CNT (seconds, seconds, probes)";
        }
        *parts[i] = *parsed;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    options.keepAlive = keepAlive;
    return {};
}

constexpr std::int32_t LargestInt = std::numeric_limits<std::int32_t>::max();

// A file or name given to a --tls-* option, which also turns TLS on.
std::string SetTlsText(CommandLine& commandLine, std::string ClientOptions::Tls::*field, std::string_view value,
                       std::string_view option) {
    // An empty field means that the option was not given, as CheckTlsOptions reads it, so an empty
    // value cannot be stored.
    if (value.empty()) {
        return "empty value for --" + std::string(option);
    }
    // The field is named by a pointer to member, so one function serves all the text options. A
    // repeated option replaces the earlier value.
    commandLine.options.tls.*field = std::string(value);
    commandLine.options.tls.enabled = true;
    return {};
}

// A switch of a --tls-* option, which also turns TLS on.
std::string SetTlsSwitch(CommandLine& commandLine, bool ClientOptions::Tls::*field) {
    // Cannot fail; the empty string is returned so that callers can pass it on like the other
    // setters' results.
    commandLine.options.tls.*field = true;
    commandLine.options.tls.enabled = true;
    return {};
}

// --tls-pin may be given more than once; each adds a key to trust.
std::string AddTlsPin(CommandLine& commandLine, std::string_view value) {
    std::string& pins = commandLine.options.tls.pinnedKeys;
    // A copy, because `pins` refers to the very field that SetTlsText overwrites.
    const std::string previous = pins;
    if (const std::string error = SetTlsText(commandLine, &ClientOptions::Tls::pinnedKeys, value, "tls-pin");
        !error.empty()) {
        return error;
    }
    if (!previous.empty()) {
        // Joined in the order given: a first pin A and a second pin B make "A;B".
        pins = previous + ";" + pins;
    }
    return {};
}

std::string SetTlsMinimum(CommandLine& commandLine, std::string_view value) {
    // Compared as text, so "1.20" or "TLS1.2" is refused.
    if (value != "1.2" && value != "1.3") {
        return "invalid TLS version '" + std::string(value) + "': expected 1.2 or 1.3";
    }
    // Assigned both ways, so that the last --tls-min on the line counts.
    commandLine.options.tls.tls13Only = value == "1.3";
    commandLine.options.tls.enabled = true;
    return {};
}

// Options that only make sense together, checked once all are read.
std::string CheckTlsOptions(const ClientOptions& options) {
    const ClientOptions::Tls& tls = options.tls;
    // The reverse is allowed: a certificate without a key file, since the key may be in the
    // certificate's own file.
    if (!tls.keyFile.empty() && tls.certFile.empty()) {
        return "--tls-key needs --tls-cert";
    }
    // Trust anchors are not consulted when nothing is verified: the pair
    // suggests a check that would not happen.
    if (tls.insecure && !tls.caFile.empty()) {
        return "--tls-ca has no use with --tls-insecure, which checks no certificate";
    }
    // Needs the final state of -N, which may stand after this option on the command line.
    if (tls.allowTruncation && !options.shutdownAtEndOfInput) {
        return "--tls-allow-truncation has no use without -N, after whose close_notify it applies";
    }
    return {};
}

// -x HOST[:PORT]; an IPv6 address takes brackets when a port follows it.
std::string SetProxyAddress(ClientOptions& options, std::string_view value) {
    // Built once at the start because each refusal below gives the same message.
    const std::string wrong = "invalid proxy '" + std::string(value) + "': expected HOST[:PORT], PORT 1 to 65535";
    std::string_view host = value;
    std::optional<std::string_view> port;
    if (value.starts_with('[')) {
        // For "[::1]:1080" the bracket closes at 4: the host is "::1", the rest ":1080" and the
        // port "1080".
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos) {
            return wrong;
        }
        host = value.substr(1, close - 1);
        const std::string_view rest = value.substr(close + 1);
        // Nothing after the bracket means no port; anything else must begin with a colon, so
        // "[::1]1080" is refused.
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return wrong;
            }
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = value.find(':');
               colon == value.rfind(':') && colon != std::string_view::npos) {
        // A bare IPv6 address has several colons, and no port.
        host = value.substr(0, colon);
        // Reached only when the first colon is also the last: "proxy:3128" splits into "proxy" and
        // "3128", while "::1" stays whole as the host.
        port = value.substr(colon + 1);
    }
    std::optional<std::uint16_t> number;
    if (port) {
        // A colon with nothing after it ("proxy:") leaves an empty port, not a missing one, and is
        // refused here.
        number = ParseDecimal<std::uint16_t>(*port, 1, 65535);
        if (!number) {
            return wrong;
        }
    }
    // Catches "", ":1080" and "[]", where a host was never named.
    if (host.empty()) {
        return wrong;
    }
    options.proxy.host = host;
    // 0 records that no port was given. It cannot be mistaken for a real choice, as the parser
    // above accepts 1 and up.
    options.proxy.port = number.value_or(0);
    return {};
}

std::string SetProxyProtocol(ClientOptions& options, std::string_view value) {
    if (value != "5" && value != "connect") {
        return "invalid proxy protocol '" + std::string(value) + "': expected 5 (SOCKS5) or connect (HTTP)";
    }
    // Stored whether or not a proxy is known yet; ParseCommandLine checks the pair after the last
    // option, so -X may come before -x.
    options.proxy.httpConnect = value == "connect";
    return {};
}

// One option of the command line. A new option is one more row of the table
// below: parsing, the help text and the check for a missing value follow it.
struct Option {
    char shortName;              // '\0' when it has none
    std::string_view longName;   // empty when it has none
    std::string_view valueName;  // empty for an option without a value
    std::string_view help;
    // Applies the option; returns what was wrong, or nothing.
    std::string (*apply)(CommandLine& commandLine, std::string_view value);
};

// The order of the rows is the order of the help text. The lambdas capture nothing, so they
// convert to plain function pointers and the table can be constant. Names must be unique: the
// look-ups stop at the first match.
constexpr std::array Options = {
    Option{'N', "", "", "shut down the sending side once standard input ends",
           [](CommandLine& c, std::string_view) {
               c.options.shutdownAtEndOfInput = true;
               return std::string();
           }},
    Option{'q', "", "SECS", "quit SECS seconds after standard input ends",
           [](CommandLine& c, std::string_view value) {
               // The upper bound is 2147483 seconds, since 2147484 would make 2147484000 ms and
               // overflow 32 bits. 0 is accepted here, unlike for -w.
               return ParseInto(c.options.quitAfterInputSeconds, value, 0, LongestSeconds, "quit delay");
           }},
    Option{'v', "verbose", "", "report connection events on standard error;\ntwice, each decision of the client too",
           [](CommandLine& c, std::string_view) {
               // The order matters: `trace` takes the value `verbose` had before this use. The
               // first -v sets only `verbose`, the second finds it set and turns on `trace`. "-vv"
               // works the same way, as each letter is applied in turn.
               c.options.trace = c.options.verbose;
               c.options.verbose = true;
               return std::string();
           }},
    Option{'w', "", "SECS", "give up when no connection is made within SECS seconds",
           [](CommandLine& c, std::string_view value) {
               return ParseInto(c.options.connectTimeoutSeconds, value, 1, LongestSeconds, "timeout");
           }},
    Option{'\0', "retry", "", "repeat failed connection attempts instead of exiting",
           [](CommandLine& c, std::string_view) {
               c.options.retry = true;
               return std::string();
           }},
    Option{'\0', "auto-reconnect", "", "open a new connection at once when one is lost (implies --retry)",
           [](CommandLine& c, std::string_view) {
               c.options.autoReconnect = true;
               // Set here as well, so that later code need not test for both; no option turns it
               // off again.
               c.options.retry = true;
               return std::string();
           }},
    Option{'\0', "interval", "MS", "repeat a failed attempt every MS milliseconds (with --retry)",
           [](CommandLine& c, std::string_view value) {
               return ParseInto(c.options.intervalMs, value, 1, std::numeric_limits<std::int32_t>::max(), "interval");
           }},
    Option{'\0', "max-interval", "MS", "double the retry period after each failure, up to MS",
           [](CommandLine& c, std::string_view value) {
               return ParseInto(c.options.maxIntervalMs, value, 1, LargestInt, "maximum interval");
           }},
    Option{'\0', "jitter", "PCT", "draw each retry period within PCT percent of its value",
           [](CommandLine& c, std::string_view value) {
               // Up to 100 percent, and 0 is a valid way to ask for no variation.
               return ParseInto(c.options.jitterPercent, value, 0, 100, "jitter");
           }},
    Option{'\0', "reconnect-delay", "MS", "wait MS milliseconds before reconnecting after a loss",
           [](CommandLine& c, std::string_view value) {
               return ParseInto(c.options.reconnectDelayMs, value, 0, LargestInt, "reconnect delay");
           }},
    Option{'\0', "max-attempts", "N", "give up after N failed attempts in a row (with --retry)",
           [](CommandLine& c, std::string_view value) {
               return ParseInto(c.options.maxAttempts, value, 1, LargestInt, "attempt count");
           }},
    Option{'\0', "keepalive", "IDLE,INTVL,CNT", "probe an idle connection to find a dead peer",
           [](CommandLine& c, std::string_view value) {
               return ParseKeepAlive(c.options, value);
           }},
    Option{'4', "", "", "use IPv4 addresses only",
           [](CommandLine& c, std::string_view) {
               // -4, -6 and -U write the same field, so the last one on the line decides.
               c.options.family = ClientOptions::Family::IPv4;
               return std::string();
           }},
    Option{'6', "", "", "use IPv6 addresses only",
           [](CommandLine& c, std::string_view) {
               c.options.family = ClientOptions::Family::IPv6;
               return std::string();
           }},
    Option{'U', "", "", "HOST is the path of a Unix domain socket (@NAME: abstract); no PORT",
           [](CommandLine& c, std::string_view) {
               c.options.family = ClientOptions::Family::Unix;
               return std::string();
           }},
    Option{'s', "", "ADDRESS", "send from the local ADDRESS (an IPv4 or IPv6 address)",
           [](CommandLine& c, std::string_view value) {
               if (value.empty()) {
                   // An empty address would look like a missing -s to the check in UnixSocketPath.
                   return std::string("empty value for -s");
               }
               c.options.sourceAddress = std::string(value);
               return std::string();
           }},
    Option{'p', "", "PORT", "send from the local PORT",
           [](CommandLine& c, std::string_view value) {
               return ParseInto(c.options.sourcePort, value, 1, 65535, "source port");
           }},
    Option{'\0', "connect-timeout", "MS", "give each connection attempt MS milliseconds",
           [](CommandLine& c, std::string_view value) {
               return ParseInto(c.options.connectTimeoutMs, value, 1, LargestInt, "connect timeout");
           }},
    Option{'\0', "receive-timeout", "MS", "drop a connection that receives nothing for MS milliseconds",
           [](CommandLine& c, std::string_view value) {
               return ParseInto(c.options.receiveTimeoutMs, value, 1, LargestInt, "receive timeout");
           }},
    Option{'\0', "tls", "", "use TLS: verify the server's certificate chain and name",
           [](CommandLine& c, std::string_view) {
               // Needed only when no other --tls-* option is given, as those turn TLS on
               // themselves.
               c.options.tls.enabled = true;
               return std::string();
           }},
    Option{'\0', "tls-ca", "FILE", "trust the CA certificates in FILE (PEM), not the system's",
           [](CommandLine& c, std::string_view value) {
               return SetTlsText(c, &ClientOptions::Tls::caFile, value, "tls-ca");
           }},
    Option{'\0', "tls-name", "NAME", "send NAME as the server name and match it (default HOST)",
           [](CommandLine& c, std::string_view value) {
               return SetTlsText(c, &ClientOptions::Tls::serverName, value, "tls-name");
           }},
    Option{'\0', "tls-cert", "FILE", "present the client certificate in FILE (PEM)",
           [](CommandLine& c, std::string_view value) {
               return SetTlsText(c, &ClientOptions::Tls::certFile, value, "tls-cert");
           }},
    Option{'\0', "tls-key", "FILE", "the client certificate's private key, if not in its FILE",
           [](CommandLine& c, std::string_view value) {
               return SetTlsText(c, &ClientOptions::Tls::keyFile, value, "tls-key");
           }},
    Option{'\0', "tls-insecure", "",
           "do not check the server's certificate chain or name:\n"
           "anyone in the middle can read and change the traffic",
           [](CommandLine& c, std::string_view) {
               return SetTlsSwitch(c, &ClientOptions::Tls::insecure);
           }},
    Option{'\0', "tls-allow-truncation", "",
           "accept a close without close_notify after -N:\n"
           "the server's reply may then be cut short unseen",
           [](CommandLine& c, std::string_view) {
               return SetTlsSwitch(c, &ClientOptions::Tls::allowTruncation);
           }},
    Option{'\0', "tls-alpn", "LIST", "offer the protocols in LIST by ALPN (\"h2,http/1.1\")",
           [](CommandLine& c, std::string_view value) {
               return SetTlsText(c, &ClientOptions::Tls::alpn, value, "tls-alpn");
           }},
    Option{'\0', "tls-pin", "PIN", "trust only server key PIN (sha256//BASE64); repeatable",
           [](CommandLine& c, std::string_view value) { return AddTlsPin(c, value); }},
    Option{'\0', "tls-key-password-env", "VAR", "read the key's (or PKCS#12) password from $VAR",
           [](CommandLine& c, std::string_view value) {
               return SetTlsText(c, &ClientOptions::Tls::keyPasswordVariable, value, "tls-key-password-env");
           }},
    Option{'\0', "tls-groups", "LIST", "offer only the groups in LIST (\"X25519:P-256\")",
           [](CommandLine& c, std::string_view value) {
               return SetTlsText(c, &ClientOptions::Tls::groups, value, "tls-groups");
           }},
    Option{'\0', "tls-min", "VERSION", "lowest TLS version: 1.2 (default) or 1.3",
           [](CommandLine& c, std::string_view value) { return SetTlsMinimum(c, value); }},
    Option{'x', "", "HOST[:PORT]", "connect through the proxy at HOST (PORT 1080, or 3128 with -X connect)",
           [](CommandLine& c, std::string_view value) { return SetProxyAddress(c.options, value); }},
    Option{'X', "", "5|connect", "the proxy's protocol: SOCKS5 (the default) or HTTP CONNECT",
           [](CommandLine& c, std::string_view value) { return SetProxyProtocol(c.options, value); }},
    Option{'P', "", "USER", "give the proxy USER and a password ($KESTRUNE_PROXY_PASSWORD or asked)",
           [](CommandLine& c, std::string_view value) {
               // Stored before the test, but an empty name makes ParseCommandLine drop all it has
               // read. It could not be told apart from a missing -P.
               c.options.proxy.user = value;
               return value.empty() ? std::string("empty value for -P") : std::string();
           }},
    Option{'\0', "statistics", "", "report the bytes, attempts and connections at exit",
           [](CommandLine& c, std::string_view) {
               c.options.statistics = true;
               return std::string();
           }},
    Option{'h', "help", "", "display this help and exit",
           [](CommandLine& c, std::string_view) {
               // Changing the outcome is the signal: ParseCommandLine looks at it after each
               // option and returns at once.
               c.outcome = CommandLine::Outcome::ShowHelp;
               return std::string();
           }},
    Option{'\0', "version", "", "output version information and exit",
           [](CommandLine& c, std::string_view) {
               c.outcome = CommandLine::Outcome::ShowVersion;
               return std::string();
           }},
};

// nc's options for what this client does not do, each with the reason.
struct Unsupported {
    char shortName;
    std::string_view reason;
};

// Consulted only after FindShort has found nothing, so a letter that gets a row in Options must
// leave this table.
constexpr std::array UnsupportedOptions = {
    Unsupported{'l', "this client only connects to a server, it does not listen"},
    Unsupported{'z', "this client only connects to carry data, it does not scan ports"},
    Unsupported{'u', "this client speaks TCP only"},
};

std::string UnknownShortOption(char name) {
    for (const Unsupported& option : UnsupportedOptions) {
        if (option.shortName == name) {
            // Starting from a std::string makes `+ name` append the letter; added to a plain
            // literal, a char would move the pointer.
            return std::string("option '-") + name + "' is not supported: " + std::string(option.reason);
        }
    }
    return std::string("unknown option '-") + name + "'";
}

// The pointer leads into the constant table, so it stays valid for the whole run.
const Option* FindShort(char name) {
    for (const Option& option : Options) {
        // Rows without a short name hold '\0' and must never match.
        if (option.shortName != '\0' && option.shortName == name) {
            return &option;
        }
    }
    return nullptr;
}

const Option* FindLong(std::string_view name) {
    for (const Option& option : Options) {
        // "--=x" asks for an empty name. Without the first test it would match the row of -N,
        // which has no long name. Names must be written in full; a shortened one is unknown.
        if (!option.longName.empty() && option.longName == name) {
            return &option;
        }
    }
    return nullptr;
}

// The long name is preferred, so a mistake in "-v" is reported under "--verbose".
std::string Spelling(const Option& option) {
    return option.longName.empty() ? std::string("-") + option.shortName : "--" + std::string(option.longName);
}

CommandLine Invalid(std::string error) {
    // Starts from a fresh result: after an error none of the options read so far reach the caller,
    // only the message.
    CommandLine result;
    result.error = std::move(error);
    return result;
}

// With -U the one argument is the socket's path, and there is no port.
CommandLine UnixSocketPath(CommandLine result, const std::vector<std::string_view>& positional) {
    // Checked here and not when -s or -p is read, because -U may follow them.
    if (!result.options.sourceAddress.empty() || result.options.sourcePort) {
        return Invalid("-s and -p have no use with -U: a Unix domain socket has no source address");
    }
    if (positional.empty() || positional[0].empty()) {
        return Invalid("missing PATH");
    }
    // Only the first argument too many is named in the message.
    if (positional.size() > 1) {
        return Invalid("unexpected argument '" + std::string(positional[1]) + "'");
    }
    // The path travels in the field for the host, with a leading '@' left as it was typed.
    result.options.host = positional[0];
    result.outcome = CommandLine::Outcome::Run;
    return result;
}

}  // namespace

// Expects the arguments without the program's name, since the first one is parsed like the rest.
// Options are applied one argument at a time while other words are collected; rules that involve
// several options, and the words themselves, are checked only after the loop, so options may stand
// in any order and also after HOST and PORT.
CommandLine ParseCommandLine(std::span<const char* const> arguments) {
    CommandLine result;
    std::vector<std::string_view> positional;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A lone "-" and an empty argument are too short to be options and count as ordinary
        // words.
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            positional.push_back(argument);
            continue;
        }
        // Only the first "--" is dropped. After it everything is an ordinary word, a second "--"
        // included.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }

        // The options this argument names, each with its value when it takes one.
        std::vector<std::pair<const Option*, std::string_view>> named;
        if (argument.starts_with("--")) {
            const std::string_view body = argument.substr(2);
            // Split at the first '=' only, so a value may contain more of them, as BASE64 in a pin
            // does at its end. Without one, substr takes the whole body as the name.
            const std::size_t equals = body.find('=');
            const Option* option = FindLong(body.substr(0, equals));
            if (option == nullptr) {
                return Invalid("unknown option '" + std::string(argument) + "'");
            }
            // An empty `valueName` is what marks a switch, so "--retry=1" is refused instead of
            // ignoring the 1.
            if (option->valueName.empty()) {
                if (equals != std::string_view::npos) {
                    return Invalid("option '" + Spelling(*option) + "' takes no value");
                }
                named.emplace_back(option, std::string_view());
            } else if (equals != std::string_view::npos) {
                // The value may be empty, as in "--tls-ca="; whether that is allowed is for the
                // option's own function to say.
                named.emplace_back(option, body.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                // Steps `i` so that the outer loop does not see the value again. It is taken even
                // if it begins with '-': "--interval --retry" hands "--retry" to the number
                // parser, which refuses it.
                named.emplace_back(option, arguments[++i]);
            } else {
                return Invalid(Spelling(*option) + " needs a value (" + std::string(option->valueName) + ")");
            }
        } else {
            // Short options may share one argument ("-vN"); one that takes a
            // value takes the rest of the argument, or the next argument.
            for (std::size_t at = 1; at < argument.size(); ++at) {
                const Option* option = FindShort(argument[at]);
                if (option == nullptr) {
                    return Invalid(UnknownShortOption(argument[at]));
                }
                if (option->valueName.empty()) {
                    named.emplace_back(option, std::string_view());
                } else if (at + 1 < argument.size()) {
                    // In "-vw5", 'v' is a switch and 'w' takes "5". The break keeps the value's
                    // characters from being read as options.
                    named.emplace_back(option, argument.substr(at + 1));
                    break;
                } else if (i + 1 < arguments.size()) {
                    // Here the letter is the last in its argument, so the inner loop ends by
                    // itself.
                    named.emplace_back(option, arguments[++i]);
                } else {
                    return Invalid(Spelling(*option) + " needs a value (" + std::string(option->valueName) + ")");
                }
            }
        }

        // Applied only once the whole argument has been understood: "-hk" reports the unknown 'k'
        // and shows no help.
        for (const auto& [option, value] : named) {
            if (std::string error = option->apply(result, value); !error.empty()) {
                return Invalid(std::move(error));
            }
            // Stops before later arguments are read, so "--help --bogus" shows the help while
            // "--bogus --help" is an error. The checks below are skipped too, which lets help work
            // without HOST and PORT.
            if (result.outcome == CommandLine::Outcome::ShowHelp ||
                result.outcome == CommandLine::Outcome::ShowVersion) {
                return result;
            }
        }
    }

    // Done after the loop because -X and -P may come before -x. An empty proxy host can only mean
    // that -x was not given, as SetProxyAddress refuses one.
    if (result.options.proxy.host.empty() && (result.options.proxy.httpConnect || !result.options.proxy.user.empty())) {
        return Invalid("-X and -P need a proxy (-x)");
    }
    if (std::string error = CheckTlsOptions(result.options); !error.empty()) {
        return Invalid(std::move(error));
    }
    // Has to come before the words are counted: with -U there is one word, and the test below
    // would ask for a PORT.
    if (result.options.family == ClientOptions::Family::Unix) {
        return UnixSocketPath(std::move(result), positional);
    }
    if (positional.size() < 2) {
        return Invalid("missing HOST or PORT");
    }
    if (positional.size() > 2) {
        return Invalid("unexpected argument '" + std::string(positional[2]) + "'");
    }
    if (positional[0].empty()) {
        return Invalid("empty HOST");
    }
    // The port must be a number; service names such as "http" are not looked up. 0 is refused as
    // well.
    const auto port = ParseDecimal<std::uint16_t>(positional[1], 1, std::numeric_limits<std::uint16_t>::max());
    if (!port) {
        return Invalid("invalid port '" + std::string(positional[1]) + "': expected 1 to 65535");
    }

    // An IPv6 address may be written in brackets, as in a URL.
    std::string_view host = positional[0];
    // "[::1]" becomes "::1". The size test leaves "[]" as it is, so stripping never produces an
    // empty host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    result.options.host = host;
    result.options.port = *port;
    // Set last, here and in UnixSocketPath, so that this outcome stands only for a command line
    // that passed all the checks.
    result.outcome = CommandLine::Outcome::Run;
    return result;
}

// Where the help of each option begins.
constexpr std::size_t HelpColumn = 24;

// Builds the list of options from the same table that the parser uses, so a new row shows up by
// itself. The text before and after the list is fixed and has to be edited by hand when the
// behaviour it describes changes.
std::string HelpText(const std::string& programName) {
    std::string text = "Usage: " + programName + " [OPTION]... HOST PORT\n" + "  or:  " + programName +
                       " -U [OPTION]... PATH\n"
                       "Connect to PORT on HOST over TCP, send standard input there and write\n"
                       "what arrives to standard output. It only connects: unlike nc, it does not\n"
                       "listen (-l), scan ports (-z) or speak UDP (-u).\n"
                       "\n";
    for (const Option& option : Options) {
        // Two blanks take the place of a missing short name, and below two more that of the comma,
        // so that the long names line up.
        std::string names = option.shortName != '\0' ? std::string("-") + option.shortName : "  ";
        if (!option.longName.empty()) {
            names += option.shortName != '\0' ? ", --" : "  --";
            names += option.longName;
            if (!option.valueName.empty()) {
                names += "=" + std::string(option.valueName);
            }
        } else if (!option.valueName.empty()) {
            // Options with only a short name show the value after a space ("-w SECS"), the others
            // after '=' ("--interval=MS").
            names += " " + std::string(option.valueName);
        }
        // Pads to 22 characters, which with the two blanks in front makes column 24: "-v,
        // --verbose" has 13 and is filled up. A longer entry keeps two blanks before its help
        // instead: the one for --keepalive has 30 characters and grows to 32.
        names.resize(std::max<std::size_t>(names.size() + 2, HelpColumn - 2), ' ');
        // A long help goes on in further lines, in the column of the first.
        std::string_view help = option.help;
        // Writes one line for each line break in the help. After the first, `names` is only
        // blanks, so the option is not repeated.
        for (std::size_t lineBreak; (lineBreak = help.find('\n')) != std::string_view::npos;) {
            text += "  " + names + std::string(help.substr(0, lineBreak)) + "\n";
            names.assign(HelpColumn - 2, ' ');
            help.remove_prefix(lineBreak + 1);
        }
        // Writes what follows the last line break, or the whole help when there is none.
        text += "  " + names + std::string(help) + "\n";
    }
    text +=
        "\n"
        "HOST is a host name, a dotted IPv4 address or an IPv6 address (brackets allowed).\n"
        "Names are looked up without holding the program; with both families (the\n"
        "default) the addresses race, IPv6 first, a new attempt every 250 ms. -w also\n"
        "gives each attempt SECS seconds unless --connect-timeout says otherwise.\n"
        "With -U the connection goes to the Unix domain socket at PATH (or, for\n"
        "@NAME, to NAME in Linux's abstract namespace) and everything else is the same.\n"
        "-s and -p bind the local end before connecting; only HOST's addresses of\n"
        "-s's family are tried.\n"
        "\n"
        "Errors are reported on standard error whatever the options; -v adds the\n"
        "connection events, one line each: \"connected to HOST port PORT\",\n"
        "\"disconnected\", \"connection lost\" and \"retrying in N s\". Without --retry a\n"
        "failed connection attempt ends the program; with --max-attempts the last line\n"
        "says \"giving up on HOST port PORT:\" and the last failure's reason. The end of\n"
        "standard input leaves the connection open unless -N or -q is given; without\n"
        "--auto-reconnect the program ends once an established connection is lost.\n"
        "-v -v (or -vv) adds a line for each decision of the client, each beginning\n"
        "with \"trace: \": the look-up's addresses, each address tried, the race's\n"
        "winner, the TLS version and whether the session resumed, each retry's wait\n"
        "and why, the give-up (\"trace: retry 2 in 1000 ms: after a failed attempt\").\n"
        "--statistics adds a last line with the client's counts: \"sent N bytes,\n"
        "received N bytes, N attempts (N failed), N connections (N lost)\".\n"
        "\n"
        "With --tls (which every --tls-* option turns on) the connection counts as made\n"
        "once the TLS handshake is done and the server's certificate has been checked:\n"
        "its chain against the system's trust store (or --tls-ca), and its name against\n"
        "HOST (or --tls-name). A failed handshake or check is reported with the TLS\n"
        "library's reason (\"kestrune-tcp: TLS: certificate has expired\") before the\n"
        "error line, and fails the connection like any other error. --tls-insecure\n"
        "turns both checks off: the traffic is encrypted, but to whoever answers.\n"
        "A server that closes without close_notify may have been cut short by anyone\n"
        "on the way: that is an error (exit status 1), reported as such, even after -N\n"
        "has sent ours, unless --tls-allow-truncation accepts it there.\n"
        "--tls-pin checks the server's key besides (or, with --tls-insecure, instead\n"
        "of) its chain. --tls-cert also takes a PKCS#12 file. When SSLKEYLOGFILE is\n"
        "set, the session keys are appended to that file for Wireshark.\n"
        "\n"
        "With -x the connection goes through a proxy, which reaches HOST itself: a\n"
        "SOCKS5 proxy looks HOST up (nothing is looked up here), an HTTP proxy gets\n"
        "a CONNECT request. TLS then runs through the tunnel, checked against HOST.\n"
        "With -P the password is read from KESTRUNE_PROXY_PASSWORD, or else asked for\n"
        "on the terminal without echo; it is never given on the command line, where\n"
        "every user could read it. A proxy's refusal is reported with its reason\n"
        "(\"kestrune-tcp: proxy: SOCKS5 proxy: connection refused\") before the error.\n"
        "\n"
        "Exit status:\n"
        " 0  the peer closed the connection, -q's time ran out, or SIGINT or SIGTERM\n"
        "    ended the program\n"
        " 1  no connection could be made, the connection ended with an error, or\n"
        "    standard output failed\n"
        " 2  the command line was wrong\n";
    return text;
}

std::string UsageHint(const std::string& programName) {
    return "Usage: " + programName + " [OPTION]... HOST PORT\nTry '" + programName + " --help' for more information.\n";
}

std::string VersionText() {
    // KESTRUNE_VERSION has to be a macro for a string literal, as the compiler joins it with the
    // literals on both sides.
    return "kestrune-tcp (Kestrune) " KESTRUNE_VERSION
           "\n"
           "Copyright (C) 2026 The Kestrune developers.\n"
           "License: MIT <https://opensource.org/license/mit>.\n";
}

}  // namespace kestrune

// SPDX-License-Identifier: MIT
// Replays each saved finding of the fuzz targets (fuzz/regressions/TARGET/NAME,
// with a note in NAME.txt) through the target's own checks: a row passes when
// the input no longer fails them. A failure aborts with the target's message,
// or the sanitizer build reports it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/FuzzInputs.h"

namespace kestrune::fuzz {
namespace {

// Turns each input saved in a target's folder into one row of a parameterised test. SavedFindings
// lists the files when the suite's rows are generated, before any test runs, and the folder's name
// travels with the path in Finding. The test body looks that name up in its table of functions and
// hands the file's bytes to the one it finds.
struct Finding {
    std::string target;
    std::filesystem::path file;
};

void PrintTo(const Finding& finding, std::ostream* out) {
    *out << finding.target << "/" << finding.file.filename().string();
}

std::vector<Finding> SavedFindings() {
    std::vector<Finding> findings;
    // Everything directly under the root must be a folder: directory_iterator throws on a plain
    // file or a missing path.
    for (const auto& folder : std::filesystem::directory_iterator(KESTRUNE_FUZZ_REGRESSIONS)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (entry.path().extension() != ".txt") {
                findings.push_back({folder.path().filename().string(), entry.path()});
            }
        }
    }
    // Directory order is unspecified, so sorting by path keeps the rows in the same order from run
    // to run.
    std::sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) { return a.file < b.file; });
    return findings;
}

class FuzzRegression : public ::testing::TestWithParam<Finding> {};

TEST_P(FuzzRegression, PassesTheTargetsChecks) {
    static const std::map<std::string, void (*)(Input)> targets = {{"form_reader", RunFormReaderInput},
                                                                   {"client", RunClientInput},
                                                                   {"inet_addr", RunInetAddrInput},
                                                                   {"command_line", RunCommandLineInput},
                                                                   {"tls_server", RunTlsServerBytesInput},
                                                                   {"tls_client", RunTlsClientInput},
                                                                   {"proxy_handshake", RunProxyHandshakeInput}};
    const Finding& finding = GetParam();
    const auto target = targets.find(finding.target);
    // A fatal check, because the end iterator must not be dereferenced below: a folder with no
    // entry in the table fails its row here.
    ASSERT_NE(target, targets.end()) << "no fuzz target " << finding.target;
    std::ifstream file(finding.file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    target->second(bytes);
}

INSTANTIATE_TEST_SUITE_P(Saved, FuzzRegression, ::testing::ValuesIn(SavedFindings()),
                         [](const ::testing::TestParamInfo<Finding>& row) {
                             // googletest accepts letters, digits and underscores here and wants
                             // unique names. The target in front keeps equal file names in two
                             // folders apart: client and a-1 give client_a_1.
                             std::string name = row.param.target + "_" + row.param.file.filename().string();
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
                             return name;
                         });

}  // namespace
}  // namespace kestrune::fuzz

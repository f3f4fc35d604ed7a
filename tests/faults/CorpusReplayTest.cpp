// Every kept input of one fuzz target (the seeds and the cases that once
// found a fault) run through the target's checks as a normal test. A failed
// check aborts the program, which fails the case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string CorpusDir() { return std::string(NV_SOURCE_DIR) + "/fuzz/corpus/" + NV_FUZZ_TARGET; }

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir()))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FaultsCorpusReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FaultsCorpusReplay, PassesTheTargetsChecks) {
    std::ifstream in(CorpusDir() + "/" + GetParam(), std::ios::binary);
    ASSERT_TRUE(in) << GetParam();
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(0, LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = std::string(NV_FUZZ_TARGET) + "_" + info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Kept, FaultsCorpusReplay, ::testing::ValuesIn(CorpusFiles()), CaseName);

}  // namespace

// Tests run once on each sample loop of the geometry pass (scalar, SSE2,
// AVX2), that loop forced: a suite derives from SampleLoopTest and is
// instantiated with INSTANTIATE_SAMPLE_LOOPS. A loop the processor lacks is
// skipped with a message.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Render/SampleLoop.h"

namespace sample_loop {

inline void PrintTo(Path path, std::ostream* os) { *os << name(path); }

}  // namespace sample_loop

namespace testsupport {

class SampleLoopTest : public testing::TestWithParam<sample_loop::Path> {
protected:
    void SetUp() override {
        if (!sample_loop::force(GetParam())) {
            GTEST_SKIP() << "this processor or build has no " << sample_loop::name(GetParam())
                         << " sample loop";
        }
    }
    void TearDown() override { sample_loop::reset(); }
};

// Forces a sample loop for the scope it lives in, the one before afterwards.
class ForcedSampleLoop {
public:
    explicit ForcedSampleLoop(sample_loop::Path path) : previous(sample_loop::active()) {
        EXPECT_TRUE(sample_loop::force(path));
    }
    ~ForcedSampleLoop() { sample_loop::force(previous); }
    ForcedSampleLoop(const ForcedSampleLoop&) = delete;
    ForcedSampleLoop& operator=(const ForcedSampleLoop&) = delete;

private:
    sample_loop::Path previous;
};

inline std::string sample_loop_name(const testing::TestParamInfo<sample_loop::Path>& info) {
    return sample_loop::name(info.param);
}

}  // namespace testsupport

#define INSTANTIATE_SAMPLE_LOOPS(suite)                                                          \
    INSTANTIATE_TEST_SUITE_P(Loops, suite,                                                       \
                             testing::Values(sample_loop::Path::SCALAR, sample_loop::Path::SSE2, \
                                             sample_loop::Path::AVX2),                           \
                             testsupport::sample_loop_name)

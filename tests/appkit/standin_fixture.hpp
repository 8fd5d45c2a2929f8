#pragma once

#include <gtest/gtest.h>

#include "appkit/runtime.hpp"
#include "appkit/standin/testing.hpp"

// Every test starts and ends with a fresh stand-in world.
class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        kuzo::appkit::start_platform();
        kuzo::appkit::standin::reset();
    }
    void TearDown() override { kuzo::appkit::standin::reset(); }
};

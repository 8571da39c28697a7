// The programs' last-resort catch: the body's status passes through, and an exception of any
// kind becomes a message and the failure status instead of an abort.
#include "main/LastResort.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

struct EndCase {
    const char* name;
    std::function<int()> body;
    int status;
    std::string told; // standard error
};

void PrintTo(const EndCase& row, std::ostream* out) {
    *out << row.name;
}

class LastResortTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(LastResortTest, EndsWithAStatusAndSaysWhy) {
    ::testing::internal::CaptureStderr();
    const int status = tarvoss::runMain("prog", 70, GetParam().body);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), GetParam().told);
    EXPECT_EQ(status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, LastResortTest,
    ::testing::Values(
        EndCase{"returns", [] { return 3; }, 3, ""},
        EndCase{"standard_exception", []() -> int { throw std::runtime_error("no memory left"); },
                70, "prog: stopped by an unexpected error: no memory left\n"},
        // A file system error names its paths, and they reach the terminal escaped.
        EndCase{"names_are_escaped",
                []() -> int {
                    throw std::filesystem::filesystem_error(
                        "cannot list", std::filesystem::path("a\x1b[2J"),
                        std::make_error_code(std::errc::permission_denied));
                },
                70,
                "prog: stopped by an unexpected error: filesystem error: cannot list: "
                "Permission denied [a\\x1b[2J]\n"},
        EndCase{"any_type", []() -> int { throw 42; }, 70,
                "prog: stopped by an unexpected error: an exception of unknown type\n"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A thread that lets an exception out ends the program, saying why.
TEST(LastResortDeathTest, ExceptionInAnotherThreadIsToldBeforeTheAbort) {
    EXPECT_DEATH(tarvoss::runMain("prog", 70,
                                  [] {
                                      std::thread([] { throw std::runtime_error("lost"); }).join();
                                      return 0;
                                  }),
                 "prog: stopped by an unexpected error: lost");
}

} // namespace

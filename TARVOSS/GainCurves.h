// The five built-in gain curves as breakpoint lists (input level, output level), built at
// compile time with integer arithmetic only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvoss::curves {

struct Breakpoint {
    std::int32_t input;
    std::int32_t output;
};

// Every list rises strictly in input level, starts at (0, 0), ends with (32768, 32768) and the
// terminator (99999, 99999), which only gives the segment from 32768 its slope.
inline constexpr Breakpoint lastRealPoint{32768, 32768};
inline constexpr Breakpoint terminator{99999, 99999};
inline constexpr unsigned curveCount = 5;

// floor of the fourth root of value, for 0 <= value < 2^60.
consteval std::int64_t fourthRootFloor(std::int64_t value) {
    std::int64_t low = 0;
    std::int64_t high = std::int64_t{1} << 15; // (2^15)^4 = 2^60, and no middle reaches it
    while (high - low > 1) {
        const std::int64_t middle = (low + high) / 2;
        if (middle * middle * middle * middle <= value) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

// The integer nearest to top * (x / top)^(1/4), that is to the fourth root of top^3 * x.
// y + 1/2 lies below the root exactly when (2y + 1)^4 < 16 * top^3 * x; both sides are exact
// in 64 bits for the levels used here, and they can never be equal (odd against even).
consteval std::int32_t fourthRootCurvePoint(std::int64_t x, std::int64_t top) {
    const std::int64_t radicand = top * top * top * x;
    const std::int64_t y = fourthRootFloor(radicand);
    const std::int64_t twice = 2 * y + 1;
    return static_cast<std::int32_t>(twice * twice * twice * twice < 16 * radicand ? y + 1 : y);
}

// x = 0, 50, ..., top following the fourth-root rule, then the last real point and the
// terminator.
template <std::int32_t top>
consteval auto fourthRootCurve() {
    constexpr std::size_t inner = static_cast<std::size_t>(top / 50) + 1;
    std::array<Breakpoint, inner + 2> points{};
    for (std::size_t k = 0; k < inner; ++k) {
        const std::int32_t x = static_cast<std::int32_t>(k) * 50;
        points[k] = Breakpoint{x, fourthRootCurvePoint(x, top)};
    }
    points[inner] = lastRealPoint;
    points[inner + 1] = terminator;
    return points;
}

// Kind 0, "nil": unity gain.
inline constexpr std::array<Breakpoint, 5> nilCurve{
    {{0, 0}, {1000, 1000}, {13000, 13000}, lastRealPoint, terminator}};
// Kind 1, "1000->3500;13000 flat".
inline constexpr std::array<Breakpoint, 5> lift1000Curve{
    {{0, 0}, {1000, 3500}, {13000, 13000}, lastRealPoint, terminator}};
// Kind 2, "x^0.75 to 5000; then flat": 101 points up to 5000.
inline constexpr auto rootTo5000Curve = fourthRootCurve<5000>();
// Kind 3, "x^0.75 to 3500; then flat": 71 points up to 3500.
inline constexpr auto rootTo3500Curve = fourthRootCurve<3500>();
// Kind 4, "approx x^0.75 to 3500; then flat": five of kind 3's points.
inline constexpr std::array<Breakpoint, 8> approxRootTo3500Curve{{{0, 0},
                                                                  {150, 1592},
                                                                  {300, 1894},
                                                                  {450, 2096},
                                                                  {650, 2298},
                                                                  {2500, 3218},
                                                                  lastRealPoint,
                                                                  terminator}};

// The list of a kind 0..4; empty for any other kind.
constexpr std::span<const Breakpoint> breakpointList(unsigned kind) {
    switch (kind) {
    case 0:
        return nilCurve;
    case 1:
        return lift1000Curve;
    case 2:
        return rootTo5000Curve;
    case 3:
        return rootTo3500Curve;
    case 4:
        return approxRootTo3500Curve;
    default:
        return {};
    }
}

} // namespace tarvoss::curves

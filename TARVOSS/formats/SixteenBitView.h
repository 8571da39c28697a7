// The frames of any source brought to 16 bits, for readers that take 16-bit frames only (the
// sample dump): wider integers keep their top 16 bits, float is brought to the 16-bit range and
// clamped at full scale.
#pragma once

#include "frames/FrameSource.h"

namespace tarvoss::formats {

class SixteenBitView final : public FrameSource {
public:
    // source is borrowed and must outlive the view.
    explicit SixteenBitView(FrameSource& source);

    const FrameFormat& format() const override { return format_; }
    std::optional<std::uint64_t> declaredFrames() const override {
        return source_.declaredFrames();
    }
    ReadResult read(FrameBlock& block) override;

private:
    FrameSource& source_;
    FrameFormat format_;
    FrameBlock wide_;
};

} // namespace tarvoss::formats

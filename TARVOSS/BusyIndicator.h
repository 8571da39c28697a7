// What a front end shows while a long synchronous job runs (the desktop program's wait cursor).
#pragma once

namespace tarvoss {

class BusyIndicator {
public:
    virtual ~BusyIndicator() = default;
    // The job starts: show that the program is busy, remembering what was shown before.
    virtual void begin() = 0;
    // The job has ended: put back what begin() replaced.
    virtual void end() = 0;
};

// For front ends that show nothing.
class NoBusyIndicator final : public BusyIndicator {
public:
    void begin() override {}
    void end() override {}
};

} // namespace tarvoss

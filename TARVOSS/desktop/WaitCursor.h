// The wait cursor of the desktop program: the application-wide override cursor, shown while a
// levelling run or a sample dump keeps the window's thread busy.
#pragma once

#include "BusyIndicator.h"

namespace tarvoss {

class WaitCursor final : public BusyIndicator {
public:
    // Puts back any cursor it still shows.
    ~WaitCursor() override;
    // Shows the wait cursor over whatever cursor is in force; that cursor comes back at end().
    void begin() override;
    // Puts back the cursor that the matching begin() replaced; without one it does nothing.
    void end() override;

private:
    int shown_ = 0;
};

} // namespace tarvoss

// The wait cursor through the application's override cursor stack.
#include "WaitCursor.h"

#include <QApplication>
#include <QCursor>

namespace tarvoss {

WaitCursor::~WaitCursor() {
    while (shown_ > 0) {
        end();
    }
}

void WaitCursor::begin() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++shown_;
}

void WaitCursor::end() {
    if (shown_ == 0) {
        return;
    }
    QApplication::restoreOverrideCursor();
    --shown_;
}

} // namespace tarvoss

// The open-file chooser as the dialogs use it: its file name field and initial folder are
// fixed 260-byte buffers, and a chosen path that does not fit is refused, never cut.
#pragma once

#include "DialogServices.h"
#include "PathBuffer.h"

namespace tarvoss {

// The message shown when the chosen path does not fit a path buffer.
QString pathTooLongMessage(const QString& path);

// Shows the chooser with fileField as the file name field and folder as the initial folder.
// When a file is chosen its path is stored in fileField and true returned. False, with
// fileField unchanged, when the user cancels, the chooser fails, or the path is longer than
// PathBuffer::maxLength bytes (then a message box says so first).
bool chooseIntoBuffer(DialogServices& services, QWidget* owner, FileChooserRequest request,
                      PathBuffer& fileField, const PathBuffer& folder);

} // namespace tarvoss

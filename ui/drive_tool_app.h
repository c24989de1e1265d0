// CDriveToolApp: the program as a whole. It shows the main dialog modally and the
// program ends when that dialog closes. Not for settings: the dialog reads the profile.
#pragma once

#include <windows.h>

namespace torvane {

class CDriveToolApp {
  public:
    // Runs the program; FALSE: nothing is left to do once the dialog has closed.
    BOOL InitInstance();
};

}  // namespace torvane

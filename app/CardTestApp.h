// CCardTestApp: the application object. Its start-up runs the main dialog modally; when the
// dialog closes, the program ends. Started as the quick check's helper, it checks and ends with
// no window of its own.
#pragma once

#include "window/WinApp.h"

class CCardTestApp : public CWinApp {
  public:
    bool InitInstance() override;
    int ExitInstance() override { return m_exitStatus; }

  private:
    int m_exitStatus = 0;
};
